// The wizard's state and every change to it. Uploads are keyed by an id per transfer: an upload
// writes its slot only while it is still the slot's current one, so a file chosen later is never
// overwritten by an earlier transfer that ends after it.

import { dictionary, lookup, type Dictionary } from '@/lib/dictionary';
import { initialFormValues, type FormValues, type WorkflowSummary } from '@/lib/catalog';
import type { AssetRecord, Identifier, TaskRecord } from '@/lib/gateway';
import type { WizardStep } from './rules';
import { noProgress, recordProgress, type TransferProgress } from './transferProgress';

export interface UploadInFlight {
  uploadId: string;
  /** What the slot showed before this choice; a cancelled upload puts it back. */
  previousPath: string | undefined;
  progress: TransferProgress;
}

export interface WizardState {
  step: WizardStep;
  values: FormValues;
  chosenPaths: Dictionary<string>;
  uploadedAssets: Dictionary<AssetRecord>;
  uploads: Dictionary<UploadInFlight>;
  dragTarget: string | null;
  message: string | null;
  uploadError: string | null;
  submitError: string | null;
  submitting: boolean;
  createdTask: TaskRecord | null;
}

export type WizardAction =
  | { type: 'edit'; key: string; value: string }
  | { type: 'message'; text: string | null }
  | { type: 'step'; step: WizardStep }
  | { type: 'drag'; slot: string | null }
  | { type: 'upload-started'; slot: string; path: string; uploadId: string }
  | { type: 'upload-progress'; uploadId: string; sentBytes: number; totalBytes: number; at: number }
  | { type: 'upload-succeeded'; slot: string; uploadId: string; asset: AssetRecord }
  | { type: 'upload-failed'; slot: string; uploadId: string; error: string }
  | { type: 'upload-cancelled'; slot: string; uploadId: string }
  | { type: 'submit-started' }
  | { type: 'submit-succeeded'; task: TaskRecord }
  | { type: 'submit-failed'; error: string };

export function initialWizardState(summary: WorkflowSummary): WizardState {
  return {
    step: 1,
    values: initialFormValues(summary),
    chosenPaths: dictionary(),
    uploadedAssets: dictionary(),
    uploads: dictionary(),
    dragTarget: null,
    message: null,
    uploadError: null,
    submitError: null,
    submitting: false,
    createdTask: null,
  };
}

// Copies keep the null prototype of the dictionaries they replace.
const withEntry = <T>(table: Dictionary<T>, key: string, value: T): Dictionary<T> =>
  dictionary([...Object.entries(table), [key, value] as const]);

const withoutEntry = <T>(table: Dictionary<T>, key: string): Dictionary<T> =>
  dictionary(Object.entries(table).filter(([entry]) => entry !== key));

const withPath = (paths: Dictionary<string>, slot: string, path: string | undefined): Dictionary<string> =>
  path === undefined ? withoutEntry(paths, slot) : withEntry(paths, slot, path);

const isCurrentUpload = (state: WizardState, slot: string, uploadId: string): boolean =>
  lookup(state.uploads, slot)?.uploadId === uploadId;

export function wizardReducer(state: WizardState, action: WizardAction): WizardState {
  switch (action.type) {
    case 'edit':
      return { ...state, values: withEntry(state.values, action.key, action.value) };
    case 'message':
      return { ...state, message: action.text };
    case 'step':
      return { ...state, step: action.step, message: null };
    case 'drag':
      return state.dragTarget === action.slot ? state : { ...state, dragTarget: action.slot };
    case 'upload-started': {
      // A choice that replaces a running upload returns, if cancelled, to what was there before
      // the replaced one: the replaced file was never added.
      const running = lookup(state.uploads, action.slot);
      const previousPath = running ? running.previousPath : lookup(state.chosenPaths, action.slot);
      return {
        ...state,
        chosenPaths: withEntry(state.chosenPaths, action.slot, action.path),
        uploads: withEntry(state.uploads, action.slot, { uploadId: action.uploadId, previousPath, progress: noProgress }),
        message: null,
        uploadError: null,
      };
    }
    case 'upload-progress': {
      const entry = Object.entries(state.uploads).find(([, upload]) => upload.uploadId === action.uploadId);
      if (!entry) return state;
      const [slot, upload] = entry;
      const progress = recordProgress(upload.progress, action.sentBytes, action.totalBytes, action.at);
      return { ...state, uploads: withEntry(state.uploads, slot, { ...upload, progress }) };
    }
    case 'upload-succeeded':
      if (!isCurrentUpload(state, action.slot, action.uploadId)) return state;
      return {
        ...state,
        uploadedAssets: withEntry(state.uploadedAssets, action.slot, action.asset),
        uploads: withoutEntry(state.uploads, action.slot),
      };
    case 'upload-failed':
      if (!isCurrentUpload(state, action.slot, action.uploadId)) return state;
      return { ...state, uploads: withoutEntry(state.uploads, action.slot), uploadError: action.error };
    case 'upload-cancelled': {
      const upload = lookup(state.uploads, action.slot);
      if (!upload || upload.uploadId !== action.uploadId) return state;
      return {
        ...state,
        chosenPaths: withPath(state.chosenPaths, action.slot, upload.previousPath),
        uploads: withoutEntry(state.uploads, action.slot),
      };
    }
    case 'submit-started':
      return { ...state, submitting: true, submitError: null };
    case 'submit-succeeded':
      // Stays submitting: the page is about to move on and must not start the run twice.
      return { ...state, createdTask: action.task, step: 3, message: null };
    case 'submit-failed':
      return { ...state, submitting: false, submitError: action.error };
  }
}

/** Slot key to the id of its uploaded asset, hidden slots included. */
export const uploadedAssetIds = (state: WizardState): Dictionary<Identifier> =>
  dictionary(Object.entries(state.uploadedAssets).map(([slot, asset]) => [slot, asset.id] as const));

export const uploadingSlots = (state: WizardState): ReadonlySet<string> => new Set(Object.keys(state.uploads));
