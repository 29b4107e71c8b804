import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Link, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LedgerEntry, TaskRecord, UserProfile } from '@/lib/gateway';
import { useAnnounce, type StatusBanner } from '@/shared';
import { fakeGateway, fakeHost, session, type Answer } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { readViewedResults, viewedResultsKey, writeViewedResults } from '../viewedResults';
import { SidebarShell } from './SidebarShell';

const me: UserProfile = { user_id: 'u-1', username: 'lin', email: 'lin@example.cn', credit_balance: 80, active_tasks: 0 };
const image = { kind: 'image', mime_type: 'image/png', file_name: 'a.png' };
const task = (id: string, status: string, withResult = false): TaskRecord => ({
  id,
  workflow_key: 'text_to_image',
  status,
  params_json: {},
  created_at: '2025-03-07T01:05:03Z',
  updated_at: '2025-03-07T01:05:03Z',
  ...(withResult ? { result_asset: image } : {}),
});

function renderShell({
  tasks = [[]],
  route = '/workbench',
  ledger = [],
  banner = null,
  profile = me,
}: { tasks?: TaskRecord[][]; route?: string; ledger?: LedgerEntry[]; banner?: StatusBanner | null; profile?: UserProfile } = {}) {
  fakeHost(session);
  const answers: Answer[] = tasks.map((list) => ({ json: list }));
  fakeGateway({ 'GET /api/v1/tasks': answers });
  return renderWithProviders(
    <SidebarShell me={profile} ledger={ledger} statusBanner={banner} onSignOut={async () => {}}>
      <p>page</p>
    </SidebarShell>,
    { route },
  );
}

const nav = () => screen.getByRole('navigation', { name: '主导航' });

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('navigation', () => {
  it.each([
    ['/workbench', '创作台'],
    ['/tasks', '进度'],
    ['/results', '作品'],
    ['/account', '权益'],
    ['/workflows/text-to-image', null],
  ])('on %s highlights %s', async (route, label) => {
    renderShell({ route });
    const links = within(nav()).getAllByRole('link').filter((link) => link.classList.contains('nav-link'));
    expect(links.map((link) => link.textContent)).toEqual(['创作台', '进度', '作品', '权益']);
    expect(links.filter((link) => link.classList.contains('is-active')).map((link) => link.textContent)).toEqual(label ? [label] : []);
    expect(screen.getByRole('link', { name: /^打开权益页面/ }).classList.contains('is-active')).toBe(route === '/account');
    await waitFor(() => expect(screen.getByText('page')).toBeInTheDocument());
  });

  it('following a section link highlights it at once', async () => {
    renderShell();
    const audio = within(screen.getByRole('group', { name: '工作台能力列表' })).getByRole('link', { name: '声音创作' });
    expect(audio).toHaveAttribute('href', '/workbench?section=audio');
    await userEvent.click(audio);
    expect(audio).toHaveClass('nav-sublink', 'is-active');
  });

  it('leaving the workbench clears the section highlight', async () => {
    renderShell({ route: '/workbench?section=video' });
    const group = screen.getByRole('group', { name: '工作台能力列表' });
    expect(within(group).getByRole('link', { name: '动态视觉' })).toHaveClass('is-active');
    await userEvent.click(within(nav()).getByRole('link', { name: '进度' }));
    expect(group.querySelector('.is-active')).toBeNull();
  });
});

describe('badges', () => {
  it('count running tasks and unviewed results, and show nothing for zero', async () => {
    writeViewedResults(['done-1']);
    renderShell({
      tasks: [[task('q', 'queued'), task('p', 'provisioning'), task('g', 'generating', true), task('done-1', 'succeeded', true), task('done-2', 'succeeded', true), task('f', 'failed')]],
    });
    expect(await within(nav()).findByLabelText('3 项创作正在进行')).toHaveTextContent('3');
    expect(within(nav()).getByLabelText('2 个新作品待查看')).toHaveTextContent('2');
  });

  it('no badge without running tasks or new results', async () => {
    writeViewedResults(['done-1']);
    const { client } = renderShell({ tasks: [[task('done-1', 'succeeded', true), task('f', 'failed')]] });
    await waitFor(() => expect(client.getQueryData(['tasks'])).toHaveLength(2));
    expect(nav().querySelector('.nav-badge')).toBeNull();
  });

  it('follow views from this window and from other windows, but not a clearing of all storage', async () => {
    renderShell({ tasks: [[task('a', 'succeeded', true), task('b', 'succeeded', true)]] });
    expect(await within(nav()).findByLabelText('2 个新作品待查看')).toBeInTheDocument();
    act(() => writeViewedResults(['a']));
    expect(within(nav()).getByLabelText('1 个新作品待查看')).toBeInTheDocument();
    window.localStorage.setItem(viewedResultsKey, '["a","b"]');
    act(() => window.dispatchEvent(new StorageEvent('storage', { key: null })));
    expect(within(nav()).getByLabelText('1 个新作品待查看')).toBeInTheDocument();
    act(() => window.dispatchEvent(new StorageEvent('storage', { key: viewedResultsKey })));
    expect(nav().querySelector('.nav-badge')).toBeNull();
  });

  it('prune viewed ids of deleted results after a load, and not before the first one', async () => {
    writeViewedResults(['gone', 'kept']);
    renderShell({ tasks: [[task('kept', 'succeeded', true)], [task('kept', 'succeeded', true)]] });
    expect(readViewedResults()).toEqual(['gone', 'kept']);
    await waitFor(() => expect(readViewedResults()).toEqual(['kept']));
  });

  // The shell keeps what the prune read from the store, not only what a change event announced.
  it.each([
    [
      'another window cleared all storage, which announces nothing here',
      () => {},
      () => {
        window.localStorage.clear();
        window.dispatchEvent(new StorageEvent('storage', { key: null }));
      },
      4,
    ],
    [
      'the store could not be read when the shell opened',
      () =>
        vi.spyOn(Storage.prototype, 'getItem').mockImplementationOnce(() => {
          throw new Error('SecurityError');
        }),
      () => {},
      2,
    ],
  ])('follow the pruned list after %s', async (_case, beforeOpening, meanwhile, unviewed) => {
    writeViewedResults(['a', 'b']);
    beforeOpening();
    const results = [task('a', 'succeeded', true), task('b', 'succeeded', true), task('c', 'succeeded', true)];
    const { client } = renderShell({ tasks: [results, [...results, task('d', 'succeeded', true)]] });
    await waitFor(() => expect(client.getQueryData(['tasks'])).toHaveLength(3));
    act(meanwhile);
    await act(() => client.refetchQueries({ queryKey: ['tasks'] }));
    expect(within(nav()).getByLabelText(`${unviewed} 个新作品待查看`)).toBeInTheDocument();
  });

  it('keep the stored list when the task list cannot be read', async () => {
    writeViewedResults(['a']);
    const { client } = renderShell({ tasks: [] });
    await waitFor(() => expect(client.getQueryState(['tasks'])?.fetchFailureCount).toBeGreaterThan(0));
    expect(readViewedResults()).toEqual(['a']);
  });
});

describe('account card and banner', () => {
  it('shows the balance over the capacity with a bar as wide as the share left', () => {
    const ledger = [{ id: 1, delta: -20, reason: 'task_charge', task_id: 't', created_at: '' }];
    renderShell({ ledger });
    const card = screen.getByRole('link', { name: /^打开权益页面/ });
    expect(within(card).getByText('lin')).toBeInTheDocument();
    expect(within(card).getByText('lin@example.cn')).toBeInTheDocument();
    expect(within(card).getByText('80 / 100')).toBeInTheDocument();
    expect(card.querySelector('.sidebar-account-progress')).toHaveAttribute('aria-hidden', 'true');
    expect(card.querySelector<HTMLElement>('.sidebar-account-progress-fill')?.style.width).toBe('80%');
  });

  it('is named by where it leads first, then by what it shows, without a label over its text', () => {
    renderShell();
    const card = screen.getByRole('link', { name: /^打开权益页面/ });
    expect(card).not.toHaveAttribute('aria-label');
    expect(card.firstElementChild).toHaveClass('visually-hidden');
    expect(card.firstElementChild).toHaveTextContent('打开权益页面');
    const name = card.textContent?.replace(/\s+/g, '') ?? '';
    expect(name).toBe('打开权益页面账号linlin@example.cn积分80/80');
    expect(screen.getByRole('link', { name: /^打开权益页面\s*账号\s*lin\s*lin@example\.cn\s*积分\s*80 \/ 80$/ })).toBe(card);
  });

  it('a zero capacity shows the balance alone and an empty bar', () => {
    renderShell({ profile: { ...me, credit_balance: 0 } });
    const card = screen.getByRole('link', { name: /^打开权益页面/ });
    expect(within(card).getByText('0')).toBeInTheDocument();
    expect(card.textContent).not.toContain(' / ');
    expect(card.querySelector<HTMLElement>('.sidebar-account-progress-fill')?.style.width).toBe('0%');
  });

  it.each<[string, Partial<StatusBanner>, boolean]>([
    ['with label and action', { actionLabel: '重新检查', onAction: vi.fn() }, true],
    ['with an action but no label', { onAction: vi.fn() }, false],
    ['with a label but no action', { actionLabel: '重新检查' }, false],
  ])('a banner %s', async (_case, extra, button) => {
    const banner: StatusBanner = { tone: 'danger', title: '无法检查桌面客户端更新', detail: '网络异常', ...extra };
    renderShell({ banner });
    const shown = screen.getByRole('status');
    expect(shown).toHaveClass('alert-banner', 'tone-danger');
    expect(within(shown).getByText('无法检查桌面客户端更新').tagName).toBe('STRONG');
    const action = within(shown).queryByRole('button');
    expect(action !== null).toBe(button);
    if (action) {
      expect(action).toHaveClass('button-primary');
      await userEvent.click(action);
      expect(extra.onAction).toHaveBeenCalledTimes(1);
    }
  });
});

describe('the live region', () => {
  function Speaker() {
    const announce = useAnnounce();
    return (
      <>
        <button type="button" onClick={() => announce('创作已开始')}>
          开始
        </button>
        <Link to="/results">去作品</Link>
      </>
    );
  }
  const region = () => must(document.querySelector<HTMLElement>('.app-announcer'));

  it('is one polite region off the screen inside the main landmark, silent at first and through polls', async () => {
    vi.useFakeTimers();
    try {
      renderShell({ tasks: [[], [task('q', 'queued')], [task('q', 'succeeded', true)]] });
      expect(document.querySelectorAll('.app-announcer')).toHaveLength(1);
      expect(region()).toHaveAttribute('aria-live', 'polite');
      expect(region()).toHaveClass('visually-hidden');
      expect(screen.getByRole('main')).toContainElement(region());
      await act(() => vi.advanceTimersByTimeAsync(10_000));
      expect(within(nav()).getByLabelText('1 个新作品待查看')).toBeInTheDocument();
      expect(region()).toBeEmptyDOMElement();
    } finally {
      vi.useRealTimers();
    }
  });

  it('says what a page posts and keeps it across pages', async () => {
    fakeHost(session);
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [] }] });
    renderWithProviders(
      <Routes>
        <Route element={<SidebarShell me={me} ledger={[]} statusBanner={null} onSignOut={async () => {}} />}>
          <Route path="workflows/x" element={<Speaker />} />
          <Route path="results" element={<p>作品页</p>} />
        </Route>
      </Routes>,
      { route: '/workflows/x' },
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '开始' }));
    const first = region().firstElementChild;
    expect(region()).toHaveTextContent('创作已开始');
    await user.click(screen.getByRole('link', { name: '去作品' }));
    expect(screen.getByText('作品页')).toBeInTheDocument();
    expect(region()).toHaveTextContent('创作已开始');
    expect(region().firstElementChild).toBe(first);
  });
});

function must<T>(value: T | null | undefined): T {
  if (value === null || value === undefined) throw new Error('missing');
  return value;
}
