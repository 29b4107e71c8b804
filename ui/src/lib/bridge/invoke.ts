// The one seam between the front end and the desktop host's commands. Tests swap the transport;
// the real one is the on-demand host chunk.

export type BridgeArgs = Record<string, unknown>;
export type Transport = (command: string, args: BridgeArgs) => Promise<unknown>;

const hostTransport: Transport = async (command, args) => {
  const { hostInvoke } = await import('./host');
  return hostInvoke(command, args);
};

let transport: Transport = hostTransport;

export function setTransport(next: Transport | null): void {
  transport = next ?? hostTransport;
}

export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && typeof window.__VANTOREL__?.invoke === 'function';
}

export function invoke<T>(command: string, args: BridgeArgs = {}): Promise<T> {
  return transport(command, args) as Promise<T>;
}
