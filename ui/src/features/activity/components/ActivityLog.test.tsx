import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { LedgerEntry, PaymentOrder } from '@/lib/gateway';
import { ActivityLog } from './ActivityLog';
import { ActivityLogPage } from './ActivityLogPage';

const charges = (count: number): LedgerEntry[] =>
  Array.from({ length: count }, (_, index) => ({
    id: index + 1,
    delta: -1,
    reason: 'task_consume',
    task_id: `t-${index + 1}`,
    created_at: new Date(Date.UTC(2025, 0, 1, 0, index)).toISOString(),
  }));

const order: PaymentOrder = {
  id: 'o-1',
  status: 'paid',
  amount: 30,
  credits: 300,
  out_trade_no: 'VT2025ABC',
  created_at: '2025-02-01T00:00:00',
  updated_at: '2025-02-01T00:00:00',
  paid_at: '2025-02-01T00:01:00',
};

const footer = () => screen.getByText(/^第 \d+ \/ \d+ 页/);
const rows = () => document.querySelectorAll('.activity-log-row');
const rowOf = (text: string) => screen.getByText(text).closest('article') as HTMLElement;

describe('ActivityLog', () => {
  it('shows an empty log with zero counts and one empty page', () => {
    render(<ActivityLog orders={[]} ledger={[]} />);
    expect(screen.getByRole('heading', { name: '进度日志' })).toBeInTheDocument();
    expect(screen.getByText('当前筛选条件下没有日志记录。')).toBeInTheDocument();
    const strip = screen.getByRole('group', { name: '日志摘要' });
    expect([...strip.children].map((pill) => pill.textContent)).toEqual(['0 条结果', '0 成功', '0 风险', '0 失败', '0 常规']);
    expect(footer()).toHaveTextContent('第 1 / 1 页，共 0 条');
    expect(screen.getByRole('button', { name: '上一页' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '下一页' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: '刷新日志' })).not.toBeInTheDocument();
    expect(document.querySelector('.activity-workbench-note')).toBeNull();
  });

  it('pages through 25 events and goes back to page 1 of 1 at 50 per page', async () => {
    const user = userEvent.setup();
    render(<ActivityLog orders={[]} ledger={charges(25)} />);
    expect(footer()).toHaveTextContent('第 1 / 3 页，共 25 条');
    await user.click(screen.getByRole('button', { name: '下一页' }));
    await user.click(screen.getByRole('button', { name: '下一页' }));
    expect(footer()).toHaveTextContent('第 3 / 3 页，共 25 条');
    expect(rows()).toHaveLength(5);
    expect(screen.getByRole('button', { name: '下一页' })).toBeDisabled();
    await user.selectOptions(screen.getByRole('combobox', { name: '每页条数' }), '50 条/页');
    expect(footer()).toHaveTextContent('第 1 / 1 页，共 25 条');
    expect(rows()).toHaveLength(25);
  });

  it('keeps rows open through filtering, and the button toggles once', async () => {
    const user = userEvent.setup();
    render(<ActivityLog orders={[order]} ledger={charges(2)} />);
    const paid = rowOf('充值订单 到账');
    await user.click(within(paid).getByRole('button', { name: '展开详情' }));
    expect(within(paid).getByText('商户订单号：VT2025ABC')).toBeInTheDocument();
    expect(within(paid).getByRole('button', { name: '收起详情' })).toBeInTheDocument();

    await user.selectOptions(screen.getByRole('combobox', { name: '来源筛选' }), '积分流水');
    expect(screen.queryByText('充值订单 到账')).not.toBeInTheDocument();
    await user.selectOptions(screen.getByRole('combobox', { name: '来源筛选' }), '全部来源');
    expect(within(rowOf('充值订单 到账')).getByText('商户订单号：VT2025ABC')).toBeInTheDocument();

    await user.click(within(rowOf('充值订单 到账')).getByText('点击展开查看详细信息'));
    expect(screen.queryByText('商户订单号：VT2025ABC')).not.toBeInTheDocument();
  });

  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
  ])('%s on a row\'s details button, reached by Tab, opens and closes it and says so', async (_key, keys) => {
    const user = userEvent.setup();
    render(<ActivityLog orders={[order]} ledger={[]} />);
    const paid = rowOf('充值订单 到账');
    const button = within(paid).getByRole('button', { name: '展开详情' });
    for (let step = 0; step < 20 && document.activeElement !== button; step++) await user.tab();
    expect(button).toHaveFocus();
    expect(button).toHaveAttribute('aria-expanded', 'false');
    await user.keyboard(keys);
    expect(button).toHaveAttribute('aria-expanded', 'true');
    expect(button).toHaveAccessibleName('收起详情');
    expect(document.getElementById(button.getAttribute('aria-controls') ?? '')).toHaveTextContent('商户订单号：VT2025ABC');
    await user.keyboard(keys);
    expect(button).toHaveAttribute('aria-expanded', 'false');
    expect(screen.queryByText('商户订单号：VT2025ABC')).not.toBeInTheDocument();
  });

  it('clearing the filters keeps 20 per page and collapses every row', async () => {
    const user = userEvent.setup();
    render(<ActivityLog orders={[order]} ledger={charges(30)} />);
    await user.selectOptions(screen.getByRole('combobox', { name: '每页条数' }), '20 条/页');
    await user.type(screen.getByRole('searchbox'), 'vt2025');
    await user.click(within(rowOf('充值订单 到账')).getByRole('button', { name: '展开详情' }));
    await user.selectOptions(screen.getByRole('combobox', { name: '时间排序' }), '最早优先');
    await user.selectOptions(screen.getByRole('combobox', { name: '状态筛选' }), '成功 / 入账');
    expect(footer()).toHaveTextContent('第 1 / 1 页，共 1 条');

    await user.click(screen.getByRole('button', { name: '清空筛选' }));
    expect(screen.getByRole('searchbox')).toHaveValue('');
    expect(screen.getByRole('combobox', { name: '每页条数' })).toHaveValue('20');
    expect(screen.getByRole('combobox', { name: '时间排序' })).toHaveValue('desc');
    expect(screen.getByRole('combobox', { name: '状态筛选' })).toHaveValue('all');
    expect(footer()).toHaveTextContent('第 1 / 2 页，共 31 条');
    expect(screen.queryByText('商户订单号：VT2025ABC')).not.toBeInTheDocument();
  });

  it('offers one event option per category and keeps a chosen one that new data drops', async () => {
    const user = userEvent.setup();
    const { rerender } = render(<ActivityLog orders={[order]} ledger={charges(1)} />);
    const events = screen.getByRole('combobox', { name: '事件筛选' });
    expect([...(events as HTMLSelectElement).options].map((option) => option.text)).toEqual(['全部事件', '已到账', '任务扣减']);
    await user.selectOptions(events, '已到账');
    rerender(<ActivityLog orders={[]} ledger={charges(1)} />);
    expect(events).toHaveValue('paid');
    expect(screen.getByText('当前筛选条件下没有日志记录。')).toBeInTheDocument();
  });

  it('keeps the page on new data and shows it capped at the new page count', async () => {
    const user = userEvent.setup();
    const { rerender } = render(<ActivityLog orders={[]} ledger={charges(25)} />);
    await user.click(screen.getByRole('button', { name: '下一页' }));
    await user.click(screen.getByRole('button', { name: '下一页' }));
    rerender(<ActivityLog orders={[]} ledger={charges(15)} />);
    expect(footer()).toHaveTextContent('第 2 / 2 页，共 15 条');
    rerender(<ActivityLog orders={[]} ledger={charges(25)} />);
    expect(footer()).toHaveTextContent('第 3 / 3 页，共 25 条');
  });

  it('marks rows and values with their tone', () => {
    render(<ActivityLog orders={[order]} ledger={[]} />);
    const row = rowOf('充值订单 到账');
    expect(row).toHaveClass('activity-log-row', 'activity-log-row-success', 'is-clickable');
    expect(within(row).getByText('+300')).toHaveClass('activity-value', 'tone-success');
    expect(within(row).getByText('300 积分')).toHaveClass('activity-status-label', 'tone-success');
    expect(within(row).getByText('2025/02/01 08:01:00')).toBeInTheDocument();
  });
});

describe('ActivityLogPage', () => {
  it('refreshes through the root and shows the busy state it is given', async () => {
    const user = userEvent.setup();
    const onRefresh = vi.fn().mockRejectedValue(new Error('offline'));
    const { rerender } = render(<ActivityLogPage orders={[]} ledger={[]} isRefreshing={false} onRefresh={onRefresh} />);
    expect(screen.getByText('随时查看积分变化与订单进展，重要动态都会清晰记录在这里。')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '刷新日志' }));
    expect(onRefresh).toHaveBeenCalledOnce();
    rerender(<ActivityLogPage orders={[]} ledger={[]} isRefreshing onRefresh={onRefresh} />);
    expect(screen.getByRole('button', { name: '刷新中...' })).toBeDisabled();
  });
});

describe('an expanded row', () => {
  it('stays open when the user selects text in it, and still toggles on a plain click', async () => {
    const user = userEvent.setup();
    render(<ActivityLog orders={[order]} ledger={[]} />);
    await user.click(within(rowOf('充值订单 到账')).getByRole('button', { name: '展开详情' }));
    const line = screen.getByText('商户订单号：VT2025ABC');
    // A drag that selects the line ends in a click on the row.
    window.getSelection()?.selectAllChildren(line);
    fireEvent.click(line);
    expect(screen.getByText('商户订单号：VT2025ABC')).toBeInTheDocument();
    window.getSelection()?.removeAllRanges();
    fireEvent.click(line);
    expect(screen.queryByText('商户订单号：VT2025ABC')).not.toBeInTheDocument();
  });
});
