import { useMutation, useMutationState, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useDeferredValue, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { resultLightboxParam } from '@/features/notifications';
import { useRunAgainRoutes } from '@/features/run';
import { signedInUserId } from '@/features/session';
import { taskKeys, tasksQuery, markResultViewed } from '@/features/shell';
import { openPath } from '@/lib/bridge';
import { deleteTask, describeError, type TaskRecord, type WorkflowSummary } from '@/lib/gateway';
import { isFinishedTask, isMediaKind, KeptList, resolveResultKind } from '@/shared';
import { retryFailedPreview } from '../api/artifactPreview';
import { actionKeys } from '../api/keys';
import { saveResultFile } from '../api/saveResult';
import { GalleryListsCache, galleryReducer, initialGalleryState, lightboxOrder, lightboxStep, listedIn, type GalleryAction } from '../gallery';
import { useBulkDeletion } from '../hooks/useBulkDeletion';
import { useFavourites } from '../hooks/useFavourites';
import { ViewportWatcherContext } from '../hooks/useNearViewport';
import { useLibraryView } from '../hooks/useLibraryView';
import { LiveTasksContext, useLiveRecord, useLiveTaskRecords } from '../hooks/useLiveTask';
import { samePageFacts } from '../liveTasks';
import { CardFactsCache, filterWall, PresentKindsCache } from '../library/libraryView';
import { chosenAmong, toggled, withRange } from '../library/selection';
import { useTaskDetails } from '../hooks/useTaskDetails';
import { markWall } from '../marks';
import { ViewportWatcher } from '../viewportWatcher';
import { BulkDeleteDialog } from './BulkDeleteDialog';
import { CardMenu } from './CardMenu';
import { DeleteDialog } from './DeleteDialog';
import { GalleryLightbox } from './GalleryLightbox';
import { GalleryWall } from './GalleryWall';
import { LibraryToolbar } from './LibraryToolbar';
import { SelectionBar } from './SelectionBar';

export interface ResultsGalleryPageProps {
  workflows: WorkflowSummary[];
}

const noTasks: TaskRecord[] = [];
const noIds: string[] = [];

export function ResultsGalleryPage({ workflows }: ResultsGalleryPageProps) {
  const client = useQueryClient();
  // A list that changed only what cards show leaves the page as it is; the cards follow it.
  const [pageList] = useState(() => new KeptList(samePageFacts));
  const { data, error: listError, isPending: listPending } = useQuery({ ...tasksQuery(), select: pageList.select });
  const records = useLiveTaskRecords();
  const tasks = data ?? noTasks;
  const summaries = useMemo(() => new Map(workflows.map((summary) => [summary.workflow_key, summary])), [workflows]);
  // Kept from list to list: a poll that changed one task of thousands costs that task, not the list.
  const [lists] = useState(() => new GalleryListsCache());
  const { withResult, wall } = useMemo(() => lists.of(tasks), [lists, tasks]);

  const isListed = useMemo(() => listedIn(withResult), [withResult]);

  const favourites = useFavourites(signedInUserId(client));
  const { keepOnly } = favourites;
  // Most lists change nothing for favourites: with none kept there is nothing to look up.
  const anyFavourite = favourites.ids.size > 0;
  useEffect(() => {
    if (data !== undefined && anyFavourite) keepOnly(new Set(data.map((task) => task.id)));
  }, [data, keepOnly, anyFavourite]);

  const { view, setQuery, setShow, setKinds } = useLibraryView();
  // Typing stays at typing speed on a wall of thousands: the wall follows when React has time.
  const shownView = useDeferredValue(view);
  const [facts] = useState(() => new CardFactsCache());
  const bulk = useBulkDeletion(client);
  const { clearSummary } = bulk;
  const [presentKinds] = useState(() => new PresentKindsCache());
  const kinds = useMemo(() => presentKinds.of({ wall, summaries, facts }), [presentKinds, wall, summaries, facts]);
  const shown = useMemo(() => {
    const filtered = filterWall({ wall, summaries, facts, view: shownView, favourites: favourites.ids });
    return bulk.removed.size === 0 ? filtered : filtered.filter((task) => !bulk.removed.has(task.id));
  }, [wall, summaries, facts, shownView, favourites.ids, bulk.removed]);
  const [selecting, setSelecting] = useState(false);
  const startSelecting = useCallback(() => setSelecting(true), []);
  // Only selection mode chooses among the cards: a poll of thousands spends nothing on it otherwise.
  const selectable = useMemo(() => (selecting ? shown.filter(isFinishedTask).map((task) => task.id) : noIds), [selecting, shown]);

  const [leftSelecting, setLeftSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const anchor = useRef<string | null>(null);
  const selectableRef = useRef(selectable);
  useEffect(() => {
    selectableRef.current = selectable;
  }, [selectable]);
  const chosen = useMemo(() => chosenAmong(selected, selectable), [selected, selectable]);
  const onSelect = useCallback((id: string, range: boolean) => {
    const from = anchor.current;
    const order = selectableRef.current;
    setSelected((current) => (range ? withRange(current, order, from, id) : toggled(current, id)));
    anchor.current = id;
  }, []);
  const selectAll = useCallback(() => setSelected(new Set(selectableRef.current)), []);
  const stopSelecting = useCallback(() => {
    setSelecting(false);
    setLeftSelecting(true);
    setSelected(new Set());
    anchor.current = null;
    clearSummary();
  }, [clearSummary]);

  const [state, dispatch] = useReducer(galleryReducer, initialGalleryState);
  // Reconciled while rendering, so a result that disappears never shows in an open view for a frame.
  // Only a change renders again: most lists leave every view as it is, and a second pass over the
  // page would cost each of them as much again.
  const listed: GalleryAction = { type: 'listed', isListed, firstId: withResult[0]?.id ?? null };
  if (galleryReducer(state, listed) !== state) dispatch(listed);

  // A result named in the address (a notification leads here) opens once its task is listed.
  const [searchParams, setSearchParams] = useSearchParams();
  const openRequest = searchParams.get(resultLightboxParam);
  const [openedFor, setOpenedFor] = useState<string | null>(null);
  if (openRequest !== openedFor && (openRequest === null || isListed(openRequest))) {
    setOpenedFor(openRequest);
    const requested = withResult.find((task) => task.id === openRequest);
    if (requested) {
      const kind = resolveResultKind(requested, summaries.get(requested.workflow_key));
      dispatch({ type: 'activate', id: requested.id, opens: isMediaKind(kind) });
    }
  }
  useEffect(() => {
    if (openRequest === null || openRequest !== openedFor) return;
    setSearchParams(
      (params) => {
        params.delete(resultLightboxParam);
        return params;
      },
      { replace: true },
    );
  }, [openRequest, openedFor, setSearchParams]);

  useEffect(() => {
    if (state.selected !== null) markResultViewed(state.selected);
  }, [state.selected]);

  const [watcher] = useState(() => new ViewportWatcher());
  useEffect(() => () => watcher.disconnect(), [watcher]);

  // Only the first wall after loading is marked; later lists are updates, not a new wall.
  const wallMarked = useRef(false);
  useEffect(() => {
    if (wallMarked.current || data === undefined) return;
    wallMarked.current = true;
    markWall(wall.length);
  }, [data, wall.length]);

  // Walked only while the lightbox is open.
  const order = useMemo(
    () => (state.lightbox === null ? noIds : lightboxOrder(shown, summaries, state.lightbox)),
    [shown, summaries, state.lightbox],
  );
  const stepTo = useCallback(
    (move: Parameters<typeof lightboxStep>[2]) => {
      const target = state.lightbox === null ? null : lightboxStep(order, state.lightbox, move);
      return target === null ? null : () => dispatch({ type: 'activate', id: target, opens: true });
    },
    [order, state.lightbox],
  );

  const dialogOpen = state.deleteRequest !== null;
  const viewOpen = dialogOpen || state.lightbox !== null || state.menu !== null;
  // Walking the wall belongs to the lightbox alone: not while a dialog or a menu lies above it.
  const walks = !dialogOpen && state.menu === null;
  const { dialog: bulkDialog, cancel: cancelBulk } = bulk;
  useEffect(() => {
    if (!viewOpen && !selecting) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        if (bulkDialog !== null) cancelBulk();
        else if (viewOpen) dispatch({ type: 'escape' });
        else stopSelecting();
        return;
      }
      // Ctrl+A chooses everything shown, except where it selects text as usual.
      if (selecting && bulkDialog === null && (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a' && !editsText(event.target)) {
        event.preventDefault();
        selectAll();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [viewOpen, selecting, bulkDialog, cancelBulk, selectAll, stopSelecting]);

  const deletion = useMutation({
    mutationKey: actionKeys.delete,
    mutationFn: (taskId: string) => deleteTask(taskId),
    onSuccess: (_answer, taskId) => {
      dispatch({ type: 'deleted', id: taskId });
      void client.invalidateQueries({ queryKey: taskKeys.all });
    },
  });
  const saving = useMutation({ mutationKey: actionKeys.save, mutationFn: saveResultFile });
  // Each result is busy only with its own save or deletion; another may run beside it.
  const deletingIds = useMutationState({
    filters: { mutationKey: actionKeys.delete, status: 'pending' },
    select: (mutation) => mutation.state.variables as string,
  });
  const savingIds = useMutationState({
    filters: { mutationKey: actionKeys.save, status: 'pending' },
    select: (mutation) => (mutation.state.variables as TaskRecord).id,
  });

  const navigate = useNavigate();
  const runAgainRoute = useRunAgainRoutes(workflows);
  // Read through a reference, so that the cards' handler stays the same and no card renders again.
  const runAgainRouteRef = useRef(runAgainRoute);
  useEffect(() => {
    runAgainRouteRef.current = runAgainRoute;
  }, [runAgainRoute]);

  const onActivate = useCallback(
    (id: string, kind: string) => {
      const opens = isMediaKind(kind);
      // A lightbox already waiting on this result would otherwise wait on its failure for good.
      if (opens) retryFailedPreview(client, id);
      dispatch({ type: 'activate', id, opens });
    },
    [client],
  );
  // A result that cannot run again keeps the plain right click, which asks for deletion at once.
  const onContext = useCallback(
    (id: string, x: number, y: number) =>
      dispatch(runAgainRouteRef.current(id) === null ? { type: 'request-delete', id } : { type: 'open-menu', menu: { id, x, y } }),
    [],
  );
  const closeLightbox = useCallback(() => dispatch({ type: 'close-lightbox' }), []);
  const closeDialog = useCallback(() => dispatch({ type: 'close-dialog' }), []);
  const closeMenu = useCallback(() => dispatch({ type: 'close-menu' }), []);
  const menuId = state.menu?.id ?? null;
  const runAgain = (id: string) => {
    const target = runAgainRoute(id);
    return target === null ? null : () => navigate(target);
  };

  // The last deletion's failure shows in its own dialog while that is open, otherwise on top.
  const deletionError = deletion.isError ? describeError(deletion.error) : null;
  const dialogError = deletionError !== null && deletion.variables === state.deleteRequest ? deletionError : null;
  const message = listError ? describeError(listError) : dialogError === null ? deletionError : null;
  const lightboxTask = useLiveRecord(records, state.lightbox === null ? undefined : withResult.find((task) => task.id === state.lightbox));
  // The details panel stays open from result to result, and a lightbox opened anew starts without it.
  const [detailsOpen, setDetailsOpen] = useState(false);
  if (detailsOpen && state.lightbox === null) setDetailsOpen(false);
  const detailsOf = useTaskDetails(workflows);
  const deleteTaskRecord = useLiveRecord(
    records,
    state.deleteRequest === null ? undefined : withResult.find((task) => task.id === state.deleteRequest),
  );

  return (
    <div className="page-stack page-stack-fill gallery-page-shell">
      <h1 className="visually-hidden">作品</h1>
      {message !== null ? <p className="message error">{message}</p> : null}
      {favourites.failed ? <p className="message error">收藏暂时无法保存到本机，关闭应用后会丢失。</p> : null}
      {wall.length > 0 ? (
        selecting ? (
          <SelectionBar
            count={chosen.length}
            summary={bulk.summary}
            onSelectAll={selectAll}
            onDelete={() => bulk.ask(chosen)}
            onDone={stopSelecting}
          />
        ) : (
          <LibraryToolbar
            view={view}
            kinds={kinds}
            onQuery={setQuery}
            onShow={setShow}
            onKinds={setKinds}
            onStartSelecting={withResult.length > 0 ? startSelecting : null}
            focusManage={leftSelecting}
          />
        )
      ) : null}
      {shown.length > 0 ? (
        <ViewportWatcherContext value={watcher}>
          <LiveTasksContext value={records}>
            <GalleryWall
              tasks={shown}
              summaries={summaries}
              onActivate={onActivate}
              onContext={onContext}
              favourites={favourites.ids}
              onToggleFavourite={favourites.toggle}
              selecting={selecting}
              selected={selected}
              onSelect={onSelect}
            />
          </LiveTasksContext>
        </ViewportWatcherContext>
      ) : wall.length > 0 ? (
        <p className="results-gallery-no-match" role="status">
          没有匹配的作品
        </p>
      ) : listPending ? (
        // Quiet until the first answer: saying there are no works would be a guess.
        <div className="results-gallery-loading" aria-busy="true" />
      ) : (
        <EmptyGallery />
      )}
      {lightboxTask ? (
        <GalleryLightbox
          key={lightboxTask.id}
          task={lightboxTask}
          summary={summaries.get(lightboxTask.workflow_key)}
          isSaving={savingIds.includes(lightboxTask.id)}
          favourite={favourites.ids.has(lightboxTask.id)}
          onToggleFavourite={favourites.toggle}
          onSave={saving.mutateAsync}
          onReveal={openPath}
          onRunAgain={runAgain(lightboxTask.id)}
          onStep={stepTo}
          walks={walks}
          onClose={closeLightbox}
          details={detailsOf(lightboxTask, summaries.get(lightboxTask.workflow_key))}
          detailsOpen={detailsOpen}
          onDetailsOpen={setDetailsOpen}
        />
      ) : null}
      {menuId !== null && state.menu !== null ? (
        <CardMenu
          menu={state.menu}
          onRunAgain={runAgain(state.menu.id) ?? closeMenu}
          onDelete={() => dispatch({ type: 'request-delete', id: menuId })}
          onClose={closeMenu}
        />
      ) : null}
      {deleteTaskRecord ? (
        <DeleteDialog
          task={deleteTaskRecord}
          summary={summaries.get(deleteTaskRecord.workflow_key)}
          isDeleting={deletingIds.includes(deleteTaskRecord.id)}
          error={dialogError}
          onCancel={closeDialog}
          onConfirm={deletion.mutate}
        />
      ) : null}
      {bulkDialog !== null ? (
        <BulkDeleteDialog
          count={bulkDialog.ids.length}
          progress={bulkDialog.progress}
          stopping={bulkDialog.stopping}
          onConfirm={bulk.start}
          onCancel={cancelBulk}
        />
      ) : null}
    </div>
  );
}

const editsText = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.isContentEditable || target.matches('input, textarea, select'));

function EmptyGallery() {
  return (
    <div className="task-row-empty results-gallery-empty results-gallery-empty-state">
      <div className="results-gallery-empty-orb" aria-hidden="true">
        <span />
        <span />
        <span />
      </div>
      <div className="results-gallery-empty-copy">
        <h2>还没有作品</h2>
        <p className="muted">生成完成后会显示在这里，运行中的任务也会先以占位卡片出现。</p>
      </div>
    </div>
  );
}
