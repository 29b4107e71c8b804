import { describe, expect, it } from 'vitest';
import { findBuiltinWorkflow, findWorkflowCopy, workflowKeyFromSlug, workflowRoute, workflowSlugOfPath } from './lookups';

describe('catalogue lookups', () => {
  it.each([
    ['image-lip-sync', 'infinite_talk_image_lip_sync'],
    ['all-in-one-voice-creation', 'all_in_one_voice_creation'],
    ['text-to-image', 'text_to_image'],
    ['my_gateway_flow', 'my_gateway_flow'],
    ['Image-Lip-Sync', 'Image-Lip-Sync'],
  ])('workflowKeyFromSlug(%s) is %s', (slug, key) => {
    expect(workflowKeyFromSlug(slug)).toBe(key);
  });

  it.each([
    ['infinite_talk_video_lip_sync', '/workflows/video-lip-sync'],
    ['all_in_one_text_to_image', '/workflows/all-in-one-text-to-image'],
    ['custom_flow', '/workflows/custom_flow'],
    ['a/b?c#d%e', '/workflows/a%2Fb%3Fc%23d%25e'],
  ])('workflowRoute(%s) is %s', (key, route) => {
    expect(workflowRoute(key)).toBe(route);
  });

  it.each(['all_in_one_text_to_image', 'custom_flow', 'a/b', 'what?now', 'take#2', '100%', '50%2F', '草图 速写'])(
    'the path of "%s" leads back to its key',
    (key) => {
      const slug = workflowSlugOfPath(workflowRoute(key));
      expect(slug === null ? null : workflowKeyFromSlug(slug)).toBe(key);
    },
  );

  it.each([
    ['a path the address holds unencoded', '/workflows/草图', '草图'],
    ['a broken escape, taken as written', '/workflows/100%', '100%'],
    ['a trailing slash', '/workflows/custom_flow/', 'custom_flow'],
    ['another page', '/results', null],
  ])('workflowSlugOfPath reads %s', (_case, path, slug) => {
    expect(workflowSlugOfPath(path)).toBe(slug);
  });

  it('finds copies of both kinds and built-ins only by their own keys', () => {
    expect(findWorkflowCopy('humo_avatar_video')?.eyebrow).toBe('唱演片段');
    expect(findWorkflowCopy('all_in_one_lyrics_to_song')?.promise).toBe('把一段歌词快速发展成可试听的歌曲小样。');
    expect(findWorkflowCopy('unknown')).toBeUndefined();
    expect(findBuiltinWorkflow('all_in_one_motion_drive')?.factDuration).toBe('约 5~10 分钟');
    expect(findBuiltinWorkflow('motion_drive')).toBeUndefined();
    expect(findBuiltinWorkflow('constructor')).toBeUndefined();
  });
});
