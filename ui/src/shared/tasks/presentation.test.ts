import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { shortenText, taskPresentation, taskProgressText, taskPromptLine, taskStatusTone } from './presentation';

describe('status tone', () => {
  it.each([
    ['succeeded', 'success'],
    ['failed', 'danger'],
    ['cancelled', 'warning'],
    ['queued', 'default'],
    ['provisioning', 'default'],
    ['rendering', 'default'],
    ['', 'default'],
  ])('%s has tone %s', (status, tone) => {
    expect(taskStatusTone(status)).toBe(tone);
  });
});

describe('progress text', () => {
  type Queue = Pick<TaskRecord, 'status' | 'queue_ahead_count' | 'queue_position'>;
  it.each<[string, Queue, string]>([
    ['queued with three ahead', { status: 'queued', queue_ahead_count: 3 }, '排队中 · 前方 3 个任务'],
    ['queued with none ahead', { status: 'queued', queue_ahead_count: 0 }, '排队中 · 即将开始'],
    ['queued with a negative count', { status: 'queued', queue_ahead_count: -1 }, '排队中 · 即将开始'],
    ['queued, the ahead count beats the position', { status: 'queued', queue_ahead_count: 0, queue_position: 2 }, '排队中 · 即将开始'],
    ['queued with only a position', { status: 'queued', queue_ahead_count: null, queue_position: 2 }, '排队中 · 第 2 位'],
    ['queued with neither', { status: 'queued' }, '排队中'],
    ['provisioning ignores its queue', { status: 'provisioning', queue_position: 4, queue_ahead_count: 2 }, '准备中'],
    ['uploading', { status: 'uploading' }, '准备中'],
    ['running', { status: 'running', queue_ahead_count: 5 }, '生成中'],
    ['an unnamed status', { status: 'warming_up' }, '生成中'],
  ])('%s', (_case, task, text) => {
    expect(taskProgressText(task)).toBe(text);
  });

  it('separates the suffix with a middle dot between single spaces', () => {
    expect(taskProgressText({ status: 'queued', queue_ahead_count: 1 })).toContain(' \u00b7 ');
  });
});

describe('prompt line', () => {
  it.each<[string, unknown, string]>([
    ['the prompt', { prompt: '一只猫', lyrics: '歌词' }, '一只猫'],
    ['white space only is skipped for the lyrics', { prompt: ' \n\t ', lyrics: '第一行\n第二行' }, '第一行 第二行'],
    ['runs of spaces become one and the ends are trimmed', { prompt: '  a   b\r\n\r\nc  ' }, 'a b c'],
    ['non-text values are skipped', { prompt: 42, lyrics: null, script: ['x'], text: '台词' }, '台词'],
    ['the tags come last', { tags: 'pop, 夏日' }, 'pop, 夏日'],
    ['the script before the text', { text: 't', script: 's' }, 's'],
    ['other members do not count', { caption: '说明' }, '未提供文字提示词'],
    ['an empty set of parameters', {}, '未提供文字提示词'],
    ['no parameters', null, '未提供文字提示词'],
    ['inherited members do not count', Object.create({ prompt: 'inherited' }), '未提供文字提示词'],
  ])('%s', (_case, params, line) => {
    expect(taskPromptLine({ params_json: params as TaskRecord['params_json'] })).toBe(line);
  });
});

describe('shortening', () => {
  const han = (count: number) => '图'.repeat(count);

  it.each<[string, string, number | undefined, string]>([
    ['88 characters stay', han(88), undefined, han(88)],
    ['89 characters are cut to 88 and marked', han(89), undefined, `${han(88)}...`],
    ['trailing spaces of the cut go', `${han(86)}   tail`, undefined, `${han(86)}...`],
    ['a short text stays', 'abc', undefined, 'abc'],
    ['an empty text stays', '', undefined, ''],
    ['the limit can be given', `${han(180)}x`, 180, `${han(180)}...`],
    ['180 characters stay under that limit', han(180), 180, han(180)],
  ])('%s', (_case, text, limit, expected) => {
    expect(limit === undefined ? shortenText(text) : shortenText(text, limit)).toBe(expected);
  });

  it('counts UTF-16 code units, so a character outside the basic plane counts two', () => {
    expect(shortenText('😀😀', 3)).toBe('😀\ud83d...');
    expect(shortenText('😀😀', 4)).toBe('😀😀');
  });
});

describe('presentation', () => {
  const task = {
    workflow_key: 'text_to_image',
    params_json: { prompt: '雨夜 街道' },
    updated_at: '2025-03-07T01:05:03',
  };

  it('takes the title from a known workflow', () => {
    expect(taskPresentation(task, { entry_title: '文生图' })).toEqual({
      title: '文生图',
      prompt: '雨夜 街道',
      timestamp: '2025/03/07 09:05:03',
    });
  });

  it('falls back to the workflow key and a dash for a missing time', () => {
    expect(taskPresentation({ ...task, updated_at: '' }, undefined)).toEqual({
      title: 'text_to_image',
      prompt: '雨夜 街道',
      timestamp: '-',
    });
  });
});
