import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, screen } from '@testing-library/react';
import { useCallback, useState } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SessionOverview } from '@/lib/gateway';
import { AlertBanner, nextBanner, type StatusBanner } from '@/shared';
import { fakeEvents, fakeHost } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { useDesktopUpdateFlow } from './useDesktopUpdateFlow';

const signedIn = (activeTasks: number): SessionOverview =>
  ({
    auth: { user_id: 'u-1', access_token: 'a', refresh_token: 'r' },
    me: { user_id: 'u-1', username: 'lin', email: 'l@x.cn', credit_balance: 10, active_tasks: activeTasks },
    workflows: [],
  }) as SessionOverview;

/** Stands in for the root: one banner with the root's rule, shown with its action. */
function Root({ session }: { session: SessionOverview | null | undefined }) {
  const [banner, setBannerState] = useState<StatusBanner | null>(null);
  const setBanner = useCallback((next: StatusBanner | null) => setBannerState((shown) => nextBanner(shown, next)), []);
  useDesktopUpdateFlow({ session, setBanner });
  if (!banner) return <p>没有横幅</p>;
  return (
    <AlertBanner banner={banner}>
      {banner.onAction && <button onClick={() => void banner.onAction?.()}>{banner.actionLabel}</button>}
    </AlertBanner>
  );
}

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/**
 * Renders the stand-in root inside the providers of `renderWithProviders`; the function it answers
 * hands it a new session value, as a session load would.
 */
function renderRoot(initial: SessionOverview | null | undefined) {
  const view = renderWithProviders(<Root session={initial} />);
  return async (session: SessionOverview | null | undefined) => {
    view.rerender(
      <QueryClientProvider client={view.client}>
        <MemoryRouter>
          <Root session={session} />
        </MemoryRouter>
      </QueryClientProvider>,
    );
    await flush();
  };
}

/** Host answers that the test settles; each call of the command adds one. */
function pending() {
  const calls: ReturnType<typeof deferred<unknown>>[] = [];
  return {
    calls,
    answer: () => {
      const call = deferred<unknown>();
      calls.push(call);
      return call.promise;
    },
    nth: (index: number) => {
      const call = calls[index];
      if (!call) throw new Error(`the host was not asked ${index + 1} times`);
      return call;
    },
    // The check is loaded on demand, so the host is asked only after its module has arrived.
    called: (count: number) => vi.waitFor(() => expect(calls).toHaveLength(count)),
  };
}

const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const banner = () => screen.queryByRole('status');
const commands = (host: ReturnType<typeof fakeHost>) => host.calls.map(({ command }) => command);

beforeEach(() => {
  vi.useFakeTimers();
  window.__VANTOREL__ = { invoke: async () => null };
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the desktop update flow in the root', () => {
  it('checks once without retrying; "重新检查" clears the banner while it loads, then installs and restarts', async () => {
    const events = fakeEvents();
    const checks = pending();
    const downloads = pending();
    const host = fakeHost(null, {
      'shell:check_update': checks.answer,
      'shell:download_and_install': downloads.answer,
      'shell:restart': () => null,
    });
    const setSession = renderRoot(null);

    await checks.called(1);
    checks.nth(0).reject('Could not fetch a valid release JSON from the remote');
    await flush(5000);
    expect(banner()).toHaveTextContent('无法检查桌面客户端更新');
    expect(banner()).toHaveTextContent('Could not fetch a valid release JSON from the remote');
    expect(commands(host)).toEqual(['shell:check_update']);
    expect(host.calls[0]?.args).toEqual({ timeout: 15_000 });

    // A change of the session value keeps the banner and its action.
    await setSession(undefined);
    expect(banner()).toHaveTextContent('无法检查桌面客户端更新');
    fireEvent.click(screen.getByRole('button', { name: '重新检查' }));
    await flush();
    expect(banner()).toBeNull();
    expect(screen.getByText('没有横幅')).toBeInTheDocument();

    await checks.called(2);
    checks.nth(1).resolve({ version: '1.4.0' });
    await downloads.called(1);
    expect(banner()).toHaveTextContent('发现桌面端新版本 1.4.0');
    expect(banner()).toHaveTextContent('正在准备自动下载并安装更新，完成后客户端会自动重启。');
    expect(host.calls.at(-1)).toEqual({ command: 'shell:download_and_install', args: { version: '1.4.0' } });

    act(() => events.emit('update-download', { event: 'Started', contentLength: 2048 }));
    expect(banner()).toHaveTextContent('正在自动更新到 1.4.0正在下载桌面更新包...');
    act(() => {
      for (let chunk = 0; chunk < 8; chunk += 1) events.emit('update-download', { event: 'Progress', chunkLength: 256 });
    });
    expect(banner()).toHaveTextContent('更新包正在下载并安装，完成后客户端会自动重启。');
    act(() => events.emit('update-download', { event: 'Finished' }));
    expect(banner()).toHaveTextContent('更新 1.4.0 已准备完成客户端正在应用更新并自动重启。');
    expect(banner()).toHaveClass('tone-success');

    downloads.nth(0).resolve(null);
    await vi.waitFor(() => expect(commands(host)).toContain('shell:restart'));
    expect(commands(host)).toEqual(['shell:check_update', 'shell:check_update', 'shell:download_and_install', 'shell:restart']);
    expect(events.listenerCount('update-download')).toBe(0);
  });

  it('waits for creations in progress, installs on the session load that reports none, and tries a version once', async () => {
    fakeEvents();
    const downloads = pending();
    const host = fakeHost(null, {
      'shell:check_update': () => ({ version: '1.4.0' }),
      'shell:download_and_install': downloads.answer,
      'shell:restart': () => null,
    });
    const setSession = renderRoot(signedIn(2));
    await vi.waitFor(() => expect(banner()).not.toBeNull());
    expect(banner()).toHaveTextContent('当前有 2 项创作进行中。为避免打断任务，客户端会在空闲后自动开始更新。');
    expect(commands(host)).not.toContain('shell:download_and_install');

    await setSession(signedIn(0));
    await downloads.called(1);

    downloads.nth(0).reject('signature verification failed: the key id does not match');
    await flush();
    expect(banner()).toHaveTextContent('桌面客户端自动更新失败');
    expect(banner()).toHaveClass('tone-danger');

    for (const session of [signedIn(3), signedIn(0), null]) await setSession(session);
    expect(commands(host).filter((command) => command === 'shell:download_and_install')).toHaveLength(1);
    expect(banner()).toHaveTextContent('signature verification failed: the key id does not match');

    fireEvent.click(screen.getByRole('button', { name: '重新尝试' }));
    await downloads.called(2);
    expect(commands(host)).not.toContain('shell:restart');
  });

  it('outside the desktop host checks nothing and shows no banner', async () => {
    delete window.__VANTOREL__;
    const host = fakeHost(null);
    renderRoot(signedIn(0));
    await flush(5000);
    expect(banner()).toBeNull();
    expect(host.calls).toEqual([]);
  });
});
