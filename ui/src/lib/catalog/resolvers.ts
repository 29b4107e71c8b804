import { aspectRatioSize, resolutionSize, songBpm, songDurationSeconds, songLanguageCode, speechLanguageName } from './forms';
import { dictionary, lookup, type Dictionary } from '@/lib/dictionary';
import type { Identifier } from '@/lib/gateway';
import { isAssetId, type FormValues, type SubmitPlan, type UploadedAssets } from './model';

type Resolver = (values: FormValues, assets: UploadedAssets) => SubmitPlan;

const text = (values: FormValues, key: string): string => lookup(values, key) ?? '';

const hasUpload = (assets: UploadedAssets, slot: string): boolean => isAssetId(lookup(assets, slot));

// Binding name to slot key; slots without an upload are left out so a price lookup before any
// upload still gets a plan.
function bind(assets: UploadedAssets, bindings: Record<string, string>): Dictionary<Identifier> {
  return dictionary(
    Object.entries(bindings).flatMap(([name, slot]) => {
      const id = lookup(assets, slot);
      return isAssetId(id) ? [[name, id] as const] : [];
    }),
  );
}

// Image to video and first/last frame: the gateway counts frames, and the ltx models run at a
// different frame rate from the others.
function clipLength(values: FormValues, ltx: boolean): string {
  if (text(values, 'duration_preset') === 'long') return ltx ? '9' : '129';
  return ltx ? '5' : '81';
}

const compactClip = (values: FormValues): Record<string, string> => (text(values, 'duration_mode') === 'compact_clip' ? { length: '5' } : {});

const textToImageKeys: Readonly<Record<string, string>> = {
  flux_quality: 'text_to_image',
  flux_fast: 'flux2_klein_text_to_image',
  qwen_quality: 'qwen_2512_text_to_image',
  qwen_standard: 'qwen_text_to_image',
  z_fast: 'z_turbo_text_to_image',
  z_standard: 'z_image_text_to_image',
};

export const builtinResolvers: Readonly<Record<string, Resolver>> = {
  all_in_one_text_to_image: (values): SubmitPlan => {
    const mode = text(values, 'engine_mode');
    const { width, height } = aspectRatioSize(values);
    return {
      workflowKey: lookup(textToImageKeys, mode) ?? 'text_to_image',
      params: { prompt: text(values, 'prompt'), width, height },
    };
  },

  structure_control_image_generation: (values, assets): SubmitPlan => ({
    workflowKey: 'controlnet_image_generation',
    params: { prompt: text(values, 'prompt') },
    assetBindings: bind(assets, { reference_image: 'reference_image' }),
  }),

  semantic_image_edit: (values, assets): SubmitPlan => ({
    workflowKey: text(values, 'engine_mode') === 'qwen_edit' ? 'qwen_semantic_image_edit' : 'firered_image_edit',
    params: { prompt: text(values, 'prompt') },
    assetBindings: bind(assets, { source_image: 'source_image', reference_image: 'primary_reference_image' }),
  }),

  multi_reference_image_edit: (values, assets): SubmitPlan => {
    if (text(values, 'fusion_mode') === 'fast_fusion') {
      const reference = hasUpload(assets, 'supporting_reference_image_1')
        ? 'supporting_reference_image_1'
        : 'primary_reference_image';
      return {
        workflowKey: 'image_edit',
        params: { prompt: text(values, 'prompt') },
        assetBindings: bind(assets, { source_image: 'primary_reference_image', reference_image: reference }),
      };
    }
    return {
      workflowKey: 'flux2_multi_reference_image_edit',
      params: { prompt: text(values, 'prompt'), width: '1024', height: '1024' },
      assetBindings: bind(assets, { primary_reference_image: 'primary_reference_image' }),
    };
  },

  all_in_one_image_to_video: (values, assets): SubmitPlan => {
    const mode = text(values, 'mode');
    const ltx = mode === 'ltx';
    return {
      workflowKey: ltx ? 'ltx_image_to_video' : mode === 'wan_14b' ? 'wan_image_to_video_14b' : 'image_to_video',
      params: {
        prompt: text(values, 'prompt'),
        ...resolutionSize(values, ltx ? 'portrait_hd' : 'portrait_sd'),
        length: clipLength(values, ltx),
      },
      assetBindings: bind(assets, { source_image: 'source_image' }),
    };
  },

  all_in_one_first_last_frame_video: (values, assets): SubmitPlan => {
    const ltx = text(values, 'mode') === 'ltx';
    return {
      workflowKey: ltx ? 'ltx_first_last_frame_video' : 'wan_first_last_frame_video',
      params: {
        prompt: text(values, 'prompt'),
        ...resolutionSize(values, ltx ? 'portrait_hd' : 'portrait_sd'),
        length: clipLength(values, ltx),
      },
      assetBindings: bind(assets, { start_image: 'start_image', end_image: 'end_image' }),
    };
  },

  all_in_one_motion_drive: (values, assets): SubmitPlan => {
    const assetBindings = bind(assets, { source_image: 'source_image', source_video: 'source_video' });
    const prompt = text(values, 'prompt');
    switch (text(values, 'mode')) {
      case 'steady_dancer':
        return {
          workflowKey: 'steady_dancer_motion_drive',
          params: { prompt, negative_prompt: text(values, 'negative_prompt') },
          assetBindings,
        };
      case 'scail':
        return {
          workflowKey: 'scail_pose_control',
          params: { prompt, negative_prompt: text(values, 'negative_prompt'), ...resolutionSize(values, 'portrait_sd') },
          assetBindings,
        };
      default:
        return { workflowKey: 'motion_drive', params: { prompt, ...resolutionSize(values, 'portrait_sd') }, assetBindings };
    }
  },

  all_in_one_audio_driven_video: (values, assets): SubmitPlan => ({
    workflowKey: 'ltx_custom_audio_video',
    params: { prompt: text(values, 'prompt'), negative_prompt: text(values, 'negative_prompt'), ...compactClip(values) },
    assetBindings: bind(assets, { source_image: 'source_image', source_audio: 'source_audio' }),
  }),

  all_in_one_character_performance: (values, assets): SubmitPlan => {
    const assetBindings = bind(assets, { source_image: 'source_image', source_audio: 'source_audio' });
    const params = { prompt: text(values, 'prompt'), ...resolutionSize(values, 'portrait_hd') };
    switch (text(values, 'mode')) {
      case 'image_lip_sync':
        return { workflowKey: 'infinite_talk_image_lip_sync', params, assetBindings };
      case 'singing_performance':
        return { workflowKey: 'humo_avatar_video', params, assetBindings };
      default:
        return { workflowKey: 'ltx_audio_driven_video', params: { ...params, ...compactClip(values) }, assetBindings };
    }
  },

  all_in_one_video_lip_sync_enhance: (values, assets): SubmitPlan => ({
    workflowKey: 'infinite_talk_video_lip_sync',
    params: {
      prompt: text(values, 'prompt'),
      negative_prompt: text(values, 'negative_prompt'),
      ...resolutionSize(values, 'portrait_sd'),
    },
    assetBindings: bind(assets, { source_video: 'source_video', reference_image: 'reference_image' }),
  }),

  all_in_one_video_edit: (values, assets): SubmitPlan => {
    const prompt = text(values, 'prompt');
    const mode = text(values, 'mode');
    if (mode === 'video_edit' || mode === 'animation') {
      return {
        workflowKey: mode === 'video_edit' ? 'wan_video_edit' : 'one_to_all_animation',
        params: { prompt, negative_prompt: text(values, 'negative_prompt'), ...resolutionSize(values, 'portrait_sd') },
        assetBindings: bind(
          assets,
          mode === 'video_edit'
            ? { source_video: 'source_video', reference_image: 'reference_image' }
            : { source_video: 'source_video' },
        ),
      };
    }
    return {
      workflowKey: 'video_face_swap',
      params: { prompt, ...resolutionSize(values, 'portrait_sd') },
      assetBindings: bind(assets, { source_video: 'source_video', face_image: 'face_image' }),
    };
  },

  all_in_one_video_sound_fx: (values, assets): SubmitPlan => ({
    workflowKey: 'video_sound_fx',
    params: { prompt: text(values, 'prompt') },
    assetBindings: bind(assets, { source_video: 'source_video' }),
  }),

  all_in_one_voice_creation: (values, assets): SubmitPlan => {
    const script = text(values, 'script');
    const language = speechLanguageName(text(values, 'language_mode'));
    switch (text(values, 'mode')) {
      case 'expressive_clone':
        return {
          workflowKey: 'qwen_voice_clone_tts',
          params: { script, language },
          assetBindings: bind(assets, { reference_audio: 'reference_audio' }),
        };
      case 'multi_role_dialogue':
        return { workflowKey: 'qwen_dialogue_tts', params: { script, language } };
      default:
        return {
          workflowKey: 'voice_clone_tts',
          params: { script },
          assetBindings: bind(assets, { reference_audio: 'reference_audio' }),
        };
    }
  },

  all_in_one_lyrics_to_song: (values): SubmitPlan => ({
    workflowKey: 'ace_music_generation',
    params: {
      lyrics: text(values, 'lyrics'),
      tags: text(values, 'tags'),
      duration: songDurationSeconds(text(values, 'song_length_preset')),
      bpm: songBpm(text(values, 'tempo_preset')),
      language: songLanguageCode(text(values, 'language_mode')),
    },
  }),
};
