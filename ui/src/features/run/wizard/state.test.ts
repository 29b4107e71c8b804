import { describe, expect, it } from 'vitest';
import { builtinEntry } from '@/test/summaries';
import { initialWizardState, uploadedAssetIds, wizardReducer, type WizardAction, type WizardState } from './state';

const start = () => initialWizardState(builtinEntry('all_in_one_video_edit').toSummary());
const run = (actions: WizardAction[], from: WizardState = start()) => actions.reduce(wizardReducer, from);

const started = (uploadId: string, path: string, slot = 'face_image'): WizardAction => ({ type: 'upload-started', slot, path, uploadId });
const succeeded = (uploadId: string, id: number, slot = 'face_image'): WizardAction => ({
  type: 'upload-succeeded',
  slot,
  uploadId,
  asset: { id, file_name: `asset-${id}.png` },
});

describe('uploads into one slot', () => {
  it('binds the later choice even when the earlier transfer ends last', () => {
    const state = run([started('u1', '/a.png'), started('u2', '/b.png'), succeeded('u2', 2), succeeded('u1', 1)]);
    expect(state.uploadedAssets.face_image).toEqual({ id: 2, file_name: 'asset-2.png' });
    expect(state.chosenPaths.face_image).toBe('/b.png');
    expect(Object.keys(state.uploads)).toEqual([]);
  });

  it('keeps the later upload running when the replaced one fails', () => {
    const state = run([started('u1', '/a.png'), started('u2', '/b.png'), { type: 'upload-failed', slot: 'face_image', uploadId: 'u1', error: 'x' }]);
    expect(state.uploads.face_image?.uploadId).toBe('u2');
    expect(state.uploadError).toBeNull();
  });

  it('keeps the earlier asset bound when a new upload fails, showing the new path and the error', () => {
    const state = run([
      started('u1', '/a.png'),
      succeeded('u1', 0),
      started('u2', '/b.png'),
      { type: 'upload-failed', slot: 'face_image', uploadId: 'u2', error: '上传失败。' },
    ]);
    expect(uploadedAssetIds(state)).toEqual({ face_image: 0 });
    expect(state.chosenPaths.face_image).toBe('/b.png');
    expect(state.uploadError).toBe('上传失败。');
  });

  it.each([
    ['a first choice leaves the slot empty again', [started('u1', '/a.png')], undefined, undefined],
    ['a later choice returns to the earlier file', [started('u1', '/a.png'), succeeded('u1', 1), started('u2', '/b.png')], '/a.png', 1],
    [
      'a choice that replaced a running one returns to what was there before both',
      [started('u1', '/a.png'), succeeded('u1', 1), started('u2', '/b.png'), started('u3', '/c.png')],
      '/a.png',
      1,
    ],
  ])('cancel: %s', (_case, actions, path, assetId) => {
    const uploadId = (actions[actions.length - 1] as { uploadId: string }).uploadId;
    const state = run([...actions, { type: 'upload-cancelled', slot: 'face_image', uploadId }]);
    expect(state.chosenPaths.face_image).toBe(path);
    expect(state.uploadedAssets.face_image?.id).toBe(assetId);
    expect(state.uploads.face_image).toBeUndefined();
    expect(state.uploadError).toBeNull();
  });

  it('ignores a cancel of an upload that is no longer current', () => {
    const before = run([started('u1', '/a.png'), started('u2', '/b.png')]);
    expect(wizardReducer(before, { type: 'upload-cancelled', slot: 'face_image', uploadId: 'u1' })).toBe(before);
  });

  it('lets slots upload side by side, each writing only its own entries', () => {
    const state = run([started('u1', '/v.mp4', 'source_video'), started('u2', '/f.png'), succeeded('u2', 2), succeeded('u1', 1, 'source_video')]);
    expect(uploadedAssetIds(state)).toEqual({ face_image: 2, source_video: 1 });
  });

  it('routes progress to the slot of its transfer and drops progress of unknown ones', () => {
    const state = run([
      started('u1', '/a.png'),
      { type: 'upload-progress', uploadId: 'u1', sentBytes: 50, totalBytes: 200, at: 1000 },
      { type: 'upload-progress', uploadId: 'other', sentBytes: 199, totalBytes: 200, at: 1000 },
    ]);
    expect(state.uploads.face_image?.progress.sentBytes).toBe(50);
  });

  it('keeps a "__proto__" slot key an ordinary entry', () => {
    const state = run([started('u1', '/a.png', '__proto__'), succeeded('u1', 7, '__proto__')]);
    expect(Object.keys(state.uploadedAssets)).toEqual(['__proto__']);
    expect(uploadedAssetIds(state).__proto__).toBe(7);
  });
});

describe('submission', () => {
  it('goes back to ready after a failure, keeping the uploads', () => {
    const state = run([started('u1', '/a.png'), succeeded('u1', 3), { type: 'submit-started' }, { type: 'submit-failed', error: '当前积分不足，请先充值后再试。' }]);
    expect(state.submitting).toBe(false);
    expect(uploadedAssetIds(state)).toEqual({ face_image: 3 });
  });

  it('stays busy after success, on step 3 without a message', () => {
    const task = { id: 't', workflow_key: 'k', status: 'queued', params_json: {}, created_at: '', updated_at: '' };
    const state = run([{ type: 'message', text: 'x' }, { type: 'submit-started' }, { type: 'submit-succeeded', task }]);
    expect(state).toMatchObject({ submitting: true, step: 3, message: null, createdTask: task });
  });
});
