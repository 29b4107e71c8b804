import { useCallback, useEffect, useId, useRef, useState, type MouseEvent, type SyntheticEvent } from 'react';
import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { isMediaKind, resolveResultKind, shortenText, taskPresentation, useModalFocus } from '@/shared';
import { useArtifactPreview } from '../api/useArtifactPreview';
import { clampZoom, lightboxLabel, wheelZoom, zoomButtonStep, zoomPercent, type LightboxMove } from '../gallery';
import { lightboxMoveOf, lightboxZoomOf } from '../lightboxKeys';
import type { DetailRow } from '../taskDetails';
import { classNames } from './classNames';
import { DetailsPanel, useDetailsToggle } from './DetailsPanel';
import { useStartOnFirstCanPlay } from './mediaStart';
import { SaveNotice } from './SaveNotice';
import { StarIcon } from './StarIcon';

export interface GalleryLightboxProps {
  task: TaskRecord;
  summary: WorkflowSummary | undefined;
  isSaving: boolean;
  favourite: boolean;
  onToggleFavourite: (taskId: string) => void;
  /** Answers the path the file was saved to; a cancelled or failed save rejects. */
  onSave: (task: TaskRecord) => Promise<string>;
  /** Shows the saved file in the desktop's file manager. */
  onReveal: (path: string) => Promise<unknown>;
  /** Null when the result offers no run again. */
  onRunAgain: (() => void) | null;
  /** The step a move leads to, or null where it stays put (at either end of the wall). */
  onStep: (move: LightboxMove) => (() => void) | null;
  /** Whether the arrow, Home and End keys walk the wall: not while a dialog or menu lies above. */
  walks: boolean;
  onClose: () => void;
  /** How the result was made, for the details panel. */
  details: readonly DetailRow[];
  /** Whether the details panel is open; the page keeps it, so that it stays open from result to result. */
  detailsOpen: boolean;
  onDetailsOpen: (open: boolean) => void;
}

/**
 * Shows nothing until the result's preview has an address to play or draw, and then keeps that
 * address: the lightbox's own fresh download arriving later would restart a playing video and
 * redraw the picture.
 */
export function GalleryLightbox(props: GalleryLightboxProps) {
  const kind = resolveResultKind(props.task, props.summary);
  const { preview } = useArtifactPreview(props.task, isMediaKind(kind), 'first');
  if (!preview?.objectUrl) return null;
  return <LightboxView {...props} kind={kind} url={preview.objectUrl} />;
}

// The keys belong to the lightbox only while it shows something: this lives in the view.
function useWalkingKeys(walks: boolean, onStep: GalleryLightboxProps['onStep']) {
  useEffect(() => {
    if (!walks) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const move = lightboxMoveOf(event);
      if (move === null) return;
      event.preventDefault();
      onStep(move)?.();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [walks, onStep]);
}

// Like walking, zooming by key waits while a dialog or menu lies above the lightbox.
function useZoomKeys(active: boolean, stepZoom: (delta: number) => void) {
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const step = lightboxZoomOf(event);
      if (step === null) return;
      event.preventDefault();
      stepZoom(step);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [active, stepZoom]);
}

function LightboxVideo({ url }: { url: string }) {
  const onCanPlay = useStartOnFirstCanPlay();
  return (
    <video
      className="gallery-lightbox-media"
      src={url}
      controls
      autoPlay
      playsInline
      preload="metadata"
      onCanPlay={onCanPlay}
    />
  );
}

interface DragOrigin {
  x: number;
  y: number;
  left: number;
  top: number;
}

// A save that ends after this view closed, or moved on to another result, has nobody to tell.
function useSavedPath(task: TaskRecord, onSave: GalleryLightboxProps['onSave']) {
  const [saved, setSaved] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const save = () => {
    setSaved(null);
    onSave(task).then(
      (path) => {
        if (mounted.current && typeof path === 'string' && path !== '') setSaved(path);
      },
      () => {},
    );
  };
  return { saved, save };
}

function LightboxView({
  task,
  summary,
  isSaving,
  favourite,
  onToggleFavourite,
  onSave,
  onReveal,
  onRunAgain,
  onStep,
  walks,
  onClose,
  details,
  detailsOpen,
  onDetailsOpen,
  kind,
  url,
}: GalleryLightboxProps & { kind: string; url: string }) {
  const { title, prompt, timestamp } = taskPresentation(task, summary);
  const isImage = kind === 'image';
  const isAudio = kind === 'audio';
  const [zoom, setZoom] = useState(1);
  const [natural, setNatural] = useState({ width: 0, height: 0 });
  const [dragging, setDragging] = useState(false);
  const dragOrigin = useRef<DragOrigin | null>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const pressedOnBackdrop = useRef(false);
  const frameRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const { saved, save } = useSavedPath(task, onSave);
  useWalkingKeys(walks, onStep);
  const onPrevious = onStep('previous');
  const onNext = onStep('next');
  const detailsId = useId();
  const { buttonRef: detailsButtonRef, panelRef: detailsPanelRef, toggle: toggleDetails, close: closeDetails } = useDetailsToggle(
    detailsOpen,
    onDetailsOpen,
    walks,
  );

  useModalFocus(rootRef, { initial: frameRef });

  // Passive: Ctrl+wheel zooms the image and the wheel keeps its own effect; a passive listener
  // cannot cancel it, so it does not try.
  useEffect(() => {
    const stage = stageRef.current;
    if (!isImage || !stage) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      setZoom((current) => wheelZoom(current, event.deltaY));
    };
    stage.addEventListener('wheel', onWheel, { passive: true });
    return () => stage.removeEventListener('wheel', onWheel);
  }, [isImage]);

  const stepZoom = useCallback((delta: number) => setZoom((current) => clampZoom(current + delta)), []);
  useZoomKeys(walks && isImage, stepZoom);

  const startDrag = (event: MouseEvent<HTMLDivElement>) => {
    if (!isImage || event.button !== 0) return;
    const stage = event.currentTarget;
    dragOrigin.current = { x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop };
    setDragging(true);
  };
  const drag = (event: MouseEvent<HTMLDivElement>) => {
    const origin = dragOrigin.current;
    if (!dragging || !origin) return;
    const stage = event.currentTarget;
    stage.scrollLeft = origin.left - (event.clientX - origin.x);
    stage.scrollTop = origin.top - (event.clientY - origin.y);
  };
  const stopDrag = () => {
    dragOrigin.current = null;
    setDragging(false);
  };

  const onImageLoad = (event: SyntheticEvent<HTMLImageElement>) => {
    const image = event.currentTarget;
    setNatural({ width: image.naturalWidth, height: image.naturalHeight });
  };

  // Only a click that both starts and ends on the dark backdrop closes; a pan that ends outside the frame does not.
  const onBackdropDown = (event: MouseEvent<HTMLDivElement>) => {
    pressedOnBackdrop.current = event.target === event.currentTarget;
  };
  const onBackdropClick = (event: MouseEvent<HTMLDivElement>) => {
    if (pressedOnBackdrop.current && event.target === event.currentTarget) onClose();
    pressedOnBackdrop.current = false;
  };

  const imageSize = isImage && natural.width > 0 ? { width: natural.width * zoom, height: natural.height * zoom } : undefined;

  return (
    <div
      ref={rootRef}
      className="gallery-lightbox"
      data-task-id={task.id}
      role="dialog"
      aria-modal="true"
      aria-label={lightboxLabel(kind)}
      onMouseDown={onBackdropDown}
      onClick={onBackdropClick}
    >
      <div className={classNames('gallery-lightbox-shell', detailsOpen && 'is-details-open')} ref={frameRef} tabIndex={-1}>
        <div className="gallery-lightbox-toolbar">
          <div className="gallery-lightbox-copy">
            <strong>{title}</strong>
            <span>{timestamp}</span>
          </div>
          {saved !== null ? <SaveNotice path={saved} onReveal={onReveal} /> : null}
          <div className="gallery-lightbox-actions">
            {isImage ? (
              <div className="gallery-lightbox-zoom" role="group" aria-label="缩放">
                <button type="button" className="gallery-lightbox-button gallery-lightbox-button-ghost" onClick={() => stepZoom(-zoomButtonStep)}>
                  缩小
                </button>
                <span className="gallery-lightbox-zoom-value" aria-live="polite">
                  {zoomPercent(zoom)}
                </span>
                <button type="button" className="gallery-lightbox-button gallery-lightbox-button-ghost" onClick={() => stepZoom(zoomButtonStep)}>
                  放大
                </button>
                <button type="button" className="gallery-lightbox-button gallery-lightbox-button-ghost" onClick={() => setZoom(1)}>
                  还原
                </button>
              </div>
            ) : null}
            <button
              type="button"
              className={classNames('gallery-lightbox-button gallery-lightbox-button-ghost gallery-lightbox-favourite', favourite && 'is-set')}
              onClick={() => onToggleFavourite(task.id)}
            >
              <StarIcon filled={favourite} />
              {favourite ? '取消收藏' : '收藏'}
            </button>
            <button
              ref={detailsButtonRef}
              type="button"
              className="gallery-lightbox-button gallery-lightbox-button-ghost"
              aria-expanded={detailsOpen}
              aria-controls={detailsId}
              onClick={toggleDetails}
            >
              创作详情
            </button>
            {onRunAgain ? (
              <button type="button" className="gallery-lightbox-button gallery-lightbox-button-ghost" onClick={onRunAgain}>
                再次生成
              </button>
            ) : null}
            <button type="button" className="gallery-lightbox-button" disabled={isSaving} onClick={save}>
              {isSaving ? '保存中' : '另存为本地'}
            </button>
            <button type="button" className="gallery-lightbox-button gallery-lightbox-button-ghost" onClick={onClose}>
              关闭
            </button>
          </div>
        </div>
        <div
          ref={stageRef}
          className={classNames(
            'gallery-lightbox-stage',
            dragging && 'is-dragging',
            !isImage && 'is-static-stage',
            isAudio && 'is-audio-stage',
          )}
          // It scrolls, so the keyboard must be able to reach it too.
          tabIndex={0}
          role="group"
          aria-label="作品画面"
          onMouseDown={startDrag}
          onMouseMove={drag}
          onMouseUp={stopDrag}
          onMouseLeave={stopDrag}
        >
          <div className={classNames('gallery-lightbox-canvas', !isImage && 'is-static-canvas')}>
            {kind === 'video' ? (
              <LightboxVideo url={url} />
            ) : isAudio ? (
              <div className="gallery-lightbox-audio-card">
                <div className="gallery-lightbox-audio-hero" aria-hidden="true">
                  <div className="gallery-lightbox-audio-disc" />
                  <div className="gallery-lightbox-audio-spectrum">
                    <span />
                    <span />
                    <span />
                    <span />
                    <span />
                    <span />
                  </div>
                </div>
                <div className="gallery-lightbox-audio-copy">
                  <strong>{title}</strong>
                  <p>{shortenText(prompt, 180)}</p>
                </div>
                <audio className="gallery-lightbox-audio-player" src={url} controls preload="metadata" />
              </div>
            ) : (
              <img
                className="gallery-lightbox-image"
                src={url}
                alt={title}
                draggable={false}
                onLoad={onImageLoad}
                style={imageSize}
              />
            )}
          </div>
        </div>
        <DetailsPanel id={detailsId} rows={details} open={detailsOpen} panelRef={detailsPanelRef} onClose={closeDetails} />
        <button
          type="button"
          className="gallery-lightbox-nav gallery-lightbox-nav-previous"
          aria-label="上一个作品"
          disabled={onPrevious === null}
          onClick={onPrevious ?? undefined}
        >
          <span aria-hidden="true">‹</span>
        </button>
        <button
          type="button"
          className="gallery-lightbox-nav gallery-lightbox-nav-next"
          aria-label="下一个作品"
          disabled={onNext === null}
          onClick={onNext ?? undefined}
        >
          <span aria-hidden="true">›</span>
        </button>
      </div>
    </div>
  );
}
