import { gatewayUrl, traceGatewayCalls } from './config';

export type GatewayMethod = 'GET' | 'POST' | 'DELETE';

export interface GatewayTrace {
  timestamp: string;
  stage: string;
  method: GatewayMethod;
  url: string;
  gateway_url: string;
  request_payload: string | null;
  request_headers: Record<string, string> | null;
  response_status: number | null;
  response_detail: string | null;
  raw_error: string | null;
}

export interface TraceInput {
  stage: string;
  method: GatewayMethod;
  path: string;
  payload?: unknown;
  headers?: Record<string, string> | null;
  responseStatus?: number | null;
  responseDetail?: string | null;
  rawError?: string | null;
}

const ringSize = 30;

function payloadText(payload: unknown): string | null {
  if (payload === undefined || payload === null) return null;
  if (typeof payload === 'string') return payload;
  if (typeof payload === 'object' && !Array.isArray(payload) && 'refresh_token' in payload) {
    return JSON.stringify({ ...payload, refresh_token: '***' });
  }
  return JSON.stringify(payload) ?? null;
}

function maskedHeaders(headers: Record<string, string> | null | undefined): Record<string, string> | null {
  if (!headers) return null;
  return Object.fromEntries(
    Object.entries(headers).map(([name, value]) => [name, name.toLowerCase() === 'authorization' ? 'Bearer ***' : value]),
  );
}

export function buildTrace(input: TraceInput): GatewayTrace {
  return {
    timestamp: new Date().toISOString(),
    stage: input.stage,
    method: input.method,
    url: gatewayUrl + input.path,
    gateway_url: gatewayUrl,
    request_payload: payloadText(input.payload),
    request_headers: maskedHeaders(input.headers),
    response_status: input.responseStatus ?? null,
    response_detail: input.responseDetail ?? null,
    raw_error: input.rawError ?? null,
  };
}

export type TraceListener = (ring: readonly GatewayTrace[]) => void;

export interface TraceRing {
  record: (trace: GatewayTrace) => void;
  snapshot: () => GatewayTrace[];
  subscribe: (listener: TraceListener) => () => void;
}

export function createTraceRing(enabled: boolean, log: (...data: unknown[]) => void = console.debug): TraceRing {
  const ring: GatewayTrace[] = [];
  const listeners = new Set<TraceListener>();
  return {
    record(trace) {
      if (!enabled) return;
      ring.push(trace);
      if (ring.length > ringSize) ring.splice(0, ring.length - ringSize);
      const view = [...ring];
      for (const listener of listeners) listener(view);
      log('[Vantorel]', trace);
    },
    snapshot: () => [...ring],
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const pageRing = createTraceRing(traceGatewayCalls);

export const recordTrace = pageRing.record;
export const traceSnapshot = pageRing.snapshot;
export const subscribeTraces = pageRing.subscribe;
