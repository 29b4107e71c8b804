import { describe, expect, it } from 'vitest';
import { builtinWorkflows } from './builtins';
import { underlyingCopies } from './contents';
import { underlyingKeySet, workflowCopies } from './copies';
import { audioAccept, imageAccept, videoAccept } from './presets';

const builtins = [...builtinWorkflows.values()];
const summaries = builtins.map((builtin) => builtin.toSummary());

describe('built-in catalogue', () => {
  it('holds the 14 entries in catalogue order', () => {
    expect([...builtinWorkflows.keys()]).toEqual([
      'all_in_one_text_to_image',
      'structure_control_image_generation',
      'semantic_image_edit',
      'multi_reference_image_edit',
      'all_in_one_image_to_video',
      'all_in_one_first_last_frame_video',
      'all_in_one_motion_drive',
      'all_in_one_audio_driven_video',
      'all_in_one_character_performance',
      'all_in_one_video_lip_sync_enhance',
      'all_in_one_video_edit',
      'all_in_one_video_sound_fx',
      'all_in_one_voice_creation',
      'all_in_one_lyrics_to_song',
    ]);
  });

  it('makes summaries titled by the entry, unpriced and visible', () => {
    for (const [index, summary] of summaries.entries()) {
      const builtin = builtins[index];
      expect(summary.display_name).toBe(summary.entry_title);
      expect(summary.complexity_label).toBe(builtin?.complexityLabel);
      expect(summary.credit_cost).toBe(0);
      expect(summary.client_visible).toBe(true);
      expect(summary.description).not.toBe('');
    }
  });

  it('lists as required params the required fields without a visibility rule', () => {
    const byKey = Object.fromEntries(summaries.map((summary) => [summary.workflow_key, summary.required_params]));
    expect(byKey.all_in_one_text_to_image).toEqual(['prompt', 'aspect_ratio', 'engine_mode']);
    expect(byKey.all_in_one_motion_drive).toEqual(['mode', 'prompt']);
    expect(byKey.all_in_one_voice_creation).toEqual(['mode', 'script']);
    expect(byKey.all_in_one_lyrics_to_song).toEqual(['mode', 'lyrics', 'song_length_preset', 'tempo_preset', 'language_mode']);
  });

  it('gives every slot the accept list of its kind', () => {
    const lists: Record<string, readonly string[]> = { image: imageAccept, video: videoAccept, audio: audioAccept };
    const slots = summaries.flatMap((summary) => Object.values(summary.asset_slots));
    expect(slots.length).toBeGreaterThan(0);
    for (const slot of slots) expect(slot.accept).toEqual(lists[slot.kind]);
  });

  it('has no asset slots in text to image and lyrics to song only', () => {
    const withoutSlots = summaries.filter((summary) => Object.keys(summary.asset_slots).length === 0);
    expect(withoutSlots.map((summary) => summary.workflow_key)).toEqual(['all_in_one_text_to_image', 'all_in_one_lyrics_to_song']);
  });

  it('gives every select a default among its options and every text control none', () => {
    for (const field of summaries.flatMap((summary) => summary.param_schema)) {
      if (field.control === 'select') {
        expect(field.options?.map((option) => option.value)).toContain(field.default);
        expect(field.placeholder).toBe('');
      } else {
        expect(field.options).toBeUndefined();
        expect(field.placeholder).not.toBe('');
      }
    }
  });

  it('keeps the exact texts, full-width punctuation and "~" included', () => {
    const textToImage = builtinWorkflows.get('all_in_one_text_to_image');
    expect(textToImage?.factDuration).toBe('约 1~5 分钟');
    expect(textToImage?.toSummary().param_schema[0]?.placeholder).toBe(
      '例如：夜色中的未来都市高楼天台，一位穿银色风衣的女主角，电影级打光，画面干净锐利。',
    );
    expect(builtinWorkflows.get('all_in_one_video_edit')?.toSummary().asset_slots.source_video?.label).toBe('源 / 目标视频');
  });
});

describe('copies', () => {
  it('hold the 32 underlying copies, then one per built-in in catalogue order', () => {
    const keys = [...workflowCopies.keys()];
    expect(keys).toHaveLength(46);
    expect(keys.slice(0, 32)).toEqual(underlyingCopies.map((copy) => copy.workflow_key));
    expect(keys.slice(32)).toEqual([...builtinWorkflows.keys()]);
    expect(workflowCopies.get('semantic_image_edit')).toEqual({
      workflow_key: 'semantic_image_edit',
      slug: 'semantic-image-edit',
      eyebrow: '局部编辑',
      promise: '保留主体内容，精确修改局部细节。',
      summary: '适合替换服饰、调整配色、修改元素或重绘局部细节，不需要整张重做。',
    });
  });

  it('name exactly the underlying keys of the built-ins', () => {
    expect(underlyingKeySet.size).toBe(32);
    expect(new Set(underlyingCopies.map((copy) => copy.workflow_key))).toEqual(underlyingKeySet);
  });

  it('use the key with hyphens as slug, except the two lip-sync workflows', () => {
    const exceptions: Record<string, string> = {
      infinite_talk_image_lip_sync: 'image-lip-sync',
      infinite_talk_video_lip_sync: 'video-lip-sync',
    };
    for (const copy of workflowCopies.values()) {
      expect(copy.slug).toBe(exceptions[copy.workflow_key] ?? copy.workflow_key.replaceAll('_', '-'));
    }
  });
});
