import { useMemo, useReducer } from 'react';
import type { LedgerEntry, PaymentOrder } from '@/lib/gateway';
import { buildActivityEntries, ledgerSourceLabel, orderSourceLabel } from '../activityEntries';
import {
  activityLogReducer,
  activityLogView,
  categoryOptions,
  initialActivityLogState,
  pageSizes,
  type SortDirection,
  type SourceFilter,
  type StatusFilter,
} from '../activityLog';
import { ActivityLogRow } from './ActivityLogRow';

export interface ActivityLogProps {
  orders: readonly PaymentOrder[];
  ledger: readonly LedgerEntry[];
  title?: string;
  subtitle?: string;
  isRefreshing?: boolean;
  onRefresh?: () => Promise<void>;
}

const statusOptions: { value: StatusFilter; label: string }[] = [
  { value: 'all', label: '全部状态' },
  { value: 'success', label: '成功 / 入账' },
  { value: 'warning', label: '取消 / 异常' },
  { value: 'danger', label: '失败 / 返还' },
  { value: 'default', label: '普通记录' },
];

const ignore = () => {};

/** A log console over orders and ledger entries: search, filters, sort, pages and expandable rows. */
export function ActivityLog({ orders, ledger, title = '进度日志', subtitle, isRefreshing = false, onRefresh }: ActivityLogProps) {
  const [state, dispatch] = useReducer(activityLogReducer, initialActivityLogState);
  const entries = useMemo(() => buildActivityEntries(orders, ledger), [orders, ledger]);
  const categories = useMemo(() => categoryOptions(entries), [entries]);
  const view = useMemo(() => activityLogView(entries, state), [entries, state]);
  // A chosen event that new data no longer holds keeps filtering; the choice must still read as chosen.
  const chosenCategoryMissing = state.category !== 'all' && !categories.some((option) => option.value === state.category);
  const toggle = (id: string) => dispatch({ type: 'toggle', id });

  return (
    <div className="page-stack page-stack-fill">
      <section className="activity-workbench">
        <div className="activity-log-sticky">
          <header className="activity-workbench-head">
            <div className="activity-workbench-copy">
              <div className="detail-section-heading">
                <h2>{title}</h2>
                <span>Log Console</span>
              </div>
              {subtitle ? <p className="activity-workbench-note">{subtitle}</p> : null}
            </div>
            <div className="activity-workbench-actions">
              <button type="button" className="button-secondary" onClick={() => dispatch({ type: 'clear' })}>
                清空筛选
              </button>
              {onRefresh ? (
                <button type="button" className="button-primary" disabled={isRefreshing} onClick={() => void onRefresh().catch(ignore)}>
                  {isRefreshing ? '刷新中...' : '刷新日志'}
                </button>
              ) : null}
            </div>
          </header>

          <div className="activity-log-summary-strip" role="group" aria-label="日志摘要">
            <span className="activity-log-summary-pill">{view.total} 条结果</span>
            <span className="activity-log-summary-pill tone-success">{view.counts.success} 成功</span>
            <span className="activity-log-summary-pill tone-warning">{view.counts.warning} 风险</span>
            <span className="activity-log-summary-pill tone-danger">{view.counts.danger} 失败</span>
            <span className="activity-log-summary-pill tone-default">{view.counts.default} 常规</span>
          </div>

          <div className="activity-log-control-shell">
            <div className="activity-log-toolbar">
              <input
                type="search"
                className="activity-log-search activity-log-search-wide"
                placeholder="搜索事件、订单号、任务说明"
                aria-label="搜索日志"
                value={state.search}
                onChange={(event) => dispatch({ type: 'search', text: event.target.value })}
              />
              <select
                className="activity-log-page-size"
                aria-label="每页条数"
                value={state.pageSize}
                onChange={(event) => dispatch({ type: 'page-size', value: Number(event.target.value) })}
              >
                {pageSizes.map((size) => (
                  <option key={size} value={size}>
                    {size} 条/页
                  </option>
                ))}
              </select>
            </div>
            <div className="activity-log-grid activity-log-grid-filters">
              <select
                aria-label="时间排序"
                value={state.sort}
                onChange={(event) => dispatch({ type: 'sort', value: event.target.value as SortDirection })}
              >
                <option value="desc">最近优先</option>
                <option value="asc">最早优先</option>
              </select>
              <select
                aria-label="来源筛选"
                value={state.source}
                onChange={(event) => dispatch({ type: 'source', value: event.target.value as SourceFilter })}
              >
                <option value="all">全部来源</option>
                <option value="order">{orderSourceLabel}</option>
                <option value="ledger">{ledgerSourceLabel}</option>
              </select>
              <select
                aria-label="事件筛选"
                value={state.category}
                onChange={(event) => dispatch({ type: 'category', value: event.target.value })}
              >
                <option value="all">全部事件</option>
                {categories.map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
                {chosenCategoryMissing ? <option value={state.category}>{state.category}</option> : null}
              </select>
              <select
                aria-label="状态筛选"
                value={state.status}
                onChange={(event) => dispatch({ type: 'status', value: event.target.value as StatusFilter })}
              >
                {statusOptions.map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
              </select>
            </div>
          </div>
        </div>

        <div className="activity-log-table-shell">
          <div className="activity-log-list">
            {view.rows.length === 0 ? (
              <p className="muted">当前筛选条件下没有日志记录。</p>
            ) : (
              view.rows.map((entry) => (
                <ActivityLogRow key={entry.id} entry={entry} expanded={state.expanded.includes(entry.id)} onToggle={toggle} />
              ))
            )}
          </div>
        </div>

        <footer className="activity-log-pagination">
          <span>
            第 {view.shownPage} / {view.pages} 页，共 {view.total} 条
          </span>
          <div className="activity-log-pagination-actions">
            <button
              type="button"
              className="button-secondary"
              disabled={view.shownPage <= 1}
              onClick={() => dispatch({ type: 'previous-page', shownPage: view.shownPage })}
            >
              上一页
            </button>
            <button
              type="button"
              className="button-secondary"
              disabled={view.shownPage >= view.pages}
              onClick={() => dispatch({ type: 'next-page', shownPage: view.shownPage, pages: view.pages })}
            >
              下一页
            </button>
          </div>
        </footer>
      </section>
    </div>
  );
}
