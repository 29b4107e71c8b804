import type { AuthState, RelayResponse } from '@/lib/bridge';
import { gatewayUrl } from './config';
import { GatewayError, connectionFailedText, errorText, rawErrorText } from './errors';
import { buildTrace, recordTrace, type GatewayMethod } from './trace';

export const requestFailedText = '请求失败';

const isJsonType = (contentType: string | null | undefined): boolean =>
  (contentType ?? '').toLowerCase().includes('application/json');

const singleLine = (text: string): string => text.replace(/\s+/g, ' ').trim();

// Validation failures arrive as a list of problems ({loc, msg} records); they are shown as one line.
function problemText(problem: unknown): string {
  if (typeof problem === 'object' && problem !== null && !Array.isArray(problem)) {
    const { loc, msg } = problem as { loc?: unknown; msg?: unknown };
    if (typeof msg === 'string' && Array.isArray(loc) && loc.length > 0) return `${loc.join('.')}: ${msg}`;
  }
  return errorText(problem) ?? '';
}

/** A `detail` member as message text; anything that is not text becomes a single readable line. */
export function detailText(detail: unknown): string {
  if (detail === undefined || detail === null) return '';
  if (typeof detail === 'string') return detail;
  if (Array.isArray(detail)) return singleLine(detail.map(problemText).filter(Boolean).join('; '));
  if (typeof detail === 'object') return singleLine(problemText(detail));
  return String(detail);
}

function parseOrUndefined(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The `detail` member, or undefined when the body has none (absent and null alike).
function detailOf(parsed: unknown): unknown {
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return undefined;
  return Object.hasOwn(parsed, 'detail') ? ((parsed as { detail?: unknown }).detail ?? undefined) : undefined;
}

/**
 * The message of a failed answer: its JSON `detail`, or its text. A `detail` that is present but
 * empty is the message as sent, an empty one.
 */
export async function responseMessage(response: Response): Promise<string> {
  return answerMessage(await response.text(), response.headers.get('content-type'));
}

/** As responseMessage, for a failed answer's body and type read elsewhere. */
export function answerMessage(body: string, contentType: string | null): string {
  if (isJsonType(contentType)) {
    const parsed = parseOrUndefined(body);
    // An answer that claims JSON but is not keeps its own words rather than a generic failure.
    if (parsed === undefined && body.trim()) return body;
    const detail = detailOf(parsed);
    if (typeof detail === 'string') return detail;
    return (detail === undefined ? '' : detailText(detail)) || requestFailedText;
  }
  return body || requestFailedText;
}

/**
 * fetch against the gateway. Engines word a failed connection differently (WebKit says "Load
 * failed"); every one is reported as "Failed to fetch" so the error sentences recognise it.
 */
export async function gatewayFetch(path: string, init: RequestInit = {}): Promise<Response> {
  try {
    return await fetch(gatewayUrl + path, init);
  } catch (error) {
    if (error instanceof TypeError) throw new TypeError(connectionFailedText, { cause: error });
    throw error;
  }
}

export const bearer = (session: AuthState): string => `Bearer ${session.access_token}`;

export function sessionHeaders(session: AuthState): Record<string, string> {
  return { Authorization: bearer(session), 'Content-Type': 'application/json' };
}

interface TracedRequest {
  method: GatewayMethod;
  path: string;
  headers: Record<string, string>;
  body?: unknown;
  stage?: string;
}

/** What a traced request's trace records of the request itself. */
export interface TraceStart {
  stage: string;
  method: GatewayMethod;
  path: string;
  payload?: unknown;
  headers: Record<string, string>;
}

const traceStart = ({ method, path, headers, body, stage = path }: TracedRequest): TraceStart => ({
  stage,
  method,
  path,
  payload: body,
  headers,
});

/** The error of a traced request that got no answer, its trace recorded. */
export function tracedTransportFailure(trace: TraceStart, rawError: string): GatewayError {
  const record = buildTrace({ ...trace, rawError });
  recordTrace(record);
  return new GatewayError(0, rawError, record);
}

/** The error of a traced request the gateway refused, its trace recorded. */
export function tracedRefusal(trace: TraceStart, status: number, message: string): GatewayError {
  const record = buildTrace({ ...trace, responseStatus: status, responseDetail: message });
  recordTrace(record);
  return new GatewayError(status, message, record);
}

export function traceSuccess(trace: TraceStart, status: number): void {
  recordTrace(buildTrace({ ...trace, responseStatus: status }));
}

/** The trace a GET of `path` records, as tracedFetch records it. */
export const getTrace = (path: string, headers: Record<string, string>): TraceStart => traceStart({ method: 'GET', path, headers });

/** Sends a traced request; a transport failure or a refusal becomes a GatewayError carrying its trace. */
export async function tracedFetch(request: TracedRequest): Promise<Response> {
  const trace = traceStart(request);
  const { method, path, headers, body } = request;
  let response: Response;
  try {
    response = await gatewayFetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (error) {
    throw tracedTransportFailure(trace, rawErrorText(error));
  }
  if (!response.ok) throw tracedRefusal(trace, response.status, await responseMessage(response));
  traceSuccess(trace, response.status);
  return response;
}

export async function gatewayJson<T>(
  session: AuthState,
  method: GatewayMethod,
  path: string,
  body?: unknown,
  stage?: string,
): Promise<T> {
  const response = await tracedFetch({ method, path, headers: sessionHeaders(session), body, stage });
  return JSON.parse(await response.text()) as T;
}

/** As gatewayJson, but an answer without a JSON body (204, another type, blank) is null. */
export async function gatewayOptionalJson<T>(
  session: AuthState,
  method: GatewayMethod,
  path: string,
  body?: unknown,
  stage?: string,
): Promise<T | null> {
  const response = await tracedFetch({ method, path, headers: sessionHeaders(session), body, stage });
  if (response.status === 204 || !isJsonType(response.headers.get('content-type'))) return null;
  const text = await response.text();
  return text.trim() ? (JSON.parse(text) as T) : null;
}

/** Untraced: a refusal becomes a GatewayError without trace, a success its parsed body. */
export async function readJson<T>(response: Response): Promise<T> {
  if (!response.ok) throw new GatewayError(response.status, await responseMessage(response));
  return JSON.parse(await response.text()) as T;
}

export interface GatewayBlob {
  bytes: Uint8Array;
  contentType: string;
}

export async function gatewayBlob(session: AuthState, path: string): Promise<GatewayBlob> {
  const response = await gatewayFetch(path, { method: 'GET', headers: { Authorization: bearer(session) } });
  if (!response.ok) throw new GatewayError(response.status, await responseMessage(response));
  return {
    bytes: new Uint8Array(await response.arrayBuffer()),
    contentType: response.headers.get('content-type') ?? '',
  };
}

export interface RelayCall<R extends RelayResponse> {
  call: () => Promise<R>;
  stage: string;
  method: GatewayMethod;
  path: string;
  headers: Record<string, string>;
  /** Built once the outcome is known, since an upload's size comes back with its answer. */
  payload: (response: R | null) => unknown;
}

function isRelayResponse(value: unknown): value is RelayResponse {
  if (typeof value !== 'object' || value === null) return false;
  const { status, body } = value as Partial<RelayResponse>;
  return typeof status === 'number' && Number.isInteger(status) && typeof body === 'string';
}

// Empty when the gateway sent an empty `detail`; the caller words that as a plain failure.
function relayMessage(response: RelayResponse): string {
  if (!isJsonType(response.contentType)) return response.body;
  const detail = detailOf(parseOrUndefined(response.body));
  if (typeof detail === 'string') return detail;
  return (detail === undefined ? '' : detailText(detail)) || response.body;
}

/** A call carried by a host relay command, with the same error model as the page's own requests. */
export async function relayCall<T, R extends RelayResponse = RelayResponse>(relay: RelayCall<R>): Promise<T> {
  const trace = { stage: relay.stage, method: relay.method, path: relay.path, headers: relay.headers };
  let response: R | null = null;
  try {
    const answer: unknown = await relay.call();
    if (!isRelayResponse(answer)) throw new Error(`unreadable relay answer: ${rawErrorText(answer)}`);
    response = answer as R;
    if (response.status < 200 || response.status > 299) {
      const message = relayMessage(response);
      const record = buildTrace({
        ...trace,
        payload: relay.payload(response),
        responseStatus: response.status,
        responseDetail: message,
      });
      recordTrace(record);
      throw new GatewayError(response.status, message || requestFailedText, record);
    }
    const parsed = JSON.parse(response.body) as T;
    recordTrace(buildTrace({ ...trace, payload: relay.payload(response), responseStatus: response.status }));
    return parsed;
  } catch (error) {
    if (error instanceof GatewayError) throw error;
    const rawError = rawErrorText(error);
    const record = buildTrace({
      ...trace,
      payload: relay.payload(response),
      responseStatus: response?.status ?? null,
      rawError,
    });
    recordTrace(record);
    throw new GatewayError(0, rawError, record);
  }
}
