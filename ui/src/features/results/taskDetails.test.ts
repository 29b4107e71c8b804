import { describe, expect, it } from 'vitest';
import type { TaskRecipe } from '@/features/run';
import { dictionary } from '@/lib/dictionary';
import type { TaskRecord } from '@/lib/gateway';
import { builtinEntry, gatewaySummary, imageSlot } from '@/test/summaries';
import { elapsedText, taskDetailRows, type DetailRow } from './taskDetails';

const task = (overrides: Partial<TaskRecord>): TaskRecord => ({
  id: 't1',
  workflow_key: 'steady_dancer_motion_drive',
  status: 'succeeded',
  params_json: {},
  result_asset: { kind: 'video', mime_type: 'video/mp4', file_name: 'out.mp4' },
  created_at: '2025-03-07T01:05:03Z',
  updated_at: '2025-03-07T01:07:08Z',
  ...overrides,
});

const asMap = (rows: DetailRow[]) => Object.fromEntries(rows.map((row) => [row.label, row.value]));

describe('how a task started here was made', () => {
  // Stored in another order than the form's, with a hidden field, a blank one and one the form no longer has.
  const recipe: TaskRecipe = {
    taskId: 't1',
    entryKey: 'all_in_one_motion_drive',
    workflowKey: 'steady_dancer_motion_drive',
    values: dictionary([
      ['negative_prompt', '  '],
      ['old_strength', '0.8'],
      ['resolution_preset', 'landscape_hd'],
      ['prompt', '转身\n挥手'],
      ['mode', 'steady_dancer'],
    ]),
    assets: dictionary([['source_image', { id: 3, file_name: 'dancer.png' }]]),
    savedAt: 1,
    price: '12 积分',
  };
  const rows = () =>
    taskDetailRows({
      task: task({ params_json: { prompt: '转身\n挥手', negative_prompt: '' } }),
      summary: gatewaySummary({ workflow_key: 'steady_dancer_motion_drive', entry_title: '稳定舞蹈' }),
      recipe,
      entry: builtinEntry('all_in_one_motion_drive').toSummary(),
      mode: '稳定优先',
    });

  it('lists the tool with its mode, the form in its order and labels, the files, the times and the price', () => {
    expect(rows()).toEqual([
      { label: '工具', value: '稳定舞蹈 · 稳定优先' },
      {
        label: '参数',
        value: [
          { label: '动作模式', value: '稳定优先' },
          { label: '动作描述', value: '转身\n挥手' },
          { label: '反向提示词', value: '-' },
          { label: 'old_strength', value: '0.8' },
        ],
      },
      {
        label: '素材',
        value: [
          { label: '人物图片', value: 'dancer.png' },
          { label: '动作视频', value: '-' },
        ],
      },
      { label: '创建时间', value: '2025/03/07 09:05:03' },
      { label: '完成时间', value: '2025/03/07 09:07:08' },
      { label: '用时', value: '2 分 5 秒' },
      { label: '消耗积分', value: '12 积分' },
    ]);
  });

  it('leaves out the slots the chosen mode hides, even one holding a file', () => {
    const voice = taskDetailRows({
      task: task({ workflow_key: 'qwen_dialogue_tts' }),
      summary: undefined,
      recipe: {
        ...recipe,
        entryKey: 'all_in_one_voice_creation',
        values: dictionary([['mode', 'multi_role_dialogue'], ['script', 'A：你好'], ['language_mode', 'en']]),
        assets: dictionary([['reference_audio', { id: 1, file_name: 'me.wav' }]]),
      },
      entry: builtinEntry('all_in_one_voice_creation').toSummary(),
      mode: '多人对白',
    });
    expect(asMap(voice)['素材']).toBe('-');
    expect(asMap(voice)['参数']).toEqual([
      { label: '生成方式', value: '多人对白' },
      { label: '台词内容', value: 'A：你好' },
      { label: '台词语言', value: '英文' },
    ]);
  });

  it('shows a recipe whose entry is gone by its own keys, and one kept before prices without a price', () => {
    const unpriced = { ...recipe, price: undefined };
    const gone = asMap(taskDetailRows({ task: task({}), summary: undefined, recipe: unpriced, entry: null, mode: null }));
    expect(gone['工具']).toBe('steady_dancer_motion_drive');
    expect(gone['参数']).toEqual([
      { label: 'negative_prompt', value: '-' },
      { label: 'old_strength', value: '0.8' },
      { label: 'resolution_preset', value: 'landscape_hd' },
      { label: 'prompt', value: '转身\n挥手' },
      { label: 'mode', value: 'steady_dancer' },
    ]);
    expect(gone['素材']).toEqual([{ label: 'source_image', value: 'dancer.png' }]);
    expect(gone['消耗积分']).toBe('-');
  });
});

describe('how a task started elsewhere was made', () => {
  const summary = gatewaySummary({
    workflow_key: 'custom_flow',
    entry_title: '自定义流程',
    asset_slots: {
      reference: { ...imageSlot, label: '参考图' },
      mask: { ...imageSlot, label: '蒙版', visible_when: { use_mask: ['yes'] } },
    },
  });

  it('lists the kept parameters by key, as text, and the slots without files', () => {
    const rows = taskDetailRows({
      task: task({
        workflow_key: 'custom_flow',
        status: 'running',
        params_json: { prompt: '猫', steps: 20, seed: null, tags: ['a', 'b'], size: { w: 1 }, use_mask: 'no', note: '' },
      }),
      summary,
      recipe: null,
      entry: null,
      mode: null,
    });
    expect(rows).toEqual([
      { label: '工具', value: '自定义流程' },
      {
        label: '参数',
        value: [
          { label: 'prompt', value: '猫' },
          { label: 'steps', value: '20' },
          { label: 'seed', value: 'null' },
          { label: 'tags', value: '["a","b"]' },
          { label: 'size', value: '{"w":1}' },
          { label: 'use_mask', value: 'no' },
          { label: 'note', value: '-' },
        ],
      },
      { label: '素材', value: [{ label: '参考图', value: '-' }] },
      { label: '创建时间', value: '2025/03/07 09:05:03' },
      // Still running: its last change is no finish.
      { label: '完成时间', value: '-' },
      { label: '用时', value: '-' },
      { label: '消耗积分', value: '-' },
    ]);
  });

  it.each([
    ['no parameters', {}],
    ['parameters that are no object', ['prompt'] as unknown as TaskRecord['params_json']],
  ])('shows "-" for %s and for a workflow without slots', (_case, params_json) => {
    const rows = asMap(taskDetailRows({ task: task({ params_json }), summary: undefined, recipe: null, entry: null, mode: null }));
    expect([rows['工具'], rows['参数'], rows['素材']]).toEqual(['steady_dancer_motion_drive', '-', '-']);
  });

  it('shows the times as sent when they cannot be read, and no duration', () => {
    const rows = asMap(taskDetailRows({ task: task({ created_at: null, updated_at: 'soon' }), summary: undefined, recipe: null, entry: null, mode: null }));
    expect([rows['创建时间'], rows['完成时间'], rows['用时']]).toEqual(['-', 'soon', '-']);
  });
});

describe('the time a task took', () => {
  it.each([
    ['minutes and seconds', '2025-03-07T01:05:03Z', '2025-03-07T01:07:08Z', '2 分 5 秒'],
    ['no time at all', '2025-03-07T01:05:03Z', '2025-03-07T01:05:03Z', '0 分 0 秒'],
    ['over an hour, in minutes', '2025-03-07T01:00:00Z', '2025-03-07T02:15:30Z', '75 分 30 秒'],
    ['whole seconds passed', '2025-03-07T01:05:03.900Z', '2025-03-07T01:05:05.100Z', '0 分 1 秒'],
    ['a text without a zone, which is UTC', '2025-03-07T01:05:03', '2025-03-07T09:06:03+08:00', '1 分 0 秒'],
    ['no start', null, '2025-03-07T01:07:08Z', '-'],
    ['an empty end', '2025-03-07T01:05:03Z', '', '-'],
    ['an unreadable time', 'yesterday', '2025-03-07T01:07:08Z', '-'],
    ['an end before the start', '2025-03-07T01:07:08Z', '2025-03-07T01:05:03Z', '-'],
  ])('%s', (_case, start, end, text) => {
    expect(elapsedText(start, end)).toBe(text);
  });
});
