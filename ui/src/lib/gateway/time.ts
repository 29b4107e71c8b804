const shanghaiTime = new Intl.DateTimeFormat('zh-CN', {
  timeZone: 'Asia/Shanghai',
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

const zoneDesignator = /(?:[Zz]|[+-]\d{2}:\d{2})$/;

/** Milliseconds since the epoch of a gateway timestamp (texts without a zone are UTC); NaN when unreadable. */
export function gatewayInstant(timestamp: string | null | undefined): number {
  if (!timestamp) return Number.NaN;
  return new Date(zoneDesignator.test(timestamp) ? timestamp : `${timestamp}Z`).getTime();
}

/** A gateway timestamp in UTC+8; texts without a zone are UTC. Unreadable texts are shown as sent. */
export function formatGatewayTime(timestamp: string | null | undefined): string {
  if (!timestamp) return '-';
  const instant = gatewayInstant(timestamp);
  return Number.isNaN(instant) ? timestamp : shanghaiTime.format(instant);
}
