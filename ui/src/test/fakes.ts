import { vi } from 'vitest';
import type { AuthState } from '@/lib/bridge';
import { setEventSource, setTransport, type BridgeArgs, type EventHandler } from '@/lib/bridge';

export const gateway = 'http://127.0.0.1:8787';

export interface Answer {
  status?: number;
  /** JSON body; give `text` instead for a raw one. */
  json?: unknown;
  text?: string;
  contentType?: string;
}

export interface SentRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string | null;
}

const toResponse = (answer: Answer): Response => {
  const status = answer.status ?? 200;
  const text = answer.text ?? (answer.json === undefined ? '' : JSON.stringify(answer.json));
  const contentType = answer.contentType ?? (answer.json === undefined ? 'text/plain' : 'application/json');
  return new Response(status === 204 ? null : text, { status, headers: { 'content-type': contentType } });
};

/**
 * Replaces fetch with a scripted gateway: each "METHOD /path" answers from its queue in turn.
 * An unscripted request fails the test rather than passing silently.
 */
export function fakeGateway(routes: Record<string, (Answer | Error)[]>) {
  const sent: SentRequest[] = [];
  const queues = new Map(Object.entries(routes).map(([route, answers]) => [route, [...answers]]));
  const fetchMock = vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
    const url = new URL(String(input));
    const method = init?.method ?? 'GET';
    sent.push({
      method,
      path: url.pathname,
      headers: Object.fromEntries(new Headers(init?.headers).entries()),
      body: typeof init?.body === 'string' ? init.body : null,
    });
    const answer = queues.get(`${method} ${url.pathname}`)?.shift();
    if (!answer) throw new Error(`unscripted request ${method} ${url.pathname}`);
    if (answer instanceof Error) throw answer;
    return toResponse(answer);
  });
  vi.stubGlobal('fetch', fetchMock);
  return { sent, fetchMock };
}

export const session: AuthState = { user_id: 'u-1', access_token: 'old-access', refresh_token: 'old-refresh' };
export const renewed: AuthState = { user_id: 'u-1', access_token: 'new-access', refresh_token: 'new-refresh' };

type Handler = (args: BridgeArgs) => unknown;

/** A host with a session store held in memory; other commands answer through `handlers`. */
export function fakeHost(stored: AuthState | null, handlers: Record<string, Handler> = {}) {
  const host = {
    stored,
    calls: [] as { command: string; args: BridgeArgs }[],
  };
  const transport = vi.fn(async (command: string, args: BridgeArgs) => {
    host.calls.push({ command, args });
    switch (command) {
      case 'load_auth_state':
        return host.stored;
      case 'save_auth_state': {
        const state = args.state as Partial<AuthState>;
        for (const member of ['user_id', 'access_token', 'refresh_token'] as const) {
          if (state[member] === undefined) {
            throw `invalid args \`state\` for command \`save_auth_state\`: missing field \`${member}\``;
          }
        }
        host.stored = state as AuthState;
        return null;
      }
      case 'clear_auth_state':
        host.stored = null;
        return null;
    }
    const handler = handlers[command];
    if (!handler) throw `unscripted command ${command}`;
    return handler(args);
  });
  setTransport(transport);
  return host;
}

/**
 * Replaces the host's event source: `emit` delivers a payload to every current listener of the
 * named event, as the host would.
 */
export function fakeEvents() {
  const listeners = new Map<string, Set<EventHandler>>();
  setEventSource((name, handler) => {
    const set = listeners.get(name) ?? new Set<EventHandler>();
    listeners.set(name, set);
    set.add(handler);
    return () => set.delete(handler);
  });
  return {
    emit(name: string, payload: unknown) {
      for (const handler of [...(listeners.get(name) ?? [])]) handler(payload);
    },
    listenerCount: (name: string) => listeners.get(name)?.size ?? 0,
  };
}
