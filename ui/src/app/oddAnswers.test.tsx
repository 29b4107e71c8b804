import { render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { WorkflowRunPageProps } from '@/features/run';
import { Route, Routes } from 'react-router';
import { readWorkflowSummaries } from '@/lib/gateway';
import { fakeGateway, fakeHost, session, type Answer } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { AppRoot } from './AppRoot';
import { createQueryClient } from './queryClient';

// Every wrong JSON type a member can arrive as. A case replaces one member of a good record with
// one of them, and the page must still render the record's other members.
const wrongValues: readonly unknown[] = [{ nested: 1 }, [1], 7, 'x', true, null];
const kindOf = (value: unknown): string =>
  value === null ? 'null' : Array.isArray(value) ? 'array' : typeof value === 'object' ? 'object' : typeof value;
const wrongFor = (kinds: readonly string[]) => wrongValues.filter((value) => !kinds.includes(kindOf(value)));
const label = (value: unknown) => JSON.stringify(value);

const me = { user_id: 'u-1', username: 'lin', email: 'lin@example.cn', status: 'active', credit_balance: 80, active_tasks: 1 };

/** The same answer, as often as a page asks (the task list is polled). */
const always = (answer: Answer): Answer[] => Array.from({ length: 30 }, () => answer);

function renderAt(hash: string, answers: Partial<Record<'me' | 'workflows' | 'packages' | 'ledger' | 'orders' | 'tasks', unknown>>) {
  window.history.replaceState(null, '', `/${hash}`);
  fakeHost(session, { get_client_version: () => '1.3.2', get_default_download_dir: () => '/home/lin/下载' });
  fakeGateway({
    'GET /api/v1/me': always({ json: answers.me ?? me }),
    'GET /api/v1/workflows': always({ json: answers.workflows ?? [] }),
    'GET /api/v1/packages': always({ json: answers.packages ?? [] }),
    'GET /api/v1/credits/ledger': always({ json: answers.ledger ?? [] }),
    'GET /api/v1/payments/orders': always({ json: answers.orders ?? [] }),
    'GET /api/v1/tasks': always({ json: answers.tasks ?? [] }),
  });
  render(<AppRoot queryClient={createQueryClient()} />);
}

const text = (selector: string) => document.querySelector(selector)?.textContent;
const tile = (caption: string) => screen.getByText(caption).nextElementSibling?.textContent;

afterEach(() => {
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
});

/** One case per member and wrong value, with the variants of a list record told apart by their id. */
function memberCases(kinds: Record<string, readonly string[]>) {
  return Object.entries(kinds).flatMap(([member, own]) => wrongFor(own).map((value) => [`${member} as ${label(value)}`, member, value] as const));
}

/** Per member, one list answer holding the good record with that member replaced by each wrong value. */
function listCases(good: Record<string, unknown>, kinds: Record<string, readonly string[]>, idOf: (member: string, at: number) => unknown) {
  return Object.entries(kinds).map(([member, own]) => {
    const list = wrongFor(own).map((value, at) => ({ ...good, id: idOf(member, at), [member]: value }));
    return [member, list] as const;
  });
}

describe('an odd profile', () => {
  const cases = memberCases({
    user_id: ['string', 'number'],
    username: ['string'],
    email: ['string'],
    status: ['string'],
    credit_balance: ['number'],
    active_tasks: ['number'],
  });

  it.each(cases)('with %s: the sidebar and the account page show the rest', async (_case, member, value) => {
    renderAt('#/account', { me: { ...me, [member]: value } });
    expect(await screen.findByRole('heading', { name: '购买积分' })).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: '主导航' })).toBeInTheDocument();
    const textShown = (name: string, good: string) => (member === name ? '-' : good);
    expect(text('.sidebar-account-name')).toBe(textShown('username', 'lin'));
    expect(text('.sidebar-account-email')).toBe(textShown('email', 'lin@example.cn'));
    expect(text('.account-identity-copy h2')).toBe(textShown('username', 'lin'));
    expect(text('.account-identity-copy p')).toBe(textShown('email', 'lin@example.cn'));
    // A number that is not one shows no figure.
    expect(text('.sidebar-account-balance')).toBe(member === 'credit_balance' ? '' : '80 / 80');
    expect(tile('当前积分')).toBe(member === 'credit_balance' ? '' : '80');
    expect(tile('活跃任务')).toBe(member === 'active_tasks' ? '' : '1');
    expect(text('.account-identity-head .status-pill')).toBe(member === 'status' ? '未知状态' : '正常使用');
  });

  it.each(wrongValues.map((value) => [label(value), value] as const))('with every member %s: the workbench shows', async (_case, value) => {
    renderAt('#/workbench', { me: Object.fromEntries(Object.keys(me).map((member) => [member, value])) });
    expect(await screen.findByRole('group', { name: '工作台能力列表' })).toBeInTheDocument();
    expect(document.querySelectorAll('.workflow-card').length).toBeGreaterThan(0);
    expect(text('.sidebar-account-name')).toBe(typeof value === 'string' ? value : '-');
  });
});

describe('odd ledger entries and orders in the activity log', () => {
  const entry = {
    delta: -3,
    reason: 'task_consume',
    note: 'workflow:wf',
    task_id: 't-9',
    actor_type: 'user',
    actor_id: 9,
    payment_order_id: 'o-x',
    created_at: '2025-01-01T00:00:00Z',
  };
  const order = {
    status: 'paid',
    pay_url: 'https://pay.example/1',
    amount: 30,
    credits: 300,
    out_trade_no: 'VT1',
    platform_trade_no: 'P1',
    package_snapshot: { name: '基础' },
    created_at: '2025-01-01T00:00:00Z',
    updated_at: '2025-01-01T00:01:00Z',
    paid_at: '2025-01-01T00:02:00Z',
  };
  // What each member shows in its row; a case expects every text but its own member's.
  const entryTexts: Record<string, string> = { reason: '任务扣减', delta: '-3', task_id: '任务 t-9', created_at: '2025/01/01 08:00:00' };
  const orderTexts: Record<string, string> = { status: '已完成支付', package_snapshot: '基础', out_trade_no: '单号 VT1', credits: '300 积分' };

  const ledgerCases = listCases(
    entry,
    {
      delta: ['number'],
      reason: ['string'],
      note: ['string'],
      task_id: ['string', 'number'],
      actor_type: ['string'],
      actor_id: ['string', 'number'],
      payment_order_id: ['string', 'number'],
      created_at: ['string'],
    },
    (member, at) => `${member}-${at}`,
  ).map(([member, list]) => ['ledger', member, list, entryTexts] as const);
  const orderCases = listCases(
    order,
    {
      status: ['string'],
      pay_url: ['string'],
      amount: ['number'],
      credits: ['number'],
      out_trade_no: ['string'],
      platform_trade_no: ['string'],
      package_snapshot: ['object'],
      created_at: ['string'],
      updated_at: ['string'],
      paid_at: ['string'],
    },
    (member, at) => `${member}-${at}`,
  ).map(([member, list]) => ['orders', member, list, orderTexts] as const);

  it.each([...ledgerCases, ...orderCases])('%s with an odd %s: every row shows with the rest', async (record, member, list, texts) => {
    renderAt('#/tasks', { [record]: list });
    expect(await screen.findByText(`第 1 / 1 页，共 ${list.length} 条`)).toBeInTheDocument();
    const rows = [...document.querySelectorAll('.activity-log-row')];
    expect(rows).toHaveLength(list.length);
    const expected = Object.entries(texts).filter(([name]) => name !== member);
    for (const row of rows) for (const [, shown] of expected) expect(row.textContent).toContain(shown);
  });
});

describe('odd tasks in the results gallery', () => {
  const task = {
    workflow_key: 'wf-x',
    status: 'succeeded',
    queue_ahead_count: 2,
    queue_position: 3,
    result_asset: { kind: 'json', mime_type: 'application/json', file_name: 'a.json' },
    result_payload: { ok: true },
    params_json: { prompt: 'p-line' },
    created_at: '2025-01-01T00:00:00Z',
    updated_at: '2025-01-02T00:00:00Z',
  };
  const texts: Record<string, string> = { workflow_key: 'wf-x', params_json: 'p-line', updated_at: '2025/01/02 08:00:00' };
  const cases = listCases(
    task,
    {
      workflow_key: ['string'],
      status: ['string'],
      queue_ahead_count: ['number'],
      queue_position: ['number'],
      result_asset: ['object'],
      params_json: ['object'],
      created_at: ['string'],
      updated_at: ['string'],
    },
    (member, at) => `${member}-${at}`,
  );

  it.each(cases)('with an odd %s: every card shows with the rest', async (member, list) => {
    renderAt('#/results', { tasks: list });
    await waitFor(() => expect(document.querySelectorAll('.gallery-card')).toHaveLength(list.length));
    const expected = Object.entries(texts).filter(([name]) => name !== member);
    for (const card of document.querySelectorAll('.gallery-card')) {
      for (const [, shown] of expected) expect(card.textContent).toContain(shown);
    }
  });
});

describe('odd credit packages on the account page', () => {
  const pack = { name: '基础', credits: 100, bonus_credits: 10, price: 9.9, description: '说明', is_enabled: true, sort_order: 2 };
  const texts: Record<string, string> = { name: '基础', price: '￥9.9', description: '说明' };
  const cases = listCases(
    pack,
    {
      name: ['string'],
      credits: ['number'],
      bonus_credits: ['number'],
      price: ['number'],
      description: ['string'],
      is_enabled: ['boolean'],
      sort_order: ['number'],
    },
    (member, at) => `${member}-${at}`,
  );

  it.each(cases)('with an odd %s: every package shows with the rest', async (member, list) => {
    renderAt('#/account', { packages: list });
    expect(await screen.findByRole('heading', { name: '购买积分' })).toBeInTheDocument();
    // Only packages that say they are enabled are offered.
    const offered = member === 'is_enabled' ? 0 : list.length;
    await waitFor(() => expect(document.querySelectorAll('.package-grid .package-card')).toHaveLength(offered), { timeout: 2000 });
    const expected = Object.entries(texts).filter(([name]) => name !== member);
    for (const card of document.querySelectorAll('.package-grid .package-card')) {
      for (const [, shown] of expected) expect(card.textContent).toContain(shown);
    }
  });
});

describe('odd workflow summaries', () => {
  const summary = {
    workflow_key: 'odd_flow',
    display_name: '奇怪',
    entry_title: '奇怪流程',
    entry_subtitle: '副标题',
    description: '说明',
    sort_order: 5,
    task_type: 'image_generation',
    result_kind: 'image',
    timeout_sec: 120,
    complexity_label: '高阶',
    asset_slots: { ref: { kind: 'image', required: true, label: '参考图', help_text: '', accept: ['.png'] } },
    param_schema: [{ key: 'prompt', label: '提示词', control: 'textarea', required: true, placeholder: '' }],
    required_params: ['prompt'],
    credit_cost: 3,
    client_visible: true,
  };
  const cases = memberCases({
    display_name: ['string'],
    entry_title: ['string'],
    entry_subtitle: ['string'],
    description: ['string'],
    sort_order: ['number'],
    task_type: ['string'],
    result_kind: ['string'],
    timeout_sec: ['number'],
    complexity_label: ['string'],
    asset_slots: ['object'],
    param_schema: ['array'],
    required_params: ['array'],
    credit_cost: ['number'],
    client_visible: ['boolean'],
  });

  let WorkflowRunPage: (props: WorkflowRunPageProps) => ReactNode;
  beforeAll(async () => {
    WorkflowRunPage = (await import('@/features/run/page')).default;
  });

  // The workflow list is read as the session overview reads it, then handed to the page.
  it.each(cases)('with %s: the run page shows', (_case, member, value) => {
    fakeHost(session);
    renderWithProviders(
      <Routes>
        <Route path="/workflows/:workflowSlug" element={<WorkflowRunPage workflows={readWorkflowSummaries([{ ...summary, [member]: value }])} onRefreshOverview={async () => {}} />} />
      </Routes>,
      { route: '/workflows/odd_flow' },
    );
    expect(screen.getByRole('button', { name: '下一步' })).toBeInTheDocument();
    expect(text('.run-page h1')).toBe(member === 'entry_title' ? '' : '奇怪流程');
  });

  it('with every member odd: the workbench shows the others', async () => {
    const odd = Object.fromEntries(Object.keys(summary).map((member) => [member, member === 'workflow_key' ? 'odd_flow' : { nested: 1 }]));
    renderAt('#/workbench', { workflows: [odd] });
    expect(await screen.findByRole('group', { name: '工作台能力列表' })).toBeInTheDocument();
    expect(document.querySelectorAll('.workflow-card').length).toBeGreaterThan(0);
  });
});
