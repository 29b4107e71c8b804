import { describe, expect, it } from 'vitest';
import { builtinEntry, gatewaySummary, imageSlot } from '@/test/summaries';
import {
  creditCostText,
  estimateCreditCost,
  lowestCreditCost,
  underlyingCreditCosts,
  workflowComplexityText,
  workflowEyebrow,
  workflowPromise,
  workflowSummaryText,
} from './presentation';

const builtin = (key: string) => builtinEntry(key).toSummary();

describe('estimateCreditCost', () => {
  it.each([
    ['a real gateway price', { credit_cost: 30 }, 30],
    ['a price of 0 is estimated', { credit_cost: 0 }, 1],
    ['a price that is not finite is estimated', { credit_cost: Number.NaN }, 1],
    ['a negative price is estimated', { credit_cost: -4 }, 1],
    ['image generation', {}, 1],
    ['image generation with a slot', { asset_slots: { a: imageSlot } }, 2],
    ['image generation running 1200 s', { timeout_sec: 1200 }, 2],
    ['image editing', { task_type: 'image_editing' }, 2],
    ['tts running 2400 s', { task_type: 'tts_generation', timeout_sec: 2400 }, 3],
    ['audio generation running 2399 s', { task_type: 'audio_generation', timeout_sec: 2399 }, 2],
    ['video generation with one slot', { task_type: 'video_generation', asset_slots: { a: imageSlot } }, 3],
    ['video editing with two slots', { task_type: 'video_editing', asset_slots: { a: imageSlot, b: imageSlot } }, 4],
    ['motion transfer running 3600 s', { task_type: 'motion_transfer', timeout_sec: 3600 }, 5],
    ['an unknown type', { task_type: 'three_d' }, 2],
    ['a face swap key', { workflow_key: 'video_face_swap', task_type: 'video_editing' }, 4],
    ['all rules at once are clamped to 5', { workflow_key: 'x_lip_sync', task_type: 'digital_human', timeout_sec: 3600 }, 5],
  ])('%s', (_case, overrides, cost) => {
    expect(estimateCreditCost(gatewaySummary({ workflow_key: 'flow', ...overrides }))).toBe(cost);
  });
});

describe('credit texts', () => {
  const listed = (key: string, credit_cost: number, client_visible = true) => gatewaySummary({ workflow_key: key, credit_cost, client_visible });

  it.each([
    ['text to image, unlisted underlying workflows: its own estimate', 'all_in_one_text_to_image', [], '1 积分', 1],
    ['lip-sync enhancement reaches 6 and is clamped', 'all_in_one_video_lip_sync_enhance', [], '5 积分', 5],
    ['the range over the listed underlying workflows', 'all_in_one_text_to_image', [listed('text_to_image', 8), listed('z_turbo_text_to_image', 3)], '3-8 积分', 3],
    ['equal costs give one number', 'all_in_one_image_to_video', [listed('image_to_video', 20), listed('ltx_image_to_video', 20)], '20 积分', 20],
    ['hidden underlying workflows still price the card', 'all_in_one_video_sound_fx', [listed('video_sound_fx', 12, false)], '12 积分', 12],
    ['the first of duplicate summaries counts', 'all_in_one_video_sound_fx', [listed('video_sound_fx', 12), listed('video_sound_fx', 99)], '12 积分', 12],
  ])('%s', (_case, key, gateway, text, lowest) => {
    const summary = builtin(key);
    expect(creditCostText(summary, gateway)).toBe(text);
    expect(lowestCreditCost(summary, gateway)).toBe(lowest);
  });

  it('underlying costs follow the entry order and are empty for keys that are not built-in', () => {
    const gateway = [listed('ltx_image_to_video', 9), listed('image_to_video', 4)];
    expect(underlyingCreditCosts('all_in_one_image_to_video', gateway)).toEqual([4, 9]);
    expect(underlyingCreditCosts('image_to_video', gateway)).toEqual([]);
  });

  it('a gateway workflow priced 30 shows "30 积分" and the complexity "标准"', () => {
    const summary = gatewaySummary({ workflow_key: 'custom', credit_cost: 30 });
    expect(creditCostText(summary, [summary])).toBe('30 积分');
    expect(workflowComplexityText(summary, [summary])).toBe('标准');
  });
});

describe('workflowComplexityText', () => {
  it.each([
    ['a built-in uses its own label', builtin('all_in_one_motion_drive'), '专业'],
    ['a gateway label, trimmed', gatewaySummary({ workflow_key: 'g', complexity_label: ' 极速 ' }), '极速'],
    ['a blank label falls to the cost level', gatewaySummary({ workflow_key: 'g', complexity_label: '   ', task_type: 'video_generation' }), '高阶'],
    ['no label, level 1', gatewaySummary({ workflow_key: 'g' }), '轻快'],
    ['no label, level 5', gatewaySummary({ workflow_key: 'g_face_swap', task_type: 'digital_human', timeout_sec: 3600 }), '旗舰'],
  ])('%s', (_case, summary, text) => {
    expect(workflowComplexityText(summary, [])).toBe(text);
  });
});

describe('copy with fallbacks', () => {
  it('takes eyebrow, summary and promise from the copy when there is one', () => {
    const summary = gatewaySummary({ workflow_key: 'qwen_dialogue_tts', description: 'd', entry_subtitle: 's' });
    expect(workflowEyebrow(summary)).toBe('多人对白');
    expect(workflowSummaryText(summary)).toBe('适合剧情对白、广播剧片段和多人配音样片。');
    expect(workflowPromise(summary)).toBe('输入对白脚本，快速生成多角色对话。');
  });

  it.each([
    ['known labels', 'video_editing', 'video', '动态优化 / 视频'],
    ['raw values for unknown ones', 'three_d', 'mesh', 'three_d / mesh'],
  ])('without copy joins the category and result labels: %s', (_case, task_type, result_kind, eyebrow) => {
    const summary = gatewaySummary({ workflow_key: 'custom', task_type, result_kind, description: '说明', entry_subtitle: '副标题' });
    expect(workflowEyebrow(summary)).toBe(eyebrow);
    expect(workflowSummaryText(summary)).toBe('说明');
    expect(workflowPromise(summary)).toBe('副标题');
  });
});
