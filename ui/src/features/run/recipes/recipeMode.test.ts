import { describe, expect, it } from 'vitest';
import { dictionary } from '@/lib/dictionary';
import type { AssetRecord } from '@/lib/gateway';
import { recipeModeLabel } from './recipeMode';

const recipe = (entryKey: string, workflowKey: string, values: [string, string][], assets: [string, AssetRecord][] = []) => ({
  entryKey,
  workflowKey,
  values: dictionary(values),
  assets: dictionary(assets),
});

describe('the mode a recipe was started in', () => {
  it.each([
    ['a drop-down that is not the first field', recipe('all_in_one_text_to_image', 'qwen_2512_text_to_image', [['prompt', '猫'], ['aspect_ratio', '16:9'], ['engine_mode', 'qwen_quality']]), '中文表现'],
    ['a mode field on the first step', recipe('all_in_one_video_edit', 'one_to_all_animation', [['mode', 'animation']]), '动画转绘'],
    ['the default row of a choice', recipe('all_in_one_image_to_video', 'image_to_video', [['mode', 'wan_standard']]), '标准效果'],
    ['a mode that needs no file', recipe('all_in_one_voice_creation', 'qwen_dialogue_tts', [['mode', 'multi_role_dialogue']]), '多人对白'],
    ['a choice that depends on the files only for its bindings', recipe('multi_reference_image_edit', 'image_edit', [['fusion_mode', 'fast_fusion']], [['primary_reference_image', { id: 0, file_name: 'a.png' }]]), '快速预览'],
    // What ran decides: a value that disagrees with it was not the one sent.
    ['a recorded value the workflow contradicts', recipe('all_in_one_image_to_video', 'ltx_image_to_video', [['mode', 'wan_14b']]), '电影感镜头'],
    ['a workflow the entry no longer chooses, with a value it offers', recipe('all_in_one_image_to_video', 'retired_video', [['mode', 'wan_14b']]), '人物细节'],
    ['a workflow the entry no longer chooses, with a value it does not offer', recipe('all_in_one_image_to_video', 'retired_video', [['mode', 'gone']]), null],
    ['an entry whose only mode has one option', recipe('all_in_one_lyrics_to_song', 'ace_music_generation', [['mode', 'lyrics_to_song']]), null],
    ['an entry without a choice', recipe('structure_control_image_generation', 'controlnet_image_generation', [['prompt', '猫']]), null],
    ['a gateway workflow', recipe('custom_flow', 'custom_flow', [['style', 'a']]), null],
  ])('%s', (_case, started, label) => {
    expect(recipeModeLabel(started)).toBe(label);
  });
});
