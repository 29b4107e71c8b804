// Loaded on demand: carries commands to the host's injected bridge object.

const hostMissingText = 'desktop host bridge is not available';

// The host rejects with plain text; anything else is flattened so callers can rely on that.
function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

export async function hostInvoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const bridge = window.__VANTOREL__;
  if (!bridge || typeof bridge.invoke !== 'function') throw hostMissingText;
  try {
    return await bridge.invoke(command, args);
  } catch (reason) {
    throw rejectionText(reason);
  }
}
