import { describe, expect, it } from 'vitest';
import { dictionary } from '@/lib/dictionary';
import { initialFormValues, type FormValues } from '@/lib/catalog';
import type { AssetRecord } from '@/lib/gateway';
import { builtinEntry, gatewaySummary, imageSlot } from '@/test/summaries';
import { acceptProblem, currentPriceText, fileNameOf, nextStepProblem, stepFields, visibleSlots } from './rules';
import { resolveRunWorkflow } from './resolveWorkflow';

const voice = builtinEntry('all_in_one_voice_creation').toSummary();
const videoEdit = builtinEntry('all_in_one_video_edit').toSummary();
const textToImage = builtinEntry('all_in_one_text_to_image').toSummary();

const valuesOf = (summary: typeof voice, changes: Record<string, string> = {}): FormValues =>
  dictionary([...Object.entries(initialFormValues(summary)), ...Object.entries(changes)]);

const assets = (...slots: string[]) => dictionary(slots.map((slot, index): [string, AssetRecord] => [slot, { id: index, file_name: `${slot}.png` }]));
const noUploads = { uploadedAssets: dictionary<AssetRecord>(), uploading: new Set<string>() };

describe('visibility of slots and fields', () => {
  it.each([
    ['voice creation, default mode', voice, {}, ['reference_audio']],
    ['voice creation, dialogue', voice, { mode: 'multi_role_dialogue' }, []],
    ['video edit, face swap', videoEdit, {}, ['source_video', 'face_image']],
    ['video edit, repaint', videoEdit, { mode: 'video_edit' }, ['source_video', 'reference_image']],
    ['video edit, animation', videoEdit, { mode: 'animation' }, ['source_video']],
  ])('%s', (_case, summary, changes, expected) => {
    expect(visibleSlots(summary, valuesOf(summary, changes)).map(({ key }) => key)).toEqual(expected);
  });

  it('places step-1 fields beside the slots and hides fields whose rule fails', () => {
    const motion = builtinEntry('all_in_one_motion_drive').toSummary();
    expect(stepFields(motion, valuesOf(motion), 1).map((field) => field.key)).toEqual(['mode']);
    const wan = stepFields(motion, valuesOf(motion), 2).map((field) => field.key);
    const scail = stepFields(motion, valuesOf(motion, { mode: 'scail' }), 2).map((field) => field.key);
    expect(wan).not.toContain('negative_prompt');
    expect(scail).toContain('negative_prompt');
  });
});

describe('price of the current choice', () => {
  const listed = [
    gatewaySummary({ workflow_key: 'text_to_image', credit_cost: 4 }),
    gatewaySummary({ workflow_key: 'qwen_2512_text_to_image', credit_cost: 9 }),
  ];

  it.each([
    ['the default engine uses its gateway workflow', {}, listed, '4 积分'],
    ['another engine follows the choice', { engine_mode: 'qwen_quality' }, listed, '9 积分'],
    ['an engine the gateway does not list falls back to the range', { engine_mode: 'z_fast' }, listed, '4-9 积分'],
    ['with nothing listed the estimate of the entry itself', { engine_mode: 'z_fast' }, [], '1 积分'],
  ])('%s', (_case, changes, gateway, expected) => {
    expect(currentPriceText(textToImage, valuesOf(textToImage, changes), gateway)).toBe(expected);
  });

  it('prices a gateway workflow by its own summary', () => {
    const own = gatewaySummary({ workflow_key: 'g', credit_cost: 30 });
    expect(currentPriceText(own, dictionary(), [own])).toBe('30 积分');
  });
});

describe('files a slot takes', () => {
  const slot = { ...imageSlot, accept: ['.png', '.jpg', '.jpeg', '.webp'] };
  it.each([
    ['/home/me/a.png', null],
    ['/home/me/A.PNG', null],
    ['C:\\pictures\\b.Jpeg', null],
    ['/home/me/clip.mp4', '请上传 .png / .jpg / .jpeg / .webp 格式的文件。'],
    ['/home/me/png', '请上传 .png / .jpg / .jpeg / .webp 格式的文件。'],
  ])('%s', (path, expected) => {
    expect(acceptProblem(slot, path)).toBe(expected);
  });

  it('takes anything when the list is empty', () => {
    expect(acceptProblem({ ...slot, accept: [] }, '/tmp/whatever.bin')).toBeNull();
  });

  it.each([
    ['/home/me/a.png', 'a.png'],
    ['C:\\Users\\me\\b.jpg', 'b.jpg'],
    ['plain.wav', 'plain.wav'],
  ])('shows %s as %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe('Next', () => {
  it.each([
    ['voice creation without a voice', voice, {}, noUploads, '请先添加 声音参考。'],
    ['voice dialogue needs no file', voice, { mode: 'multi_role_dialogue' }, noUploads, null],
    [
      'video repaint wants the reference image even with a face image uploaded',
      videoEdit,
      { mode: 'video_edit' },
      { ...noUploads, uploadedAssets: assets('source_video', 'face_image') },
      '请先添加 参考图片。',
    ],
    [
      'a slot still uploading counts as missing, even over an earlier upload',
      videoEdit,
      {},
      { uploadedAssets: assets('source_video', 'face_image'), uploading: new Set(['face_image']) },
      '请先添加 人脸图片。',
    ],
    ['slots in their order', videoEdit, {}, noUploads, '请先添加 源 / 目标视频。'],
    ['all files there', videoEdit, {}, { ...noUploads, uploadedAssets: assets('source_video', 'face_image') }, null],
  ])('step 1: %s', (_case, summary, changes, uploads, expected) => {
    expect(nextStepProblem(summary, 1, { values: valuesOf(summary, changes), ...uploads })).toBe(expected);
  });

  it('checks the step-1 fields after the slots', () => {
    const summary = gatewaySummary({
      workflow_key: 'g',
      param_schema: [{ key: 'mode', label: '模式', control: 'input', required: true, placeholder: '', step: 1 }],
    });
    expect(nextStepProblem(summary, 1, { values: dictionary([['mode', '  ']]), ...noUploads })).toBe('请填写 模式。');
  });

  it.each([
    ['a prompt of blanks', { prompt: ' \n\t ' }, '请填写 提示词。'],
    ['a prompt with text', { prompt: '  城市夜景  ' }, null],
  ])('step 2: %s', (_case, changes, expected) => {
    expect(nextStepProblem(textToImage, 2, { values: valuesOf(textToImage, changes), ...noUploads })).toBe(expected);
  });

  it('ignores a required field while its rule hides it', () => {
    const summary = gatewaySummary({
      workflow_key: 'g',
      param_schema: [
        { key: 'mode', label: '模式', control: 'input', required: true, placeholder: '', default: 'a' },
        { key: 'extra', label: '附加', control: 'input', required: true, placeholder: '', visible_when: { mode: ['b'] } },
      ],
    });
    expect(nextStepProblem(summary, 2, { values: valuesOf(summary), ...noUploads })).toBeNull();
    expect(nextStepProblem(summary, 2, { values: valuesOf(summary, { mode: 'b' }), ...noUploads })).toBe('请填写 附加。');
  });
});

describe('the workflow a path opens', () => {
  const listedUnderlying = gatewaySummary({ workflow_key: 'text_to_image', entry_title: '网关文生图' });

  it.each([
    ['a built-in slug', 'all-in-one-video-edit', [], 'all_in_one_video_edit'],
    ['an underlying slug the gateway lists', 'text-to-image', [listedUnderlying], 'text_to_image'],
    ['an underlying slug the gateway does not list', 'text-to-image', [], null],
    ['a hidden gateway workflow under its raw key', 'secret', [gatewaySummary({ workflow_key: 'secret', client_visible: false })], 'secret'],
    ['an unknown slug', 'nothing-here', [], null],
    ['no slug', null, [], null],
  ])('%s', (_case, slug, gateway, expected) => {
    expect(resolveRunWorkflow(slug, gateway)?.workflow_key ?? null).toBe(expected);
  });

  it('prefers the gateway summary of a built-in key', () => {
    const own = gatewaySummary({ workflow_key: 'all_in_one_video_edit', entry_title: '网关版' });
    expect(resolveRunWorkflow('all-in-one-video-edit', [own])?.entry_title).toBe('网关版');
  });
});
