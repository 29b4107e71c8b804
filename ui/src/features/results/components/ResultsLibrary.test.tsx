import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readViewedResults } from '@/features/shell';
import type { TaskRecord } from '@/lib/gateway';
import { fakeHost, session } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { gatewaySummary } from '@/test/summaries';
import { fakeObjectUrls } from '../testing';
import { ResultsGalleryPage } from './ResultsGalleryPage';

const workflows = [
  gatewaySummary({ workflow_key: 't2i', entry_title: '文生图', result_kind: 'image' }),
  gatewaySummary({ workflow_key: 'song', entry_title: '歌词成曲', result_kind: 'audio' }),
];

function task(id: string, prompt: string, overrides: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    workflow_key: 't2i',
    status: 'succeeded',
    params_json: { prompt },
    result_asset: { kind: 'image', mime_type: 'image/png', file_name: `${id}.png` },
    created_at: '2025-03-07T01:05:03Z',
    updated_at: '2025-03-07T01:05:03Z',
    ...overrides,
  };
}

/**
 * A gateway holding a task list that deletions change; a deletion of an id in `refuse` fails, one
 * in `hold` waits until the test lets it go.
 */
function libraryGateway(initial: TaskRecord[]) {
  const state = { tasks: [...initial], refuse: new Map<string, string>(), hold: new Set<string>(), deletes: [] as string[] };
  const held: (() => void)[] = [];
  let inFlight = 0;
  let most = 0;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
      const { pathname } = new URL(String(input));
      const method = init?.method ?? 'GET';
      const json = (body: unknown, status = 200) =>
        new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
      if (method === 'GET' && pathname === '/api/v1/tasks') return json(state.tasks);
      if (method === 'GET' && pathname.endsWith('/artifact')) return new Response('BYTES', { headers: { 'content-type': 'image/png' } });
      const deleted = /^\/api\/v1\/tasks\/([^/]+)$/.exec(pathname);
      if (method === 'DELETE' && deleted) {
        const id = decodeURIComponent(deleted[1] as string);
        state.deletes.push(id);
        inFlight += 1;
        most = Math.max(most, inFlight);
        if (state.hold.has(id)) await new Promise<void>((resolve) => held.push(resolve));
        inFlight -= 1;
        const refusal = state.refuse.get(id);
        if (refusal !== undefined) return json({ detail: refusal }, 409);
        state.tasks = state.tasks.filter((listed) => listed.id !== id);
        return new Response(null, { status: 204 });
      }
      throw new Error(`unscripted request ${method} ${pathname}`);
    }),
  );
  return {
    state,
    most: () => most,
    releaseAll: () => act(async () => held.splice(0).forEach((release) => release())),
  };
}

function Location() {
  const { pathname, search } = useLocation();
  return <output data-testid="location">{`${pathname}${search}`}</output>;
}

function renderLibrary(route = '/results') {
  const view = renderWithProviders(
    <>
      <ResultsGalleryPage workflows={workflows} />
      <Location />
    </>,
    { route },
  );
  // The root's session names the signed-in user; the list arrives only after this.
  view.client.setQueryData(['bootstrap-session'], {
    auth: session,
    me: { user_id: 'u-1', username: 'mia', email: '', credit_balance: 0, active_tasks: 0 },
    workflows: [],
  });
  return view;
}

const wall = () => screen.getByRole('region', { name: '作品画廊' });
const cardIds = () => [...wall().querySelectorAll<HTMLElement>('.gallery-card')].map((card) => card.dataset.taskId);
const cardOf = (id: string) => {
  const card = document.querySelector<HTMLElement>(`.gallery-card[data-task-id="${id}"]`);
  if (!card) throw new Error(`no card ${id}`);
  return card;
};
const location = () => screen.getByTestId('location').textContent;

let urls: ReturnType<typeof fakeObjectUrls>;
beforeEach(() => {
  fakeHost(session);
  urls = fakeObjectUrls();
});
afterEach(() => {
  urls.restore();
  vi.unstubAllGlobals();
});

const seeded = [
  task('run', 'red fox at dawn', { status: 'running', result_asset: null }),
  task('fox', 'Red Fox at dawn'),
  task('cat', 'a sleepy cat'),
  task('ode', 'an ode to the sea', { workflow_key: 'song', result_asset: { kind: 'audio', mime_type: 'audio/wav', file_name: 'ode.wav' } }),
];

describe('finding results', () => {
  it('filters the wall by every term as the user types, and keeps the search in the address', async () => {
    libraryGateway(seeded);
    renderLibrary();
    await waitFor(() => expect(cardIds()).toEqual(['run', 'fox', 'cat', 'ode']));
    const search = screen.getByRole('searchbox', { name: '搜索作品' });
    expect(search).toHaveAttribute('placeholder', '搜索作品');
    await userEvent.type(search, 'FOX dawn');
    await waitFor(() => expect(cardIds()).toEqual(['run', 'fox']));
    expect(location()).toBe('/results?q=FOX+dawn');
    await userEvent.type(search, ' whale');
    expect(await screen.findByText('没有匹配的作品')).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: '作品画廊' })).not.toBeInTheDocument();
  });

  it('reads the view from the address and combines the choice with the kind chips', async () => {
    libraryGateway(seeded);
    renderLibrary('/results?kind=audio');
    await waitFor(() => expect(cardIds()).toEqual(['ode']));
    const chips = screen.getByRole('group', { name: '作品类型' });
    expect(within(chips).getAllByRole('button').map((chip) => chip.textContent)).toEqual(['图像', '音频']);
    expect(within(chips).getByRole('button', { name: '音频' })).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(within(chips).getByRole('button', { name: '图像' }));
    await waitFor(() => expect(cardIds()).toEqual(['run', 'fox', 'cat', 'ode']));
    expect(location()).toBe('/results?kind=audio%2Cimage');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: '筛选作品' }), '未收藏');
    // Running cards show under "全部作品" only.
    await waitFor(() => expect(cardIds()).toEqual(['fox', 'cat', 'ode']));
    expect(location()).toBe('/results?kind=audio%2Cimage&show=others');
  });

  it('walks the lightbox through the results shown only', async () => {
    libraryGateway([task('a', 'fox one'), task('b', 'cat'), task('c', 'fox two')]);
    renderLibrary('/results?q=fox');
    await waitFor(() => expect(cardIds()).toEqual(['a', 'c']));
    await userEvent.click(cardOf('a'));
    await screen.findByRole('dialog', { name: '图片高清预览' });
    await userEvent.keyboard('{ArrowRight}');
    await waitFor(() => expect(readViewedResults()).toEqual(['a', 'c']));
  });
});

describe('favourites', () => {
  it('are toggled beside the card, kept for the user across a restart, and shown by "已收藏"', async () => {
    libraryGateway(seeded);
    const first = renderLibrary();
    await waitFor(() => expect(cardIds()).toHaveLength(4));
    const slot = cardOf('cat').parentElement as HTMLElement;
    const toggle = within(slot).getByRole('button', { name: '收藏' });
    // A control inside the card's own button would reach no one.
    expect(cardOf('cat').contains(toggle)).toBe(false);
    expect(within(cardOf('run').parentElement as HTMLElement).queryByRole('button', { name: '收藏' })).toBeNull();
    await userEvent.click(toggle);
    expect(within(slot).getByRole('button', { name: '取消收藏' })).toBeInTheDocument();
    expect(slot).toHaveClass('is-favourite');
    first.unmount();

    renderLibrary('/results?show=favorites');
    await waitFor(() => expect(cardIds()).toEqual(['cat']));
  });

  it('are set from the lightbox as well', async () => {
    libraryGateway(seeded);
    renderLibrary();
    await waitFor(() => expect(cardIds()).toHaveLength(4));
    await userEvent.click(cardOf('fox'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    await userEvent.click(within(view).getByRole('button', { name: '收藏' }));
    expect(within(view).getByRole('button', { name: '取消收藏' })).toBeInTheDocument();
    expect(within(cardOf('fox').parentElement as HTMLElement).getByRole('button', { name: '取消收藏' })).toBeInTheDocument();
  });

  it('of a task the gateway no longer lists are dropped at the next list', async () => {
    const gateway = libraryGateway(seeded);
    const first = renderLibrary();
    const { client } = first;
    await waitFor(() => expect(cardIds()).toHaveLength(4));
    for (const id of ['fox', 'cat']) await userEvent.click(within(cardOf(id).parentElement as HTMLElement).getByRole('button', { name: '收藏' }));
    gateway.state.tasks = gateway.state.tasks.filter((listed) => listed.id !== 'cat');
    await act(() => client.invalidateQueries({ queryKey: ['tasks'] }));
    await waitFor(() => expect(cardIds()).toEqual(['run', 'fox', 'ode']));
    first.unmount();
    // The task coming back later does not bring its favourite back.
    gateway.state.tasks = seeded;
    renderLibrary('/results?show=favorites');
    await waitFor(() => expect(cardIds()).toEqual(['fox']));
  });
});

describe('cleaning up', () => {
  const many = Array.from({ length: 9 }, (_, index) => task(`t${index}`, `作品 ${index}`));

  it('chooses by click, Shift+click and Ctrl+A among finished cards only', async () => {
    libraryGateway([task('run', 'x', { status: 'running', result_asset: null }), ...many]);
    renderLibrary();
    await waitFor(() => expect(cardIds()).toHaveLength(10));
    await userEvent.click(screen.getByRole('button', { name: '批量管理' }));
    expect(screen.getByRole('button', { name: '全选' })).toHaveFocus();
    expect(cardOf('run')).not.toHaveAttribute('role');
    await userEvent.click(cardOf('t1'));
    fireEvent.click(cardOf('t4'), { shiftKey: true });
    expect(screen.getByText('已选择 4 个作品')).toBeInTheDocument();
    expect(screen.getAllByRole('checkbox', { checked: true }).map((card) => card.dataset.taskId)).toEqual(['t1', 't2', 't3', 't4']);
    cardOf('t2').focus();
    await userEvent.keyboard(' ');
    expect(screen.getByText('已选择 3 个作品')).toBeInTheDocument();
    await userEvent.keyboard('{Control>}a{/Control}');
    expect(screen.getByText('已选择 9 个作品')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '完成' }));
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(cardOf('t1')).toHaveAttribute('role', 'button');
    expect(screen.getByRole('button', { name: '批量管理' })).toHaveFocus();
    // Escape leaves selection mode as "完成" does, once nothing lies above the wall.
    await userEvent.click(screen.getByRole('button', { name: '批量管理' }));
    await userEvent.click(cardOf('t0'));
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByRole('button', { name: '批量管理' })).toHaveFocus();
  });

  it('deletes the chosen results four at a time, leaves the failed ones and says what happened', async () => {
    const gateway = libraryGateway(many);
    gateway.state.refuse.set('t3', '任务仍被引用');
    gateway.state.refuse.set('t6', '另一个错误');
    renderLibrary();
    await waitFor(() => expect(cardIds()).toHaveLength(9));
    await userEvent.click(screen.getByRole('button', { name: '批量管理' }));
    await userEvent.click(screen.getByRole('button', { name: '全选' }));
    await userEvent.click(screen.getByRole('button', { name: '删除所选' }));
    const dialog = screen.getByRole('dialog', { name: '删除 9 个作品？' });
    await userEvent.click(within(dialog).getByRole('button', { name: '确认删除' }));
    expect(await screen.findByText('已删除 7 个作品，2 个删除失败：任务仍被引用')).toBeInTheDocument();
    expect(gateway.most()).toBeLessThanOrEqual(4);
    expect(gateway.state.deletes.sort()).toEqual(many.map((listed) => listed.id).sort());
    await waitFor(() => expect(cardIds()).toEqual(['t3', 't6']));
    expect(screen.getByText('已选择 2 个作品')).toBeInTheDocument();
  });

  it('on "取消" while deleting finishes what was sent and sends no more', async () => {
    const gateway = libraryGateway(many);
    for (const listed of many) gateway.state.hold.add(listed.id);
    renderLibrary();
    await waitFor(() => expect(cardIds()).toHaveLength(9));
    await userEvent.click(screen.getByRole('button', { name: '批量管理' }));
    await userEvent.click(screen.getByRole('button', { name: '全选' }));
    await userEvent.click(screen.getByRole('button', { name: '删除所选' }));
    await userEvent.click(screen.getByRole('button', { name: '确认删除' }));
    await waitFor(() => expect(gateway.state.deletes).toHaveLength(4));
    expect(await screen.findByText('正在删除 0/9')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '取消' }));
    await gateway.releaseAll();
    expect(await screen.findByText('已删除 4 个作品')).toBeInTheDocument();
    expect(gateway.state.deletes).toHaveLength(4);
    await waitFor(() => expect(cardIds()).toEqual(['t4', 't5', 't6', 't7', 't8']));
  });

  it('closes the confirmation on "取消" before anything is sent', async () => {
    const gateway = libraryGateway(many);
    renderLibrary();
    await waitFor(() => expect(cardIds()).toHaveLength(9));
    await userEvent.click(screen.getByRole('button', { name: '批量管理' }));
    await userEvent.click(cardOf('t0'));
    await userEvent.click(screen.getByRole('button', { name: '删除所选' }));
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(gateway.state.deletes).toEqual([]);
    expect(cardIds()).toHaveLength(9);
  });
});
