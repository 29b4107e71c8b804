import { clearAuthState, loadAuthState, saveAuthState, type AuthState, type SessionCallOptions } from '@/lib/bridge';
import { GatewayError, hasStatus, rawErrorText } from './errors';
import { readUserProfile, type UserProfile } from './records';
import { gatewayFetch, gatewayJson, readJson, tracedFetch } from './request';
import { buildTrace, recordTrace } from './trace';
import { readWorkflowSummaries, type WorkflowSummary } from './workflows';

export interface SessionOverview {
  auth: AuthState;
  me: UserProfile;
  workflows: WorkflowSummary[];
}

export const notSignedInText = '当前未登录，请先登录账号。';
export const unreadableProfileText = '创作服务返回的账号信息无法识别。';

const jsonHeaders = { 'Content-Type': 'application/json' };

/** A plain POST of the sign-in family: no token, and a transport failure is the caller's to see. */
function postJson(path: string, body: unknown): Promise<Response> {
  return gatewayFetch(path, { method: 'POST', headers: jsonHeaders, body: JSON.stringify(body) });
}

// Only the three session members are kept; a missing one reaches the host as missing, so the host
// refuses the record instead of storing half a session.
function sessionFrom(answer: unknown): AuthState {
  const { user_id, access_token, refresh_token } = (typeof answer === 'object' && answer !== null ? answer : {}) as Partial<AuthState>;
  return { user_id, access_token, refresh_token } as AuthState;
}

// Only the sign-in submit saves through here: the user is there to answer a keyring prompt.
async function saveSessionFrom<T>(answer: T): Promise<T> {
  await saveAuthState(sessionFrom(answer), { userAction: true });
  return answer;
}

async function requestRefresh(session: AuthState): Promise<AuthState> {
  const path = '/api/v1/auth/refresh';
  const body = { refresh_token: session.refresh_token };
  let response: Response;
  try {
    response = await postJson(path, body);
  } catch (error) {
    const rawError = rawErrorText(error);
    const record = buildTrace({ stage: 'auth.refresh.fetch', method: 'POST', path, payload: body, headers: jsonHeaders, rawError });
    recordTrace(record);
    throw new GatewayError(0, rawError, record);
  }
  const next = sessionFrom(await readJson<unknown>(response));
  await saveAuthState(next);
  return next;
}

// The gateway spends a refresh token on its first use. Reads that meet an expired token together
// (the task poll beside a session check, or every read at once when the connection comes back)
// would each ask with the same token, all but one would be refused, and a refused refresh at a
// session check signs the user out. Calls that hold one refresh token therefore share one refresh.
const refreshesInFlight = new Map<string, Promise<AuthState>>();

/** Buys a new token pair with the session's refresh token and saves it; callers holding the same token share one request. */
export function refreshSession(session: AuthState): Promise<AuthState> {
  const token = session.refresh_token;
  const running = refreshesInFlight.get(token);
  if (running) return running;
  const refresh = requestRefresh(session).finally(() => refreshesInFlight.delete(token));
  refreshesInFlight.set(token, refresh);
  return refresh;
}

/** The session to repeat a refused call with: the one stored since, if another call renewed it meanwhile, else a refresh. */
async function renewedSession(session: AuthState): Promise<AuthState> {
  const stored = await loadAuthState();
  if (stored && stored.refresh_token !== session.refresh_token) return stored;
  return refreshSession(session);
}

/**
 * Runs the operation with the session; when the gateway refuses the token it renews the session
 * once and runs the operation again with the renewed one. Every other failure passes unchanged.
 */
async function withOneRefresh<T>(session: AuthState, operation: (session: AuthState) => Promise<T>): Promise<T> {
  try {
    return await operation(session);
  } catch (error) {
    if (!hasStatus(error, 401)) throw error;
    return operation(await renewedSession(session));
  }
}

/** Runs an authenticated call with the stored session, renewing it once when the gateway refuses the token. */
export async function withSession<T>(operation: (session: AuthState) => Promise<T>): Promise<T> {
  const session = await loadAuthState();
  if (!session) throw new GatewayError(401, notSignedInText);
  return withOneRefresh(session, operation);
}

export async function loadOverview(session: AuthState): Promise<SessionOverview> {
  const [me, workflows] = await Promise.all([
    gatewayJson<unknown>(session, 'GET', '/api/v1/me'),
    gatewayJson<unknown>(session, 'GET', '/api/v1/workflows'),
  ]);
  const profile = readUserProfile(me);
  if (profile === null) throw new Error(unreadableProfileText);
  return { auth: session, me: profile, workflows: readWorkflowSummaries(workflows) };
}

/**
 * The start-up check: the signed-in overview, or null when nobody is (or can stay) signed in.
 * `userAction` when the user asked for it ("重新连接").
 */
export async function bootstrapSession(options: SessionCallOptions = {}): Promise<SessionOverview | null> {
  try {
    const session = await loadAuthState(options);
    if (!session) return null;
    return await withOneRefresh(session, loadOverview);
  } catch (error) {
    const rejected = hasStatus(error, 401, 403);
    const unreadable = error instanceof Error && error.message.includes('missing field');
    if (!rejected && !unreadable) throw error;
    await clearAuthState();
    return null;
  }
}

export async function sendOtp(email: string, purpose: 'register' | 'forgot_password'): Promise<unknown> {
  const response = await tracedFetch({
    method: 'POST',
    path: '/api/v1/auth/send-otp',
    headers: jsonHeaders,
    body: { email, purpose },
    stage: 'auth.send-otp.fetch',
  });
  return JSON.parse(await response.text());
}

export async function login(account: string, password: string): Promise<unknown> {
  return saveSessionFrom(await readJson<unknown>(await postJson('/api/v1/auth/login', { account, password })));
}

export async function register(username: string, email: string, password: string, otpCode: string): Promise<unknown> {
  const body = { username, email, password, otp_code: otpCode };
  return saveSessionFrom(await readJson<unknown>(await postJson('/api/v1/auth/register', body)));
}

export async function resetPassword(email: string, otpCode: string, newPassword: string): Promise<unknown> {
  return readJson<unknown>(await postJson('/api/v1/auth/forgot-password', { email, otp_code: otpCode, new_password: newPassword }));
}

export async function signOut(): Promise<void> {
  await clearAuthState();
}
