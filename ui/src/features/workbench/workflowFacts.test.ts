import { describe, expect, it } from 'vitest';
import { builtinEntry, gatewaySummary, imageSlot } from '@/test/summaries';
import { assetCountText, setupText, workflowDurationText } from './workflowFacts';

const field = (key: string) => ({ key, label: key, control: 'input', required: false, placeholder: '' });

describe('workbench card facts', () => {
  it.each([
    ['voice creation counts its slot although one mode hides it', builtinEntry('all_in_one_voice_creation').toSummary(), '1 份素材'],
    ['video edit counts all three slots', builtinEntry('all_in_one_video_edit').toSummary(), '3 份素材'],
    ['text to image has none', builtinEntry('all_in_one_text_to_image').toSummary(), '无需素材'],
    ['a gateway workflow with two slots', gatewaySummary({ workflow_key: 'g', asset_slots: { a: imageSlot, b: imageSlot } }), '2 份素材'],
  ])('files: %s', (_case, summary, expected) => {
    expect(assetCountText(summary)).toBe(expected);
  });

  it.each([
    ['a built-in entry, whatever its fields', builtinEntry('all_in_one_text_to_image').toSummary(), '快速开始'],
    ['a gateway workflow with two fields', gatewaySummary({ workflow_key: 'g', param_schema: [field('a'), field('b')] }), '2 项设置'],
    ['a gateway workflow with one field', gatewaySummary({ workflow_key: 'g', param_schema: [field('a')] }), '快速开始'],
    ['a gateway workflow without fields', gatewaySummary({ workflow_key: 'g' }), '快速开始'],
  ])('set-up: %s', (_case, summary, expected) => {
    expect(setupText(summary)).toBe(expected);
  });

  it.each([
    ['a built-in entry reads its own text', builtinEntry('all_in_one_text_to_image').toSummary(), '约 1~5 分钟'],
    ['61 seconds round up', gatewaySummary({ workflow_key: 'g', timeout_sec: 61 }), '约 2 分钟'],
    ['whole minutes stay', gatewaySummary({ workflow_key: 'g', timeout_sec: 120 }), '约 2 分钟'],
    ['a gateway summary under a built-in key reads the built-in text', gatewaySummary({ workflow_key: 'all_in_one_video_edit', timeout_sec: 60 }), '约 6~12 分钟'],
  ])('duration: %s', (_case, summary, expected) => {
    expect(workflowDurationText(summary)).toBe(expected);
  });
});
