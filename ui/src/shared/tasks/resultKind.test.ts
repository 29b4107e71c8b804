import { describe, expect, it } from 'vitest';
import type { ResultAsset } from '@/lib/gateway';
import { isMediaKind, resolveResultKind, resultKindLabel } from './resultKind';

const asset = (kind: string): ResultAsset => ({ kind, mime_type: 'application/octet-stream', file_name: 'r' });

describe('result kind', () => {
  it.each<[string, ResultAsset | null | undefined, string | undefined, string]>([
    ['the file kind wins over the declared one', asset('image'), 'audio', 'image'],
    ['a binary file takes the declared kind', asset('binary'), 'video', 'video'],
    ['a binary file declared json is json', asset('binary'), 'json', 'json'],
    ['an empty file kind takes the declared kind', asset(''), 'audio', 'audio'],
    ['a binary file of an undeclared workflow stays binary', asset('binary'), 'binary', 'binary'],
    ['an empty file kind without a declaration stays empty', asset(''), 'model', ''],
    ['an unknown file kind is kept', asset('model3d'), 'image', 'model3d'],
    ['no file yet takes the declared kind', null, 'video', 'video'],
    ['no file and an unknown workflow is binary', undefined, undefined, 'binary'],
    ['no file and an undeclarable kind is binary', null, 'binary', 'binary'],
    ['no file and an unnamed declared kind is binary', null, 'model3d', 'binary'],
  ])('%s', (_case, resultAsset, declared, expected) => {
    const summary = declared === undefined ? undefined : { result_kind: declared };
    expect(resolveResultKind({ result_asset: resultAsset }, summary)).toBe(expected);
  });

  it('gives binary without a task at all', () => {
    expect(resolveResultKind(null, null)).toBe('binary');
    expect(resolveResultKind(undefined, { result_kind: 'image' })).toBe('image');
  });

  it.each<[string | null | undefined, string]>([
    ['image', '图像'],
    ['video', '视频'],
    ['audio', '音频'],
    ['json', '文本结果'],
    ['binary', '文件'],
    ['model3d', 'model3d'],
    ['constructor', 'constructor'],
    ['', '待生成'],
    [null, '待生成'],
    [undefined, '待生成'],
  ])('kind %s reads "%s"', (kind, label) => {
    expect(resultKindLabel(kind)).toBe(label);
  });

  it('labels a task without a file from an unknown workflow as a file', () => {
    expect(resultKindLabel(resolveResultKind({ result_asset: null }, undefined))).toBe('文件');
  });

  it.each([
    ['image', true],
    ['video', true],
    ['audio', true],
    ['json', false],
    ['binary', false],
    ['', false],
    [undefined, false],
  ])('%s is a media kind: %s', (kind, media) => {
    expect(isMediaKind(kind)).toBe(media);
  });
});
