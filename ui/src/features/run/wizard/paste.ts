// Which slot a pasted file goes to: the slot card that holds the focus, else the first empty
// visible slot that takes the file. A slot that does not take it answers as it would for a
// chosen file of the wrong type.

import { lookup, type Dictionary } from '@/lib/dictionary';
import type { AssetRecord } from '@/lib/gateway';
import { acceptProblem, type SlotEntry } from './rules';

export const slotsFullText = '素材已全部添加，如需替换，请先点选要替换的素材卡片再粘贴。';

export interface PasteContext {
  /** The slot card holding the focus, if any. */
  focused: string | null;
  /** The visible slots, in order. */
  slots: readonly SlotEntry[];
  uploadedAssets: Dictionary<AssetRecord>;
  uploading: ReadonlySet<string>;
}

export type PasteChoice = { slotKey: string } | { refusal: string };

/** Null when the step has no slot at all: the paste is not meant for it. */
export function pasteTarget(context: PasteContext, path: string): PasteChoice | null {
  const focused = context.slots.find(({ key }) => key === context.focused);
  if (focused) {
    const refusal = acceptProblem(focused.slot, path);
    return refusal === null ? { slotKey: focused.key } : { refusal };
  }
  if (context.slots.length === 0) return null;
  const empty = context.slots.filter(({ key }) => lookup(context.uploadedAssets, key) === undefined && !context.uploading.has(key));
  const taker = empty.find(({ slot }) => acceptProblem(slot, path) === null);
  if (taker) return { slotKey: taker.key };
  const [first] = empty;
  return { refusal: (first && acceptProblem(first.slot, path)) ?? slotsFullText };
}

const nonTextInputs: ReadonlySet<string> = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']);

/** Whether a paste into this element is ordinary text editing. */
export function isEditableTarget(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) return !nonTextInputs.has(element.type) && !element.readOnly && !element.disabled;
  return element?.closest('[contenteditable]:not([contenteditable="false"])') != null;
}

/** Whether the clipboard offers files, which a text field would not take anyway. */
export function carriesFiles(data: DataTransfer | null | undefined): boolean {
  if (!data) return false;
  if (data.files && data.files.length > 0) return true;
  if (data.items && Array.from(data.items).some((item) => item.kind === 'file')) return true;
  return Array.from(data.types ?? []).includes('Files');
}
