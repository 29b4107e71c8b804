import { describe, expect, it } from 'vitest';
import { hasTaskResult, isFinishedTask } from './taskState';

describe('task state', () => {
  it.each([
    ['succeeded', true],
    ['failed', true],
    ['cancelled', true],
    ['queued', false],
    ['provisioning', false],
    ['uploading', false],
    ['generating', false],
    ['', false],
  ])('status "%s" is finished: %s', (status, finished) => {
    expect(isFinishedTask({ status })).toBe(finished);
  });

  it.each<[string, unknown, unknown, boolean]>([
    ['a result file', { kind: 'image', mime_type: 'image/png', file_name: 'a.png' }, undefined, true],
    ['a result value', null, { text: 'hi' }, true],
    ['a value of zero', null, 0, false],
    ['a value of false', undefined, false, false],
    ['an empty text', null, '', false],
    ['nothing', null, null, false],
  ])('%s: has a result %s', (_case, asset, payload, expected) => {
    expect(hasTaskResult({ result_asset: asset as never, result_payload: payload })).toBe(expected);
  });
});
