import { act, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { fakeEvents, fakeHost, session } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { gatewaySummary } from '@/test/summaries';
import { useFinishNotifications } from './useFinishNotifications';

const workflows = [gatewaySummary({ workflow_key: 'text_to_image', entry_title: '灵感生图' })];

const task = (id: string, status: string): TaskRecord => ({
  id,
  workflow_key: 'text_to_image',
  status,
  params_json: { prompt: `提示 ${id}` },
  created_at: '2025-03-07T01:00:00Z',
  updated_at: '2025-03-07T01:05:00Z',
});

function Watcher({ userId }: { userId: string | null }) {
  useFinishNotifications({ userId, workflows });
  const { pathname, search } = useLocation();
  return <p data-testid="address">{`${pathname}${search}`}</p>;
}

function renderWatcher(userId: string | null = 'u-1') {
  const view = renderWithProviders(<Watcher userId={userId} />, { route: '/workbench' });
  const poll = (tasks: TaskRecord[]) => act(() => void view.client.setQueryData(['tasks'], tasks));
  // Another user signs in, as the root would pass it on: same cache, same router.
  const signIn = (next: string | null) =>
    view.rerender(
      <QueryClientProvider client={view.client}>
        <MemoryRouter initialEntries={['/workbench']}>
          <Watcher userId={next} />
        </MemoryRouter>
      </QueryClientProvider>,
    );
  return { ...view, poll, signIn };
}

const setVisibility = (state: DocumentVisibilityState) =>
  Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });

const notified = (host: ReturnType<typeof fakeHost>) => host.calls.filter(({ command }) => command === 'show_notification').map(({ args }) => args);

let focused = true;
beforeEach(() => {
  focused = true;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});
afterEach(() => {
  Reflect.deleteProperty(document, 'visibilityState');
  vi.useRealTimers();
});

describe('finish notifications', () => {
  it('announces a task finishing while the window is not focused, once, and nothing on the first load', () => {
    const host = fakeHost(session, { show_notification: () => null });
    const { poll } = renderWatcher();
    focused = false;
    poll([task('old', 'succeeded'), task('t1', 'queued')]);
    poll([task('old', 'succeeded'), task('t1', 'succeeded')]);
    poll([task('old', 'succeeded'), task('t1', 'succeeded')]);
    expect(notified(host)).toEqual([{ id: 'task-succeeded:t1', title: '灵感生图 · 已完成', body: '提示 t1' }]);
  });

  it('says nothing while someone looks at the window, and does not bring it up later', () => {
    const host = fakeHost(session, { show_notification: () => null });
    const { poll } = renderWatcher();
    poll([task('t1', 'queued'), task('t2', 'queued')]);
    poll([task('t1', 'succeeded'), task('t2', 'queued')]);
    focused = false;
    poll([task('t1', 'succeeded'), task('t2', 'queued')]);
    expect(notified(host)).toEqual([]);
  });

  it('announces also to a focused window that is hidden, and groups what finished in one poll', () => {
    const host = fakeHost(session, { show_notification: () => null });
    const { poll } = renderWatcher();
    poll([task('a', 'queued'), task('b', 'queued'), task('c', 'queued')]);
    setVisibility('hidden');
    poll([task('a', 'succeeded'), task('b', 'succeeded'), task('c', 'succeeded')]);
    expect(notified(host)).toEqual([{ id: 'tasks-succeeded:a', title: '3 项创作已完成', body: '灵感生图' }]);
  });

  it('starts from a fresh baseline for each signed-in user and is silent while nobody is', () => {
    const host = fakeHost(session, { show_notification: () => null });
    const { poll, signIn } = renderWatcher();
    focused = false;
    poll([task('a', 'queued')]);
    signIn('u-2');
    poll([task('a', 'succeeded'), task('b', 'queued')]);
    expect(notified(host)).toEqual([]);
    poll([task('a', 'succeeded'), task('b', 'failed')]);
    expect(notified(host).map(({ id }) => id)).toEqual(['task-failed:b']);
    signIn(null);
    poll([task('c', 'queued')]);
    poll([task('c', 'succeeded')]);
    expect(notified(host)).toHaveLength(1);
  });

  it('fails nowhere when the desktop has no notification service', async () => {
    const host = fakeHost(session, {
      show_notification: () => {
        throw 'The name org.freedesktop.Notifications was not provided by any .service files';
      },
    });
    const { poll } = renderWatcher();
    focused = false;
    poll([task('a', 'queued')]);
    poll([task('a', 'succeeded')]);
    await act(async () => {});
    expect(notified(host)).toHaveLength(1);
  });
});

describe('activating a notification', () => {
  it.each([
    ['a result opens in the lightbox', 'task-succeeded:t1', '/results?open=t1'],
    ['a failure opens the activity log', 'task-failed:t2', '/tasks'],
    ['several results open the wall', 'tasks-succeeded:a', '/results'],
    ['an id this client did not make changes nothing', 'other:1', '/workbench'],
  ])('%s', (_case, id, address) => {
    const events = fakeEvents();
    fakeHost(session);
    renderWatcher();
    act(() => events.emit('notification-activated', { id }));
    expect(screen.getByTestId('address')).toHaveTextContent(address);
  });

  it('ignores activations while nobody is signed in, and malformed ones', () => {
    const events = fakeEvents();
    fakeHost(session);
    renderWatcher(null);
    expect(events.listenerCount('notification-activated')).toBe(0);
    act(() => events.emit('notification-activated', { id: 'task-failed:t2' }));
    expect(screen.getByTestId('address')).toHaveTextContent('/workbench');
  });
});

describe('keeping the list fresh while the window is hidden', () => {
  function pollingSetup() {
    vi.useFakeTimers();
    fakeHost(session);
    const lists = [[task('a', 'queued')], [task('a', 'succeeded')]];
    const queryFn = vi.fn(async () => lists.shift() ?? []);
    const view = renderWatcher();
    view.client.setQueryDefaults(['tasks'], { queryFn });
    const later = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    return { ...view, queryFn, later };
  }

  it('re-reads the list every five seconds while hidden and something runs, and stops when nothing does', async () => {
    const { poll, queryFn, later } = pollingSetup();
    poll([task('a', 'queued')]);
    await later(5000);
    expect(queryFn).not.toHaveBeenCalled();
    setVisibility('hidden');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await later(4999);
    expect(queryFn).not.toHaveBeenCalled();
    await later(1);
    expect(queryFn).toHaveBeenCalledTimes(1);
    await later(5000);
    expect(queryFn).toHaveBeenCalledTimes(2);
    await later(15000);
    expect(queryFn).toHaveBeenCalledTimes(2);
  });

  it('leaves the polling to the shell once the window shows again', async () => {
    const { poll, queryFn, later } = pollingSetup();
    setVisibility('hidden');
    poll([task('a', 'queued')]);
    await later(5000);
    expect(queryFn).toHaveBeenCalledTimes(1);
    setVisibility('visible');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await later(20000);
    expect(queryFn).toHaveBeenCalledTimes(1);
  });
});
