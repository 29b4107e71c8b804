import { describe, expect, it } from 'vitest';
import type { SessionOverview } from '@/lib/gateway';
import { decideUpdate, type UpdateCheckState, type UpdateSituation, type UpdateStep } from './updateDecision';

const signedIn = (activeTasks?: number): SessionOverview =>
  ({
    auth: { user_id: 'u-1', access_token: 'a', refresh_token: 'r' },
    me: { user_id: 'u-1', username: 'lin', email: 'l@x.cn', credit_balance: 10, ...(activeTasks === undefined ? {} : { active_tasks: activeTasks }) },
    workflows: [],
  }) as SessionOverview;

const offered: UpdateCheckState = { update: { version: '1.4.0' }, error: null, isError: false, isFetching: false };
const none: UpdateCheckState = { update: null, error: null, isError: false, isFetching: false };
const failure = 'Could not fetch a valid release JSON from the remote';
const failed: UpdateCheckState = { update: undefined, error: failure, isError: true, isFetching: false };

const situation = (overrides: Partial<UpdateSituation>): UpdateSituation => ({
  session: null,
  check: offered,
  installing: false,
  attemptedVersion: null,
  ...overrides,
});

describe('the update decision', () => {
  it.each<[string, Partial<UpdateSituation>, UpdateStep]>([
    ['a failed check', { check: failed }, { kind: 'check-failed', error: failure }],
    ['a failed check while it loads again', { check: { ...failed, isFetching: true } }, { kind: 'clear' }],
    ['a failed check while an installation runs', { check: failed, installing: true }, { kind: 'leave' }],
    ['the first check still loading', { check: { ...none, update: undefined, isFetching: true } }, { kind: 'clear' }],
    ['no update offered', { check: none, session: signedIn(3) }, { kind: 'clear' }],
    ['no update while an installation runs', { check: none, installing: true }, { kind: 'leave' }],
    ['an update, nobody signed in', { session: null }, { kind: 'install', version: '1.4.0' }],
    ['an update while the session is on its first load', { session: undefined }, { kind: 'install', version: '1.4.0' }],
    ['an update, signed in and idle', { session: signedIn(0) }, { kind: 'install', version: '1.4.0' }],
    ['an update, a profile without a task count', { session: signedIn() }, { kind: 'install', version: '1.4.0' }],
    ['an update, two creations in progress', { session: signedIn(2) }, { kind: 'wait', version: '1.4.0', activeTasks: 2 }],
    ['an update already attempted', { attemptedVersion: '1.4.0' }, { kind: 'leave' }],
    ['an update newer than the one attempted', { attemptedVersion: '1.3.9' }, { kind: 'install', version: '1.4.0' }],
    ['an update while its installation runs', { installing: true, attemptedVersion: '1.4.0' }, { kind: 'leave' }],
    ['an update already attempted, creations in progress', { attemptedVersion: '1.4.0', session: signedIn(2) }, { kind: 'leave' }],
    ['an update being installed, creations in progress', { installing: true, session: signedIn(1) }, { kind: 'leave' }],
  ])('%s', (_case, overrides, step) => {
    expect(decideUpdate(situation(overrides))).toEqual(step);
  });
});
