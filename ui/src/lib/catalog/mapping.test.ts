import { describe, expect, it } from 'vitest';
import { builtinEntry, gatewaySummary } from '@/test/summaries';
import { builtinWorkflows } from './builtins';
import { initialFormValues } from './forms';
import { buildTaskRequest } from './mapping';
import type { FormValues, UploadedAssets } from './model';

/** The built-in's form as first shown, with the case's changes. */
function request(key: string, changes: FormValues, assets: UploadedAssets) {
  const summary = builtinEntry(key).toSummary();
  return buildTaskRequest(summary, { ...initialFormValues(summary), prompt: 'P', ...changes }, assets);
}

const all = {
  reference_image: 'A-ref',
  source_image: 'A-src',
  primary_reference_image: 'A-primary',
  secondary_reference_image: 'A-secondary',
  supporting_reference_image_1: 'A-s1',
  supporting_reference_image_2: 'A-s2',
  start_image: 'A-start',
  end_image: 'A-end',
  source_video: 'A-video',
  source_audio: 'A-audio',
  face_image: 'A-face',
  reference_audio: 'A-voice',
};

const sd = { width: '480', height: '832' };
const hd = { width: '720', height: '1280' };

describe('buildTaskRequest for built-in workflows', () => {
  it.each<[string, string, FormValues, UploadedAssets, string, Record<string, string>, Record<string, string>]>([
    // text to image: the engine picks the workflow, the aspect ratio the size
    ['text to image, default', 'all_in_one_text_to_image', {}, {}, 'text_to_image', { prompt: 'P', width: '1024', height: '1024' }, {}],
    ['text to image, flux_fast', 'all_in_one_text_to_image', { engine_mode: 'flux_fast' }, {}, 'flux2_klein_text_to_image', { prompt: 'P', width: '1024', height: '1024' }, {}],
    ['text to image, qwen_quality 16:9', 'all_in_one_text_to_image', { engine_mode: 'qwen_quality', aspect_ratio: '16:9' }, {}, 'qwen_2512_text_to_image', { prompt: 'P', width: '1344', height: '768' }, {}],
    ['text to image, qwen_standard', 'all_in_one_text_to_image', { engine_mode: 'qwen_standard', aspect_ratio: '9:16' }, {}, 'qwen_text_to_image', { prompt: 'P', width: '768', height: '1344' }, {}],
    ['text to image, z_fast', 'all_in_one_text_to_image', { engine_mode: 'z_fast' }, {}, 'z_turbo_text_to_image', { prompt: 'P', width: '1024', height: '1024' }, {}],
    ['text to image, z_standard', 'all_in_one_text_to_image', { engine_mode: 'z_standard' }, {}, 'z_image_text_to_image', { prompt: 'P', width: '1024', height: '1024' }, {}],
    ['text to image, unknown engine', 'all_in_one_text_to_image', { engine_mode: 'sdxl' }, {}, 'text_to_image', { prompt: 'P', width: '1024', height: '1024' }, {}],
    ['structure control', 'structure_control_image_generation', {}, all, 'controlnet_image_generation', { prompt: 'P' }, { reference_image: 'A-ref' }],
    // semantic edit never binds the third slot
    ['semantic edit, qwen_edit', 'semantic_image_edit', { engine_mode: 'qwen_edit' }, all, 'qwen_semantic_image_edit', { prompt: 'P' }, { source_image: 'A-src', reference_image: 'A-primary' }],
    ['semantic edit, default', 'semantic_image_edit', {}, all, 'firered_image_edit', { prompt: 'P' }, { source_image: 'A-src', reference_image: 'A-primary' }],
    ['semantic edit, unknown mode', 'semantic_image_edit', { engine_mode: 'x' }, all, 'firered_image_edit', { prompt: 'P' }, { source_image: 'A-src', reference_image: 'A-primary' }],
    ['fusion, fast with a supporting image', 'multi_reference_image_edit', { fusion_mode: 'fast_fusion' }, all, 'image_edit', { prompt: 'P' }, { source_image: 'A-primary', reference_image: 'A-s1' }],
    ['fusion, fast with only the main reference', 'multi_reference_image_edit', { fusion_mode: 'fast_fusion' }, { primary_reference_image: 'A-primary', supporting_reference_image_2: 'A-s2' }, 'image_edit', { prompt: 'P' }, { source_image: 'A-primary', reference_image: 'A-primary' }],
    ['fusion, default quality', 'multi_reference_image_edit', {}, all, 'flux2_multi_reference_image_edit', { prompt: 'P', width: '1024', height: '1024' }, { primary_reference_image: 'A-primary' }],
    // image to video: size by mode, length by mode and duration
    ['image to video, ltx long', 'all_in_one_image_to_video', { mode: 'ltx', duration_preset: 'long', resolution_preset: 'landscape_sd' }, all, 'ltx_image_to_video', { prompt: 'P', width: '832', height: '480', length: '9' }, { source_image: 'A-src' }],
    ['image to video, ltx short, empty preset', 'all_in_one_image_to_video', { mode: 'ltx', resolution_preset: '' }, all, 'ltx_image_to_video', { prompt: 'P', ...hd, length: '5' }, { source_image: 'A-src' }],
    ['image to video, wan_14b short', 'all_in_one_image_to_video', { mode: 'wan_14b' }, all, 'wan_image_to_video_14b', { prompt: 'P', ...sd, length: '81' }, { source_image: 'A-src' }],
    ['image to video, default long', 'all_in_one_image_to_video', { duration_preset: 'long', resolution_preset: 'bogus' }, all, 'image_to_video', { prompt: 'P', ...sd, length: '129' }, { source_image: 'A-src' }],
    ['first/last frame, ltx', 'all_in_one_first_last_frame_video', { mode: 'ltx', resolution_preset: '' }, all, 'ltx_first_last_frame_video', { prompt: 'P', ...hd, length: '5' }, { start_image: 'A-start', end_image: 'A-end' }],
    ['first/last frame, default long', 'all_in_one_first_last_frame_video', { duration_preset: 'long' }, all, 'wan_first_last_frame_video', { prompt: 'P', ...sd, length: '129' }, { start_image: 'A-start', end_image: 'A-end' }],
    ['motion, steady_dancer', 'all_in_one_motion_drive', { mode: 'steady_dancer', negative_prompt: 'N' }, all, 'steady_dancer_motion_drive', { prompt: 'P', negative_prompt: 'N' }, { source_image: 'A-src', source_video: 'A-video' }],
    ['motion, scail', 'all_in_one_motion_drive', { mode: 'scail', negative_prompt: 'N', resolution_preset: 'portrait_hd' }, all, 'scail_pose_control', { prompt: 'P', negative_prompt: 'N', ...hd }, { source_image: 'A-src', source_video: 'A-video' }],
    ['motion, default', 'all_in_one_motion_drive', { negative_prompt: 'N' }, all, 'motion_drive', { prompt: 'P', ...sd }, { source_image: 'A-src', source_video: 'A-video' }],
    ['audio video, compact clip', 'all_in_one_audio_driven_video', { duration_mode: 'compact_clip', negative_prompt: 'N' }, all, 'ltx_custom_audio_video', { prompt: 'P', negative_prompt: 'N', length: '5' }, { source_image: 'A-src', source_audio: 'A-audio' }],
    ['audio video, default length', 'all_in_one_audio_driven_video', { negative_prompt: 'N' }, all, 'ltx_custom_audio_video', { prompt: 'P', negative_prompt: 'N' }, { source_image: 'A-src', source_audio: 'A-audio' }],
    ['performance, image_lip_sync', 'all_in_one_character_performance', { mode: 'image_lip_sync', duration_mode: 'compact_clip' }, all, 'infinite_talk_image_lip_sync', { prompt: 'P', ...hd }, { source_image: 'A-src', source_audio: 'A-audio' }],
    ['performance, singing', 'all_in_one_character_performance', { mode: 'singing_performance', resolution_preset: 'x' }, all, 'humo_avatar_video', { prompt: 'P', ...hd }, { source_image: 'A-src', source_audio: 'A-audio' }],
    ['performance, default compact', 'all_in_one_character_performance', { duration_mode: 'compact_clip', resolution_preset: 'portrait_sd' }, all, 'ltx_audio_driven_video', { prompt: 'P', ...sd, length: '5' }, { source_image: 'A-src', source_audio: 'A-audio' }],
    ['performance, default length', 'all_in_one_character_performance', {}, all, 'ltx_audio_driven_video', { prompt: 'P', ...hd }, { source_image: 'A-src', source_audio: 'A-audio' }],
    ['lip-sync enhancement', 'all_in_one_video_lip_sync_enhance', { negative_prompt: 'N', resolution_preset: '' }, all, 'infinite_talk_video_lip_sync', { prompt: 'P', negative_prompt: 'N', ...sd }, { source_video: 'A-video', reference_image: 'A-ref' }],
    ['video edit, video_edit', 'all_in_one_video_edit', { mode: 'video_edit', negative_prompt: 'N' }, all, 'wan_video_edit', { prompt: 'P', negative_prompt: 'N', ...sd }, { source_video: 'A-video', reference_image: 'A-ref' }],
    ['video edit, animation after a face upload', 'all_in_one_video_edit', { mode: 'animation', negative_prompt: 'N' }, all, 'one_to_all_animation', { prompt: 'P', negative_prompt: 'N', ...sd }, { source_video: 'A-video' }],
    ['video edit, default face swap', 'all_in_one_video_edit', { negative_prompt: 'N' }, all, 'video_face_swap', { prompt: 'P', ...sd }, { source_video: 'A-video', face_image: 'A-face' }],
    ['sound effects', 'all_in_one_video_sound_fx', {}, all, 'video_sound_fx', { prompt: 'P' }, { source_video: 'A-video' }],
    ['voice, expressive clone', 'all_in_one_voice_creation', { mode: 'expressive_clone', script: 'S', language_mode: 'en' }, all, 'qwen_voice_clone_tts', { script: 'S', language: 'English' }, { reference_audio: 'A-voice' }],
    ['voice, dialogue sends whatever was uploaded', 'all_in_one_voice_creation', { mode: 'multi_role_dialogue', script: 'S', language_mode: 'zh' }, { reference_audio: 'A-voice' }, 'qwen_dialogue_tts', { script: 'S', language: 'Chinese' }, { reference_audio: 'A-voice' }],
    ['voice, default fast clone', 'all_in_one_voice_creation', { script: 'S', language_mode: 'en' }, all, 'voice_clone_tts', { script: 'S' }, { reference_audio: 'A-voice' }],
    ['song, defaults', 'all_in_one_lyrics_to_song', { lyrics: 'L' }, {}, 'ace_music_generation', { lyrics: 'L', tags: 'happy,piano,pop', duration: '120', bpm: '120', language: 'zh' }, {}],
    ['song, chosen presets', 'all_in_one_lyrics_to_song', { lyrics: 'L', tags: '', song_length_preset: 'short', tempo_preset: 'fast', language_mode: 'en' }, {}, 'ace_music_generation', { lyrics: 'L', tags: '', duration: '60', bpm: '150', language: 'en' }, {}],
  ])('%s', (_case, key, changes, assets, workflowKey, params, bindings) => {
    const built = request(key, changes, assets);
    expect(built).toEqual({ workflow_key: workflowKey, params, asset_bindings: bindings });
    expect(Object.keys(built.params)).toEqual(Object.keys(params));
    expect(Object.keys(built)).toEqual(['workflow_key', 'params', 'asset_bindings']);
  });

  it('never sends the built-in key, and every plan survives an empty form and no uploads', () => {
    for (const [key, builtin] of builtinWorkflows) {
      const plan = builtin.resolveSubmit({}, {});
      expect(builtin.underlyingWorkflowKeys).toContain(plan.workflowKey);
      expect(plan.workflowKey).not.toBe(key);
      expect(Object.values(plan.params).every((value) => typeof value === 'string')).toBe(true);
      expect(plan.assetBindings ?? {}).toEqual({});
    }
  });

  it('sends text values that the form lacks as empty strings', () => {
    const plan = builtinEntry('all_in_one_lyrics_to_song').resolveSubmit({}, {});
    expect(plan.params).toMatchObject({ lyrics: '', tags: '' });
    const motion = builtinEntry('all_in_one_motion_drive').resolveSubmit({ mode: 'scail' }, {});
    expect(motion.params).toMatchObject({ prompt: '', negative_prompt: '' });
  });

  it('passes values on untrimmed', () => {
    expect(request('all_in_one_video_sound_fx', { prompt: '  风声  ' }, {}).params.prompt).toBe('  风声  ');
  });
});

describe('buildTaskRequest for gateway workflows', () => {
  it('sends every form value, hidden ones included, and binds every upload under its slot key', () => {
    const summary = gatewaySummary({ workflow_key: 'custom_flow' });
    const values = { prompt: 'P', hidden_when_off: 'kept', steps: '30' };
    expect(buildTaskRequest(summary, values, { clip: 'A1', empty: '' })).toEqual({
      workflow_key: 'custom_flow',
      params: { prompt: 'P', hidden_when_off: 'kept', steps: '30' },
      asset_bindings: { clip: 'A1' },
    });
  });

  it('keeps a field or slot named "__proto__" and an asset id 0', () => {
    const summary = gatewaySummary({
      workflow_key: 'custom_flow',
      param_schema: [{ key: '__proto__', label: 'x', control: 'input', required: false, placeholder: '', default: 'v' }],
    });
    const values = initialFormValues(summary);
    const assets: UploadedAssets = JSON.parse('{"__proto__":7,"zero":0,"blank":""}');
    const built = buildTaskRequest(summary, values, assets);
    expect(JSON.stringify(built)).toBe('{"workflow_key":"custom_flow","params":{"__proto__":"v"},"asset_bindings":{"__proto__":7,"zero":0}}');
  });
});

describe('asset id 0 is an asset like any other', () => {
  it.each<[string, string, FormValues, UploadedAssets, Record<string, number>]>([
    ['a built-in that binds by name', 'structure_control_image_generation', {}, { reference_image: 0 }, { reference_image: 0 }],
    ['the supporting image chosen by its presence', 'multi_reference_image_edit', { fusion_mode: 'fast_fusion' }, { primary_reference_image: 5, supporting_reference_image_1: 0 }, { source_image: 5, reference_image: 0 }],
    ['a built-in whose plan binds nothing', 'all_in_one_voice_creation', { mode: 'multi_role_dialogue' }, { reference_audio: 0 }, { reference_audio: 0 }],
  ])('%s', (_case, key, changes, assets, bindings) => {
    expect(request(key, changes, assets).asset_bindings).toEqual(bindings);
  });
});
