export type SignInMode = 'login' | 'register' | 'forgot';

export type OtpPurpose = 'register' | 'forgot_password';

export interface SignInFields {
  account: string;
  loginPassword: string;
  username: string;
  registerEmail: string;
  registerPassword: string;
  registerCode: string;
  resetEmail: string;
  resetCode: string;
  resetPassword: string;
}

export const emptySignInFields: SignInFields = {
  account: '',
  loginPassword: '',
  username: '',
  registerEmail: '',
  registerPassword: '',
  registerCode: '',
  resetEmail: '',
  resetCode: '',
  resetPassword: '',
};

// Trimming decides only whether a button is enabled; values are sent exactly as typed, and
// passwords and codes count even when they are only blanks.
const filled = (text: string): boolean => text.trim() !== '';
const given = (text: string): boolean => text !== '';

export function canSubmit(mode: SignInMode, fields: SignInFields, busy: boolean): boolean {
  if (busy) return false;
  switch (mode) {
    case 'login':
      return filled(fields.account) && given(fields.loginPassword);
    case 'register':
      return filled(fields.username) && filled(fields.registerEmail) && given(fields.registerPassword) && given(fields.registerCode);
    case 'forgot':
      return filled(fields.resetEmail) && given(fields.resetCode) && given(fields.resetPassword);
  }
}

export function canSendCode(mode: SignInMode, fields: SignInFields, busy: boolean): boolean {
  if (busy) return false;
  if (mode === 'register') return filled(fields.registerEmail);
  if (mode === 'forgot') return filled(fields.resetEmail);
  return false;
}

/** A change of mode forgets every password and code; names and e-mails stay for the way back. */
export const fieldsForModeChange = (fields: SignInFields): SignInFields => ({
  ...fields,
  loginPassword: '',
  registerPassword: '',
  registerCode: '',
  resetCode: '',
  resetPassword: '',
});
