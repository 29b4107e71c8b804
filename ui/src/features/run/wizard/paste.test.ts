import { afterEach, describe, expect, it } from 'vitest';
import { dictionary } from '@/lib/dictionary';
import { builtinEntry } from '@/test/summaries';
import { carriesFiles, isEditableTarget, pasteTarget, slotsFullText, type PasteContext } from './paste';
import { visibleSlots } from './rules';

const firstLast = builtinEntry('all_in_one_first_last_frame_video').toSummary();
const videoEdit = builtinEntry('all_in_one_video_edit').toSummary();
const slots = visibleSlots(firstLast, dictionary());
const [startSlot, endSlot] = slots.map(({ key }) => key);
const mixed = visibleSlots(videoEdit, dictionary([['mode', 'face_swap']]));

const context = (overrides: Partial<PasteContext> = {}): PasteContext => ({
  focused: null,
  slots,
  uploadedAssets: dictionary(),
  uploading: new Set(),
  ...overrides,
});
const uploaded = (...keys: (string | undefined)[]) => dictionary(keys.map((key) => [String(key), { id: 1, file_name: 'x' }] as const));
const imageRefusal = '请上传 .png / .jpg / .jpeg / .webp 格式的文件。';

describe('the slot a pasted file goes to', () => {
  it.each<[string, PasteContext, string, ReturnType<typeof pasteTarget>]>([
    ['the first empty slot', context(), '/tmp/clip.png', { slotKey: String(startSlot) }],
    ['the next one once the first is filled', context({ uploadedAssets: uploaded(startSlot) }), '/a.PNG', { slotKey: String(endSlot) }],
    ['past a slot whose upload still runs', context({ uploading: new Set([String(startSlot)]) }), '/a.png', { slotKey: String(endSlot) }],
    ['the focused card, even when filled', context({ focused: String(startSlot), uploadedAssets: uploaded(startSlot, endSlot) }), '/a.png', { slotKey: String(startSlot) }],
    ['the focused card refuses a file it does not take', context({ focused: String(endSlot) }), '/a.pdf', { refusal: imageRefusal }],
    ['the first empty slot that takes the file, past one that does not', { ...context({ slots: mixed }) }, '/me.jpg', { slotKey: 'face_image' }],
    ['a video goes to the video slot', { ...context({ slots: mixed }) }, '/clip.MOV', { slotKey: 'source_video' }],
    ['no empty slot takes it: the first empty slot refuses', context({ uploadedAssets: uploaded(startSlot) }), '/a.mp3', { refusal: imageRefusal }],
    ['every slot filled and none focused', context({ uploadedAssets: uploaded(startSlot, endSlot) }), '/a.png', { refusal: slotsFullText }],
    ['a focus outside the visible slots counts as none', context({ focused: 'gone' }), '/a.png', { slotKey: String(startSlot) }],
    ['no slot at all', context({ slots: [] }), '/a.png', null],
  ])('%s', (_case, given, path, expected) => {
    expect(pasteTarget(given, path)).toEqual(expected);
  });
});

describe('where a paste is text editing', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  const element = (html: string) => {
    document.body.innerHTML = html;
    return document.body.querySelector('[data-target]');
  };

  it.each<[string, string, boolean]>([
    ['a text box', '<input data-target type="text">', true],
    ['a search box', '<input data-target type="search">', true],
    ['a text area', '<textarea data-target></textarea>', true],
    ['a read-only text area', '<textarea data-target readonly></textarea>', false],
    ['a disabled text box', '<input data-target disabled>', false],
    ['a button', '<button data-target>x</button>', false],
    ['a check box', '<input data-target type="checkbox">', false],
    ['a drop-down', '<select data-target></select>', false],
    ['inside editable content', '<div contenteditable="true"><span data-target>x</span></div>', true],
    ['content made not editable', '<div contenteditable="false"><span data-target>x</span></div>', false],
    ['a slot card', '<article data-target tabindex="0"></article>', false],
  ])('%s: %s', (_case, html, editable) => {
    expect(isEditableTarget(element(html))).toBe(editable);
  });

  it('is not text editing when nothing holds the focus', () => {
    expect(isEditableTarget(null)).toBe(false);
  });

  it.each<[string, Partial<DataTransfer> | null, boolean]>([
    ['no clipboard data', null, false],
    ['text only', { files: [] as unknown as FileList, items: [{ kind: 'string' }] as unknown as DataTransferItemList, types: ['text/plain'] }, false],
    ['a file', { files: [new File(['x'], 'a.png')] as unknown as FileList, types: ['Files'] }, true],
    ['a file item only', { files: [] as unknown as FileList, items: [{ kind: 'file' }] as unknown as DataTransferItemList, types: [] }, true],
    ['only the files type', { types: ['Files'] }, true],
  ])('clipboard with %s', (_case, data, expected) => {
    expect(carriesFiles(data as DataTransfer | null)).toBe(expected);
  });
});
