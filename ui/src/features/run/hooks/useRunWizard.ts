import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useEffectEvent, useMemo, useReducer, useRef } from 'react';
import { useNavigate } from 'react-router';
import { taskKeys } from '@/features/shell';
import { isDesktopHost, onFilesDropped, onUploadProgress, type ClipboardFile, type FilesDropped } from '@/lib/bridge';
import { buildTaskRequest, type WorkflowSummary } from '@/lib/catalog';
import { lookup } from '@/lib/dictionary';
import { describeError, isUploadCancelled, type TaskRecord } from '@/lib/gateway';
import { useAnnounce } from '@/shared';
import { newUploadId, type RunApi } from '../api/runApi';
import { signedInUserId } from '@/features/session';
import { recipeForTask, saveTaskRecipe } from '../recipes/taskRecipes';
import { carriesFiles, isEditableTarget, pasteTarget, type PasteContext } from '../wizard/paste';
import { restoredWizardState } from '../wizard/restore';
import { acceptProblem, currentPriceText, fileNameOf, nextStepProblem, visibleSlots } from '../wizard/rules';
import { initialWizardState, uploadedAssetIds, uploadingSlots, wizardReducer } from '../wizard/state';

const missingSlotText = '素材槽位不存在。';
const unreadableDropText = '当前环境无法直接读取拖入文件路径，请改用选择素材。';

// A cancel that reaches the host after its transfer has ended has nothing left to stop; the slot
// is already back as it was either way.
const ignore = () => {};

/** The local path a dropped file carries in environments that expose one. */
function droppedFilePath(files: FileList | null): string | null {
  const path: unknown = (files?.[0] as (File & { path?: unknown }) | undefined)?.path;
  return typeof path === 'string' && path.trim() !== '' ? path : null;
}

/** The created task's id as the gateway gave it, or null when the answer names none. */
function createdTaskId(task: TaskRecord): string | null {
  const id: unknown = task?.id;
  if (typeof id === 'string') return id.trim() === '' ? null : id;
  return typeof id === 'number' && Number.isFinite(id) ? String(id) : null;
}

/** The slot card that holds the focus, if any. */
const focusedSlotKey = (): string | null =>
  document.activeElement?.closest<HTMLElement>('[data-slot-key]')?.dataset.slotKey ?? null;

export interface RunWizardOptions {
  workflow: WorkflowSummary;
  /** The gateway's list, over which prices are computed. */
  availableWorkflows: readonly WorkflowSummary[];
  api: RunApi;
  onRefreshOverview: () => Promise<void>;
  /**
   * A task started earlier to start again: with its recipe, recorded for this same workflow, the
   * wizard opens with its inputs; without one it opens as usual.
   */
  againTaskId?: string | null;
}

/**
 * The wizard's state and actions. A second file for a slot whose upload still runs (only a drop
 * can do that; the choose button is disabled meanwhile) replaces the running upload: that one is
 * cancelled and, should it still end, its result is dropped.
 */
export function useRunWizard({ workflow, availableWorkflows, api, onRefreshOverview, againTaskId = null }: RunWizardOptions) {
  const queryClient = useQueryClient();
  const [state, dispatch] = useReducer(wizardReducer, null, () => {
    const userId = againTaskId === null ? null : signedInUserId(queryClient);
    const recipe = userId === null || againTaskId === null ? null : recipeForTask(userId, againTaskId);
    return recipe !== null && recipe.entryKey === workflow.workflow_key ? restoredWizardState(workflow, recipe) : initialWizardState(workflow);
  });
  // Slot key to the id of its running upload: read by cancel and replace, which act outside render.
  const running = useRef(new Map<string, string>());
  const navigate = useNavigate();
  const announce = useAnnounce();
  // A dialog, the clipboard or the gateway may answer after the page was left: a file then starts
  // no upload (nothing would show or cancel it), and a started task takes the user nowhere.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const addPath = useCallback(
    async (slotKey: string, path: string) => {
      if (!shown.current) return;
      const slot = lookup(workflow.asset_slots, slotKey);
      if (!slot) {
        dispatch({ type: 'message', text: missingSlotText });
        return;
      }
      const refusal = acceptProblem(slot, path);
      if (refusal) {
        dispatch({ type: 'message', text: refusal });
        return;
      }
      const replaced = running.current.get(slotKey);
      const uploadId = newUploadId();
      running.current.set(slotKey, uploadId);
      dispatch({ type: 'upload-started', slot: slotKey, path, uploadId });
      if (replaced !== undefined) api.cancelUpload(replaced).catch(ignore);
      try {
        const asset = await api.uploadAsset(path, slot.kind, uploadId);
        // An upload another file has replaced, or one for a page already left, is no news.
        if (shown.current && running.current.get(slotKey) === uploadId) announce(`素材已上传：${fileNameOf(path)}`);
        dispatch({ type: 'upload-succeeded', slot: slotKey, uploadId, asset });
      } catch (error) {
        dispatch(
          isUploadCancelled(error)
            ? { type: 'upload-cancelled', slot: slotKey, uploadId }
            : { type: 'upload-failed', slot: slotKey, uploadId, error: describeError(error) },
        );
      } finally {
        if (running.current.get(slotKey) === uploadId) running.current.delete(slotKey);
      }
    },
    [api, workflow, announce],
  );

  const choose = useCallback(
    async (slotKey: string) => {
      const slot = lookup(workflow.asset_slots, slotKey);
      if (!slot) {
        dispatch({ type: 'message', text: missingSlotText });
        return;
      }
      let path: string | null | undefined;
      try {
        path = await api.pickFile(slot.label, slot.accept);
      } catch (error) {
        dispatch({ type: 'message', text: describeError(error) });
        return;
      }
      if (path) await addPath(slotKey, path);
    },
    [api, workflow, addPath],
  );

  // The slot goes back to what it showed before the choice at once; the host's answer to the
  // aborted transfer then finds the upload no longer current.
  const cancel = useCallback(
    (slotKey: string) => {
      const uploadId = running.current.get(slotKey);
      if (uploadId === undefined) return;
      running.current.delete(slotKey);
      dispatch({ type: 'upload-cancelled', slot: slotKey, uploadId });
      api.cancelUpload(uploadId).catch(ignore);
    },
    [api],
  );

  const setDragTarget = useCallback((slotKey: string | null) => dispatch({ type: 'drag', slot: slotKey }), []);

  // In the desktop host the web view gives dropped files no path; the host reports the drop with
  // its paths instead (below), so a pathless drop here is not an error there.
  const dropOnSlot = useCallback(
    (slotKey: string, files: FileList | null) => {
      dispatch({ type: 'drag', slot: null });
      const path = droppedFilePath(files);
      if (path !== null) void addPath(slotKey, path);
      else if (!isDesktopHost()) dispatch({ type: 'message', text: unreadableDropText });
    },
    [addPath],
  );

  const onHostDrop = useEffectEvent(({ paths, x, y }: FilesDropped) => {
    const card = document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-slot-key]');
    const slotKey = card?.dataset.slotKey;
    if (slotKey === undefined) return;
    dispatch({ type: 'drag', slot: null });
    const [first] = paths;
    if (first === undefined || first.trim() === '') dispatch({ type: 'message', text: unreadableDropText });
    else void addPath(slotKey, first);
  });

  useEffect(() => onFilesDropped((event) => onHostDrop(event)), []);

  // A temporary file of the clipboard is the page's to remove once its upload has ended, whichever
  // way; one that was never uploaded goes at once.
  const discard = useCallback(
    (file: ClipboardFile) => {
      if (file.temporary) api.discardTemporaryFile(file.path).catch(ignore);
    },
    [api],
  );

  const pasteFiles = useCallback(
    async (context: PasteContext) => {
      let files: ClipboardFile[];
      try {
        files = await api.readClipboardFiles();
      } catch (error) {
        dispatch({ type: 'message', text: describeError(error) });
        return;
      }
      const [first, ...rest] = files;
      rest.forEach(discard);
      if (!first) return;
      try {
        const choice = pasteTarget(context, first.path);
        if (choice === null) return;
        if ('refusal' in choice) dispatch({ type: 'message', text: choice.refusal });
        else await addPath(choice.slotKey, first.path);
      } finally {
        discard(first);
      }
    },
    [api, addPath, discard],
  );

  // Pasting into a text field stays ordinary text editing unless the clipboard holds files.
  const onPaste = useEffectEvent((event: ClipboardEvent) => {
    if (state.step !== 1) return;
    if (isEditableTarget(document.activeElement) && !carriesFiles(event.clipboardData)) return;
    const slots = visibleSlots(workflow, state.values);
    if (slots.length === 0) return;
    event.preventDefault();
    void pasteFiles({ focused: focusedSlotKey(), slots, uploadedAssets: state.uploadedAssets, uploading: uploadingSlots(state) });
  });
  useEffect(() => {
    const listener = (event: ClipboardEvent) => onPaste(event);
    document.addEventListener('paste', listener);
    return () => document.removeEventListener('paste', listener);
  }, []);

  useEffect(
    () =>
      onUploadProgress(({ uploadId, sentBytes, totalBytes }) =>
        dispatch({ type: 'upload-progress', uploadId, sentBytes, totalBytes, at: Date.now() }),
      ),
    [],
  );

  // Leaving the page drops the wizard, so a transfer still running would serve nothing.
  useEffect(() => {
    const inFlight = running.current;
    return () => {
      for (const uploadId of inFlight.values()) api.cancelUpload(uploadId).catch(ignore);
      inFlight.clear();
    };
  }, [api]);

  const next = () => {
    const problem = nextStepProblem(workflow, state.step, {
      values: state.values,
      uploadedAssets: state.uploadedAssets,
      uploading: uploadingSlots(state),
    });
    if (problem !== null) dispatch({ type: 'message', text: problem });
    else if (state.step < 3) dispatch({ type: 'step', step: state.step === 1 ? 2 : 3 });
  };

  const back = () => {
    if (state.step === 1) navigate('/workbench');
    else dispatch({ type: 'step', step: state.step === 3 ? 2 : 1 });
  };

  const price = useMemo(() => currentPriceText(workflow, state.values, availableWorkflows), [workflow, state.values, availableWorkflows]);

  // The price is kept as the page showed it: the gateway's prices may change before it is read.
  const remember = (task: TaskRecord, workflowKey: string) => {
    const userId = signedInUserId(queryClient);
    const taskId = createdTaskId(task);
    if (userId === null || taskId === null) return;
    saveTaskRecipe(userId, {
      taskId,
      entryKey: workflow.workflow_key,
      workflowKey,
      values: state.values,
      assets: state.uploadedAssets,
      savedAt: Date.now(),
      price,
    });
  };

  const start = async () => {
    if (state.submitting) return;
    dispatch({ type: 'submit-started' });
    const request = buildTaskRequest(workflow, state.values, uploadedAssetIds(state));
    let task: TaskRecord;
    try {
      task = await api.createTask(request.workflow_key, request.params, request.asset_bindings);
    } catch (error) {
      dispatch({ type: 'submit-failed', error: describeError(error) });
      return;
    }
    dispatch({ type: 'submit-succeeded', task });
    announce('创作已开始');
    remember(task, request.workflow_key);
    void queryClient.invalidateQueries({ queryKey: taskKeys.all });
    // The task exists whatever this read gives; a failed read shows on the root's own screen.
    await onRefreshOverview().catch(ignore);
    if (shown.current) navigate('/results');
  };

  const edit = (key: string, value: string) => dispatch({ type: 'edit', key, value });

  return { state, price, edit, choose, cancel, setDragTarget, dropOnSlot, next, back, start };
}
