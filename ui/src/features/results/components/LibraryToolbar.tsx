import { memo, useEffect, useRef, useState } from 'react';
import { resultKindLabel } from '@/shared';
import { showChoices, type LibraryView, type ShowChoice } from '../library/libraryView';

export interface LibraryToolbarProps {
  view: LibraryView;
  /** The kinds on the wall, one chip each. */
  kinds: readonly string[];
  onQuery: (query: string) => void;
  onShow: (show: ShowChoice) => void;
  onKinds: (kinds: string[]) => void;
  /** Absent while nothing on the wall can be chosen. */
  onStartSelecting: (() => void) | null;
  /** Back from selection mode: the focus returns to the button that started it. */
  focusManage?: boolean;
}

// Kept while its props stay: a list that moves a task renders the page again, and seldom changes
// what the toolbar shows.
export const LibraryToolbar = memo(function LibraryToolbar({
  view,
  kinds,
  onQuery,
  onShow,
  onKinds,
  onStartSelecting,
  focusManage = false,
}: LibraryToolbarProps) {
  const manage = useRef<HTMLButtonElement>(null);
  // Only when the toolbar comes back, not when the flag changes under it.
  const focusOnMount = useRef(focusManage);
  useEffect(() => {
    if (focusOnMount.current) manage.current?.focus();
  }, []);
  const chosen = new Set(view.kinds);
  const toggleKind = (kind: string) =>
    onKinds(chosen.has(kind) ? view.kinds.filter((other) => other !== kind) : [...view.kinds, kind]);
  return (
    <div className="library-toolbar">
      <SearchField query={view.query} onQuery={onQuery} />
      <select className="library-show" aria-label="筛选作品" value={view.show} onChange={(event) => onShow(event.target.value as ShowChoice)}>
        {showChoices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
      {kinds.length > 0 ? (
        <div className="library-kinds" role="group" aria-label="作品类型">
          {kinds.map((kind) => (
            <button
              key={kind}
              type="button"
              className="library-kind-chip"
              aria-pressed={chosen.has(kind)}
              onClick={() => toggleKind(kind)}
            >
              {resultKindLabel(kind)}
            </button>
          ))}
        </div>
      ) : null}
      {onStartSelecting !== null ? (
        <button ref={manage} type="button" className="library-manage" onClick={onStartSelecting}>
          批量管理
        </button>
      ) : null}
    </div>
  );
});

/**
 * The field holds what was typed at once; the address follows a moment later. An address that
 * only echoes an earlier keystroke must not take back the letters typed since, while one that
 * comes from elsewhere (Back, Forward) replaces the text.
 */
function SearchField({ query, onQuery }: { query: string; onQuery: (query: string) => void }) {
  const [text, setText] = useState(query);
  const [seen, setSeen] = useState(query);
  // What this field sent to the address that the address has not shown yet, oldest first.
  const [written, setWritten] = useState<readonly string[]>([]);
  if (query !== seen) {
    setSeen(query);
    const echo = written.indexOf(query);
    if (echo === -1) {
      setWritten([]);
      setText(query);
    } else {
      setWritten(written.slice(echo + 1));
    }
  }
  return (
    <input
      type="search"
      className="library-search"
      placeholder="搜索作品"
      aria-label="搜索作品"
      value={text}
      onChange={(event) => {
        const next = event.target.value;
        setWritten((sent) => [...sent, next]);
        setText(next);
        onQuery(next);
      }}
    />
  );
}
