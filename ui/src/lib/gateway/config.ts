// Both values are fixed when the front end is built (see vite.config.ts); nothing changes them at run time.
export const gatewayUrl: string = __VANTOREL_GATEWAY_URL__;

export const traceGatewayCalls: boolean = __VANTOREL_TRACE_GATEWAY_CALLS__;
