import { useRef } from 'react';
import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { priorityCardCount } from '../gallery';
import { useWallWindow } from '../hooks/useWallWindow';
import { GalleryCard, type GalleryCardProps } from './GalleryCard';

export interface GalleryWallProps
  extends Pick<GalleryCardProps, 'onActivate' | 'onContext' | 'onToggleFavourite' | 'selecting' | 'onSelect'> {
  tasks: readonly TaskRecord[];
  summaries: ReadonlyMap<string, WorkflowSummary>;
  favourites: ReadonlySet<string>;
  selected: ReadonlySet<string>;
}

/** The wall of cards; a long one keeps only the rows near the screen in the page. */
export function GalleryWall({ tasks, summaries, favourites, selected, selecting, ...handlers }: GalleryWallProps) {
  const ref = useRef<HTMLElement>(null);
  const part = useWallWindow(ref, tasks.length);
  const start = part?.start ?? 0;
  const cards = part === null ? tasks : tasks.slice(part.start, part.end);
  return (
    <section
      ref={ref}
      className="results-gallery-wall"
      aria-label="作品画廊"
      style={part === null ? undefined : { height: part.height, paddingTop: part.offset, alignContent: 'start' }}
    >
      {cards.map((task, index) => (
        <GalleryCard
          key={task.id}
          task={task}
          summary={summaries.get(task.workflow_key)}
          priority={start + index < priorityCardCount}
          favourite={favourites.has(task.id)}
          selecting={selecting}
          selected={selected.has(task.id)}
          {...handlers}
        />
      ))}
    </section>
  );
}
