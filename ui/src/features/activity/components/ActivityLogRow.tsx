import { useId, type MouseEvent } from 'react';
import { formatGatewayTime } from '@/lib/gateway';
import type { ActivityEntry } from '../activityEntries';

export interface ActivityLogRowProps {
  entry: ActivityEntry;
  expanded: boolean;
  onToggle: (id: string) => void;
}

// A click that ends a drag over the row's text is the user selecting it to copy, not a toggle.
function selectsTextIn(row: Element): boolean {
  const selection = window.getSelection();
  return selection !== null && !selection.isCollapsed && selection.anchorNode !== null && row.contains(selection.anchorNode);
}

export function ActivityLogRow({ entry, expanded, onToggle }: ActivityLogRowProps) {
  const detailId = useId();
  const toggle = () => onToggle(entry.id);
  // The button sits inside the clickable row: one press must toggle once.
  const toggleFromButton = (event: MouseEvent) => {
    event.stopPropagation();
    toggle();
  };
  const toggleFromRow = (event: MouseEvent) => {
    if (!selectsTextIn(event.currentTarget)) toggle();
  };
  return (
    <article className={`activity-log-row activity-log-row-${entry.tone} is-clickable`} onClick={toggleFromRow}>
      <div className="activity-log-grid activity-log-grid-row">
        <div className="activity-log-cell">
          <strong>{formatGatewayTime(entry.time)}</strong>
          <small>{entry.timeDetail}</small>
        </div>
        <div className="activity-log-cell">
          <strong>{entry.sourceLabel}</strong>
          <small>{entry.sourceDetail}</small>
        </div>
        <div className="activity-log-cell activity-log-cell-main">
          <strong>{entry.title}</strong>
          <small>点击展开查看详细信息</small>
        </div>
        <div className="activity-log-cell activity-log-cell-side">
          <strong className={`activity-value tone-${entry.tone}`}>{entry.value}</strong>
          <small className={`activity-status-label tone-${entry.tone}`}>{entry.statusDetail}</small>
        </div>
        <div className="activity-log-cell activity-log-cell-action">
          {/* The keyboard's way to the row: a real button, which Enter and Space press. */}
          <button
            type="button"
            className="button-inline"
            aria-expanded={expanded}
            aria-controls={expanded ? detailId : undefined}
            onClick={toggleFromButton}
          >
            {expanded ? '收起详情' : '展开详情'}
          </button>
        </div>
      </div>
      {expanded ? (
        <div className="activity-log-row-detail" id={detailId}>
          {entry.expandedLines.map((line, index) => (
            <p key={index}>{line}</p>
          ))}
        </div>
      ) : null}
    </article>
  );
}
