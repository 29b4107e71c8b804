import { describe, expect, it } from 'vitest';
import { canSendCode, canSubmit, emptySignInFields, fieldsForModeChange, type SignInFields, type SignInMode } from './signInForm';

const fields = (changes: Partial<SignInFields>): SignInFields => ({ ...emptySignInFields, ...changes });

const login = { account: 'lin', loginPassword: 'pw' };
const register = { username: 'lin', registerEmail: 'l@x.cn', registerPassword: 'pw', registerCode: '123456' };
const forgot = { resetEmail: 'l@x.cn', resetCode: '123456', resetPassword: 'new' };

describe('sign-in enablement', () => {
  it.each<[string, SignInMode, Partial<SignInFields>, boolean, boolean]>([
    ['login complete', 'login', login, false, true],
    ['login while busy', 'login', login, true, false],
    ['login account of blanks', 'login', { ...login, account: '   ' }, false, false],
    ['login without password', 'login', { ...login, loginPassword: '' }, false, false],
    ['login password of blanks', 'login', { ...login, loginPassword: '  ' }, false, true],
    ['register complete', 'register', register, false, true],
    ['register user name of blanks', 'register', { ...register, username: ' \t' }, false, false],
    ['register e-mail of blanks', 'register', { ...register, registerEmail: '  ' }, false, false],
    ['register password of blanks', 'register', { ...register, registerPassword: '  ' }, false, true],
    ['register without code', 'register', { ...register, registerCode: '' }, false, false],
    ['register while busy', 'register', register, true, false],
    ['forgot complete', 'forgot', forgot, false, true],
    ['forgot e-mail of blanks', 'forgot', { ...forgot, resetEmail: ' ' }, false, false],
    ['forgot without code', 'forgot', { ...forgot, resetCode: '' }, false, false],
    ['forgot without new password', 'forgot', { ...forgot, resetPassword: '' }, false, false],
    ['forgot while busy', 'forgot', forgot, true, false],
    ['login ignores the other forms', 'login', { ...register, ...forgot }, false, false],
  ])('submit, %s', (_case, mode, changes, busy, enabled) => {
    expect(canSubmit(mode, fields(changes), busy)).toBe(enabled);
  });

  it.each<[string, SignInMode, Partial<SignInFields>, boolean, boolean]>([
    ['register with an e-mail', 'register', { registerEmail: 'l@x.cn' }, false, true],
    ['register with an e-mail of blanks', 'register', { registerEmail: '  ' }, false, false],
    ['register while busy', 'register', { registerEmail: 'l@x.cn' }, true, false],
    ['forgot with an e-mail', 'forgot', { resetEmail: 'l@x.cn' }, false, true],
    ['forgot does not read the register e-mail', 'forgot', { registerEmail: 'l@x.cn' }, false, false],
    ['login has no code', 'login', { registerEmail: 'l@x.cn', resetEmail: 'l@x.cn' }, false, false],
  ])('send code, %s', (_case, mode, changes, busy, enabled) => {
    expect(canSendCode(mode, fields(changes), busy)).toBe(enabled);
  });

  it('a change of mode clears passwords and codes and keeps names and e-mails', () => {
    expect(fieldsForModeChange(fields({ ...login, ...register, ...forgot }))).toEqual(
      fields({ account: 'lin', username: 'lin', registerEmail: 'l@x.cn', resetEmail: 'l@x.cn' }),
    );
  });
});
