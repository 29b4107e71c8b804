import { describe, expect, it } from 'vitest';
import { gatewaySummary } from '@/test/summaries';
import { buildWorkbenchSections, workbenchSectionLinks } from './sections';

const keysBySection = (gateway: Parameters<typeof buildWorkbenchSections>[0]) =>
  Object.fromEntries(buildWorkbenchSections(gateway).map((section) => [section.key, section.workflows.map((w) => w.workflow_key)]));

describe('buildWorkbenchSections', () => {
  it('with an empty gateway list shows the 14 built-ins in their four sections', () => {
    const sections = buildWorkbenchSections([]);
    expect(sections.map(({ key, title, eyebrow }) => [key, title, eyebrow])).toEqual([
      ['image', '图像灵感', '图像创作'],
      ['video', '动态视觉', '视频创作'],
      ['digital_human', '数字演绎', '角色演绎'],
      ['audio', '声音创作', '声音制作'],
    ]);
    expect(keysBySection([])).toEqual({
      image: ['all_in_one_text_to_image', 'structure_control_image_generation', 'semantic_image_edit', 'multi_reference_image_edit'],
      video: [
        'all_in_one_image_to_video',
        'all_in_one_first_last_frame_video',
        'all_in_one_motion_drive',
        'all_in_one_audio_driven_video',
        'all_in_one_video_edit',
        'all_in_one_video_sound_fx',
      ],
      digital_human: ['all_in_one_character_performance', 'all_in_one_video_lip_sync_enhance'],
      audio: ['all_in_one_voice_creation', 'all_in_one_lyrics_to_song'],
    });
    expect(sections.reduce((count, section) => count + section.workflows.length, 0)).toBe(14);
  });

  it('drops hidden and underlying gateway workflows and keeps the rest, built-in keys included', () => {
    const gateway = [
      gatewaySummary({ workflow_key: 'shown_missing_flag' }),
      gatewaySummary({ workflow_key: 'shown_null_flag', client_visible: null }),
      gatewaySummary({ workflow_key: 'hidden', client_visible: false }),
      gatewaySummary({ workflow_key: 'text_to_image', client_visible: true }),
      gatewaySummary({ workflow_key: 'all_in_one_text_to_image', sort_order: 0 }),
    ];
    const image = keysBySection(gateway).image;
    expect(image).toContain('shown_missing_flag');
    expect(image).toContain('shown_null_flag');
    expect(image).not.toContain('hidden');
    expect(image).not.toContain('text_to_image');
    expect(image?.filter((key) => key === 'all_in_one_text_to_image')).toHaveLength(2);
    expect(image?.[0]).toBe('all_in_one_text_to_image');
  });

  it('orders by sort_order, then by display name in Chinese collation, keeping input order otherwise', () => {
    const gateway = [
      gatewaySummary({ workflow_key: 'zhong', display_name: '中', sort_order: 2.5 }),
      gatewaySummary({ workflow_key: 'an', display_name: '安', sort_order: 2.5 }),
      gatewaySummary({ workflow_key: 'bai', display_name: '白', sort_order: 2.5 }),
      gatewaySummary({ workflow_key: 'twin_a', display_name: '同', sort_order: 3.5 }),
      gatewaySummary({ workflow_key: 'twin_b', display_name: '同', sort_order: 3.5 }),
    ];
    expect(keysBySection(gateway).image).toEqual([
      'all_in_one_text_to_image',
      'structure_control_image_generation',
      'an',
      'bai',
      'zhong',
      'semantic_image_edit',
      'twin_a',
      'twin_b',
      'multi_reference_image_edit',
    ]);
  });

  it.each([
    ['a digital human with an audio result is in both sections', { task_type: 'digital_human', result_kind: 'audio' }, ['digital_human', 'audio']],
    ['an image-editing type with a video result is in both', { task_type: 'image_editing', result_kind: 'video' }, ['image', 'video']],
    ['a digital human video is not a video card', { task_type: 'digital_human', result_kind: 'video' }, ['digital_human']],
    ['a text result of another type is nowhere', { task_type: 'text_generation', result_kind: 'json' }, []],
  ])('%s', (_case, overrides, expected) => {
    const sections = buildWorkbenchSections([gatewaySummary({ workflow_key: 'probe', ...overrides })]);
    const holding = sections.filter((section) => section.workflows.some((w) => w.workflow_key === 'probe')).map((s) => s.key);
    expect(holding).toEqual(expected);
  });
});

describe('workbenchSectionLinks', () => {
  it('lists the four keys with their titles', () => {
    expect(workbenchSectionLinks).toEqual([
      { key: 'image', title: '图像灵感' },
      { key: 'video', title: '动态视觉' },
      { key: 'digital_human', title: '数字演绎' },
      { key: 'audio', title: '声音创作' },
    ]);
  });
});
