import { describe, expect, it } from 'vitest';
import { formatGatewayTime, gatewayInstant } from './time';

describe('formatGatewayTime', () => {
  it.each([
    ['no zone is UTC', '2025-03-07T01:05:03', '2025/03/07 09:05:03'],
    ['a "Z" zone', '2025-03-07T01:05:03Z', '2025/03/07 09:05:03'],
    ['a lower-case "z" zone', '2025-03-07T01:05:03.120z', '2025/03/07 09:05:03'],
    ['an offset of UTC+8', '2025-03-07T01:05:03+08:00', '2025/03/07 01:05:03'],
    ['a negative offset', '2025-03-06T20:05:03-05:00', '2025/03/07 09:05:03'],
    ['fractions without zone', '2025-12-31T16:00:00.5', '2026/01/01 00:00:00'],
    ['midnight in UTC+8 shows hour 00', '2025-03-06T16:00:00Z', '2025/03/07 00:00:00'],
    ['an unreadable text is shown as sent', 'yesterday', 'yesterday'],
    ['an empty text', '', '-'],
    ['null', null, '-'],
    ['nothing', undefined, '-'],
  ])('%s', (_case, timestamp, text) => {
    expect(formatGatewayTime(timestamp)).toBe(text);
  });
});

describe('gatewayInstant', () => {
  it.each([
    ['no zone is UTC', '2025-03-07T01:05:03', Date.UTC(2025, 2, 7, 1, 5, 3)],
    ['an offset of UTC+8', '2025-03-07T09:05:03+08:00', Date.UTC(2025, 2, 7, 1, 5, 3)],
    ['a "Z" zone', '2025-03-07T01:05:03Z', Date.UTC(2025, 2, 7, 1, 5, 3)],
  ])('%s', (_case, timestamp, instant) => {
    expect(gatewayInstant(timestamp)).toBe(instant);
  });

  it.each([['yesterday'], [''], [null], [undefined]])('%s cannot be read', (timestamp) => {
    expect(gatewayInstant(timestamp)).toBeNaN();
  });
});
