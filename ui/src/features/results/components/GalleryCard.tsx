import { memo, useEffect, useRef, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';
import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import {
  isFinishedTask,
  resolveResultKind,
  resultKindLabel,
  shortenText,
  taskPresentation,
  taskProgressText,
  taskStatusTone,
} from '@/shared';
import { useArtifactPreview } from '../api/useArtifactPreview';
import { useCardPreview } from '../hooks/useCardPreview';
import { useDecodedImage } from '../hooks/useDecodedImage';
import { useLiveTask } from '../hooks/useLiveTask';
import { markCardCommit } from '../marks';
import { classNames } from './classNames';
import { StarIcon } from './StarIcon';
import { playAgainFromStart, useStartOnFirstCanPlay } from './mediaStart';

export interface GalleryCardProps {
  task: TaskRecord;
  summary: WorkflowSummary | undefined;
  /** Loads its media at once instead of when it comes near the screen. */
  priority: boolean;
  onActivate: (taskId: string, kind: string) => void;
  /** A right click (or the menu key) at a point of the window. */
  onContext: (taskId: string, x: number, y: number) => void;
  favourite: boolean;
  onToggleFavourite: (taskId: string) => void;
  /** In selection mode a finished card is a checkbox instead of a button. */
  selecting: boolean;
  selected: boolean;
  /** `range` when Shift was held: everything from the last chosen card to this one. */
  onSelect: (taskId: string, range: boolean) => void;
}

function GalleryCardView({
  task: listed,
  summary,
  priority,
  onActivate,
  onContext,
  favourite,
  onToggleFavourite,
  selecting,
  selected,
  onSelect,
}: GalleryCardProps) {
  const task = useLiveTask(listed);
  const ref = useRef<HTMLDivElement>(null);
  const finished = isFinishedTask(task);
  const kind = resolveResultKind(task, summary);
  const { title, prompt, timestamp } = taskPresentation(task, summary);
  const progress = finished ? null : taskProgressText(task);
  const wantsPreview = finished && (kind === 'image' || kind === 'video');
  const { shows: showsPreview, letGo } = useCardPreview(ref, wantsPreview, priority);

  useEffect(() => {
    markCardCommit();
  });

  const activate = () => onActivate(task.id, kind);
  // The menu keys give no pointer position: the card's corner stands in for it.
  const atCorner = (card: HTMLElement) => {
    const box = card.getBoundingClientRect();
    onContext(task.id, box.left + 16, box.top + 16);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (opensMenu(event)) {
      event.preventDefault();
      atCorner(event.currentTarget);
      return;
    }
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    activate();
  };
  const onSelectKey = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== ' ') return;
    event.preventDefault();
    onSelect(task.id, event.shiftKey);
  };
  const onSelectClick = (event: MouseEvent<HTMLElement>) => {
    // Shift+click would otherwise also select the text between the two cards.
    if (event.shiftKey) window.getSelection()?.removeAllRanges();
    onSelect(task.id, event.shiftKey);
  };
  const onContextMenu = (event: MouseEvent<HTMLElement>) => {
    event.preventDefault();
    if (event.clientX === 0 && event.clientY === 0) atCorner(event.currentTarget);
    else onContext(task.id, event.clientX, event.clientY);
  };

  let media;
  if (progress !== null) {
    media = (
      <div className="gallery-card-loading" role="img" aria-label={`${progress} 占位图`}>
        <div className="gallery-card-loading-rings" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
        <div className="gallery-card-loading-glow" aria-hidden="true" />
        <span className="gallery-card-loading-status">{progress}</span>
      </div>
    );
  } else if (showsPreview) {
    media = <CardPreview task={task} kind={kind} title={title} priority={priority} card={ref} onLetGo={letGo} />;
  } else if (kind === 'audio') {
    media = <AudioArt title={title} />;
  } else {
    media = <KindPlaceholder kind={kind} />;
  }

  // A finished card is a button (a checkbox while choosing) named by what it shows: its visible
  // text must be in its name. A running one is no control at all. The favourite toggle sits
  // beside it in the slot, since a control inside a control reaches no one.
  const control = !finished
    ? {}
    : selecting
      ? { role: 'checkbox', 'aria-checked': selected, tabIndex: 0, onClick: onSelectClick, onKeyDown: onSelectKey }
      : { role: 'button', tabIndex: 0, onClick: activate, onKeyDown, onContextMenu };
  return (
    <div className={classNames('gallery-card-slot', favourite && 'is-favourite', selecting && finished && 'is-selectable')}>
      <div
        ref={ref}
        className={classNames(
          'gallery-card gallery-card-compact',
          !finished && 'is-pending',
          kind === 'audio' && 'is-audio',
          selecting && selected && 'is-selected',
        )}
        data-kind={kind}
        data-tone={taskStatusTone(task.status)}
        data-task-id={task.id}
        {...control}
      >
        <div className="gallery-card-media gallery-card-media-tall">
          {media}
          <div className="gallery-card-sheen" aria-hidden="true" />
          <div className="gallery-card-overlay gallery-card-overlay-minimal">
            <div className="gallery-card-overlay-top">
              <span className="gallery-card-kind">{progress ?? resultKindLabel(kind)}</span>
            </div>
            <div className="gallery-card-copy">
              <strong>{title}</strong>
              <p>{shortenText(prompt)}</p>
              <span className="gallery-card-date">{timestamp}</span>
            </div>
          </div>
        </div>
        {selecting && finished ? <span className="gallery-card-check" aria-hidden="true" /> : null}
      </div>
      {finished && !selecting ? (
        <button
          type="button"
          className="gallery-card-favourite"
          aria-label={favourite ? '取消收藏' : '收藏'}
          title={favourite ? '取消收藏' : '收藏'}
          onClick={() => onToggleFavourite(task.id)}
        >
          <StarIcon filled={favourite} />
        </button>
      ) : favourite ? (
        <span className="gallery-card-favourite is-mark" aria-hidden="true">
          <StarIcon filled />
        </span>
      ) : null}
    </div>
  );
}

/** Shift+F10 and the menu key ask for a focused card's menu, as a right click does. */
const opensMenu = (event: KeyboardEvent) =>
  event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey);

interface CardPreviewProps {
  task: TaskRecord;
  kind: string;
  title: string;
  priority: boolean;
  card: RefObject<HTMLDivElement | null>;
  onLetGo: () => void;
}

/**
 * Mounted only while the card wants its file, so a card never holds a preview it does not show. It
 * keeps the file it first showed: the lightbox's own fresh download would otherwise restart a video
 * card behind it.
 */
function CardPreview({ task, kind, title, priority, card, onLetGo }: CardPreviewProps) {
  const { preview } = useArtifactPreview(task, true, 'first', { element: card, onLetGo });
  const url = preview?.objectUrl;
  if (!url) return <KindPlaceholder kind={kind} />;
  if (kind === 'video') return <PreviewVideo key={url} url={url} priority={priority} />;
  return <PreviewImage key={url} url={url} title={title} kind={kind} priority={priority} />;
}

/** The placeholder stays in front until the picture has decoded; see useDecodedImage. */
function PreviewImage({ url, title, kind, priority }: { url: string; title: string; kind: string; priority: boolean }) {
  const image = useRef<HTMLImageElement>(null);
  const decoded = useDecodedImage(image, url);
  return (
    <>
      {decoded ? null : <KindPlaceholder kind={kind} />}
      <img
        ref={image}
        className={classNames('gallery-card-image', !decoded && 'is-decoding')}
        src={url}
        alt={title}
        loading={priority ? 'eager' : 'lazy'}
        decoding="async"
        draggable={false}
      />
    </>
  );
}

/** Muted, looping and starting by itself; see mediaStart for why it does both on its own. */
function PreviewVideo({ url, priority }: { url: string; priority: boolean }) {
  const onCanPlay = useStartOnFirstCanPlay();
  return (
    <video
      className="gallery-card-image gallery-card-video"
      src={url}
      muted
      autoPlay
      playsInline
      preload={priority ? 'metadata' : 'none'}
      onCanPlay={onCanPlay}
      onEnded={playAgainFromStart}
    />
  );
}

function AudioArt({ title }: { title: string }) {
  return (
    <div className="gallery-card-audio" role="img" aria-label={`${title} 音频作品`}>
      <div className="gallery-card-audio-vinyl" aria-hidden="true">
        <div className="gallery-card-audio-vinyl-core" />
      </div>
      <div className="gallery-card-audio-wave" aria-hidden="true">
        <span />
        <span />
        <span />
        <span />
        <span />
      </div>
      <span className="gallery-card-audio-badge" aria-hidden="true">
        AUDIO
      </span>
    </div>
  );
}

function KindPlaceholder({ kind }: { kind: string }) {
  return (
    <div className="gallery-card-placeholder">
      <span>{resultKindLabel(kind)}</span>
    </div>
  );
}

/**
 * Cards are keyed by task id and compare their props, so an unchanged poll renders none of them;
 * a changed task renders its own card from the live records, without the page.
 */
export const GalleryCard = memo(GalleryCardView);
