/// <reference types="vite/client" />

declare const __VANTOREL_GATEWAY_URL__: string;
declare const __VANTOREL_TRACE_GATEWAY_CALLS__: boolean;
declare const __VANTOREL_PAINT_BEACON__: string;

interface VantorelHostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Absent in hosts that deliver no events. */
  listen?(name: string, handler: (payload: unknown) => void): () => void;
}

interface Window {
  __VANTOREL__?: VantorelHostBridge;
}
