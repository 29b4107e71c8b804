import { describe, expect, it } from 'vitest';
import { dictionary } from '@/lib/dictionary';
import { builtinEntry } from '@/test/summaries';
import type { TaskRecipe } from '../recipes/taskRecipes';
import { restoredWizardState } from './restore';
import { uploadedAssetIds } from './state';

const videoEdit = builtinEntry('all_in_one_video_edit').toSummary();

const recipe = (values: [string, string][], assets: [string, number | string][]): TaskRecipe => ({
  taskId: 't1',
  entryKey: 'all_in_one_video_edit',
  workflowKey: 'video_edit',
  values: dictionary(values),
  assets: dictionary(assets.map(([slot, id]) => [slot, { id, file_name: `${slot}.bin` }] as const)),
  savedAt: 1,
});

const complete: [string, string][] = [
  ['mode', 'video_edit'],
  ['prompt', '  换成雨夜  '],
  ['resolution_preset', 'landscape_hd'],
  ['negative_prompt', ''],
];

describe('opening the wizard to start a task again', () => {
  it('restores mode, values and every bound asset, hidden slots included, on the confirmation step', () => {
    const state = restoredWizardState(videoEdit, recipe(complete, [['source_video', 'v1'], ['reference_image', 0], ['face_image', 9]]));
    expect(state.step).toBe(3);
    expect(state.message).toBeNull();
    expect({ ...state.values }).toEqual({ mode: 'video_edit', prompt: '  换成雨夜  ', resolution_preset: 'landscape_hd', negative_prompt: '' });
    expect({ ...uploadedAssetIds(state) }).toEqual({ source_video: 'v1', reference_image: 0, face_image: 9 });
    expect(state.chosenPaths.reference_image).toBe('reference_image.bin');
    expect(Object.getPrototypeOf(state.values)).toBeNull();
    expect(Object.getPrototypeOf(state.uploadedAssets)).toBeNull();
  });

  it('takes defaults for fields and options the entry no longer has, and drops assets of slots it no longer has', () => {
    const state = restoredWizardState(
      videoEdit,
      recipe(
        [['mode', 'hologram'], ['prompt', '猫'], ['resolution_preset', 'ultra_8k'], ['retired_field', 'x']],
        [['source_video', 1], ['face_image', 2], ['retired_slot', 3]],
      ),
    );
    expect(state.values.mode).toBe('face_swap');
    expect(state.values.resolution_preset).toBe('portrait_sd');
    expect(state.values.negative_prompt).toBe(videoEdit.param_schema.find(({ key }) => key === 'negative_prompt')?.default);
    expect(Object.keys(state.values)).not.toContain('retired_field');
    expect(Object.keys(state.uploadedAssets).sort()).toEqual(['face_image', 'source_video']);
    expect(state.step).toBe(3);
  });

  it.each<[string, [string, string][], [string, number][], number, string]>([
    ['a required file the mode needs is missing', complete, [['source_video', 1], ['face_image', 2]], 1, '请先添加 参考图片。'],
    ['a required field is blank', [['mode', 'face_swap'], ['prompt', '   ']], [['source_video', 1], ['face_image', 2]], 2, '请填写 改造描述。'],
  ])('opens on the first step whose check fails when %s', (_case, values, assets, step, message) => {
    const state = restoredWizardState(videoEdit, recipe(values, assets));
    expect(state.step).toBe(step);
    expect(state.message).toBe(message);
  });
});
