import { describe, expect, it } from 'vitest';
import type { SessionOverview } from '@/lib/gateway';
import { bootDecision } from './bootDecision';

const overview = { auth: {}, me: { user_id: 'u-1' }, workflows: [] } as unknown as SessionOverview;
const failure = new Error('Failed to fetch');

type Session = Parameters<typeof bootDecision>[0];
const pending: Session = { status: 'pending', data: undefined, error: null };
const signedIn: Session = { status: 'success', data: overview, error: null };
const signedOut: Session = { status: 'success', data: null, error: null };

describe('boot decision', () => {
  it.each<[string, Session, 'pending' | 'error' | 'success', string]>([
    ['session on its first load', pending, 'success', 'booting'],
    ['client version on its first load', signedIn, 'pending', 'booting'],
    ['both loading', pending, 'pending', 'booting'],
    ['session failed before any value', { status: 'error', data: undefined, error: failure }, 'success', 'unreachable'],
    ['a re-load failed while signed in', { status: 'error', data: overview, error: failure }, 'success', 'unreachable'],
    ['a re-load failed while signed out', { status: 'error', data: null, error: failure }, 'success', 'unreachable'],
    ['signed in', signedIn, 'success', 'signed-in'],
    ['signed in though the version failed', signedIn, 'error', 'signed-in'],
    ['signed out', signedOut, 'success', 'signed-out'],
    ['signed out though the version failed', signedOut, 'error', 'signed-out'],
  ])('%s', (_case, session, versionStatus, kind) => {
    expect(bootDecision(session, { status: versionStatus }).kind).toBe(kind);
  });

  it('hands the failure and the overview on', () => {
    expect(bootDecision({ status: 'error', data: overview, error: failure }, { status: 'success' })).toEqual({ kind: 'unreachable', error: failure });
    expect(bootDecision(signedIn, { status: 'success' })).toEqual({ kind: 'signed-in', overview });
  });
});
