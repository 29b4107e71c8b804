import { describe, expect, it } from 'vitest';
import { builtinEntry } from '@/test/summaries';
import {
  aspectRatioSize,
  fieldStep,
  initialFormValues,
  matchesVisibleWhen,
  resolutionSize,
  songBpm,
  songDurationSeconds,
  songLanguageCode,
  speechLanguageName,
} from './forms';

describe('matchesVisibleWhen', () => {
  const rule = { mode: ['steady_dancer', 'scail'] };
  it.each([
    ['no rule', {}, undefined, true],
    ['a listed value', { mode: 'scail' }, rule, true],
    ['an unlisted value', { mode: 'wan' }, rule, false],
    ['a missing value counts as empty', {}, rule, false],
    ['an empty value allowed by the rule', {}, { mode: [''] }, true],
    ['every entry must hold', { mode: 'scail', size: 'b' }, { mode: ['scail'], size: ['a'] }, false],
  ])('%s', (_case, values, visibleWhen, shown) => {
    expect(matchesVisibleWhen(values, visibleWhen)).toBe(shown);
  });

  it('hides the negative prompt in mode wan without losing what was typed', () => {
    const summary = builtinEntry('all_in_one_motion_drive').toSummary();
    const field = summary.param_schema.find((candidate) => candidate.key === 'negative_prompt');
    const values = { ...initialFormValues(summary), mode: 'scail', negative_prompt: '不要字幕' };
    expect(matchesVisibleWhen(values, field?.visible_when)).toBe(true);
    const switched = { ...values, mode: 'wan' };
    expect(matchesVisibleWhen(switched, field?.visible_when)).toBe(false);
    expect(switched.negative_prompt).toBe('不要字幕');
  });
});

describe('form helpers', () => {
  it.each([
    [1, 1],
    [2, 2],
    [undefined, 2],
    [3, 2],
  ])('fieldStep of step %s is %s', (step, expected) => {
    expect(fieldStep({ step })).toBe(expected);
  });

  it('initialFormValues holds every field, hidden ones included, with its default or ""', () => {
    const summary = builtinEntry('all_in_one_lyrics_to_song').toSummary();
    expect(initialFormValues(summary)).toEqual({
      mode: 'lyrics_to_song',
      lyrics: '',
      tags: 'happy,piano,pop',
      song_length_preset: 'standard',
      tempo_preset: 'medium',
      language_mode: 'zh',
    });
    expect(initialFormValues({ param_schema: [{ key: 'k', label: 'K', control: 'input', required: false, placeholder: '' }] })).toEqual({ k: '' });
  });

  it.each([
    [{ aspect_ratio: '16:9' }, { width: '1344', height: '768' }],
    [{ aspect_ratio: '9:16' }, { width: '768', height: '1344' }],
    [{ aspect_ratio: '' }, { width: '1024', height: '1024' }],
    [{ aspect_ratio: '4:3' }, { width: '1024', height: '1024' }],
    [{ aspect_ratio: 'toString' }, { width: '1024', height: '1024' }],
    [{}, { width: '1024', height: '1024' }],
  ])('aspectRatioSize(%o)', (values, size) => {
    expect(aspectRatioSize(values)).toEqual(size);
  });

  it.each<[Record<string, string>, 'portrait_hd' | undefined, { width: string; height: string }]>([
    [{ resolution_preset: 'landscape_hd' }, undefined, { width: '1280', height: '720' }],
    [{ resolution_preset: 'landscape_sd' }, 'portrait_hd', { width: '832', height: '480' }],
    [{ resolution_preset: '' }, 'portrait_hd', { width: '720', height: '1280' }],
    [{ resolution_preset: '4k' }, undefined, { width: '480', height: '832' }],
    [{}, undefined, { width: '480', height: '832' }],
  ])('resolutionSize(%o, %s)', (values, fallback, size) => {
    expect(resolutionSize(values, fallback)).toEqual(size);
  });

  it.each([
    [speechLanguageName, [['auto', 'Auto'], ['zh', 'Chinese'], ['en', 'English'], ['fr', 'Auto'], [undefined, 'Auto']]],
    [songDurationSeconds, [['short', '60'], ['standard', '120'], ['long', '120'], [undefined, '120']]],
    [songBpm, [['slow', '90'], ['medium', '120'], ['fast', '150'], ['', '120'], [undefined, '120']]],
    [songLanguageCode, [['zh', 'zh'], ['en', 'en'], ['auto', 'zh'], ['ja', 'zh'], [undefined, 'zh']]],
  ] as const)('%o maps its presets and falls back', (mapping, cases) => {
    for (const [input, output] of cases) expect(mapping(input)).toBe(output);
  });
});
