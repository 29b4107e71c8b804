import { describe, expect, it, vi } from 'vitest';
import type { SessionOverview } from '@/lib/gateway';
import { nextBanner, type StatusBanner } from '@/shared';
import type { DesktopUpdate, InstallProgress } from './api/update';
import { createDesktopUpdateFlow, type UpdateFlowInput } from './updateFlow';

const signedIn = (activeTasks: number): SessionOverview =>
  ({
    auth: { user_id: 'u-1', access_token: 'a', refresh_token: 'r' },
    me: { user_id: 'u-1', username: 'lin', email: 'l@x.cn', credit_balance: 10, active_tasks: activeTasks },
    workflows: [],
  }) as SessionOverview;

/** An offered version whose installations the test settles one by one. */
function fakeUpdate(version: string) {
  const runs: { report: (progress: InstallProgress) => void; succeed: () => void; fail: (error: unknown) => void }[] = [];
  const install = vi.fn(
    (onProgress: (progress: InstallProgress) => void) =>
      new Promise<void>((resolve, reject) => runs.push({ report: onProgress, succeed: resolve, fail: reject })),
  );
  const update: DesktopUpdate = { version, install };
  const run = (index: number) => {
    const found = runs[index];
    if (!found) throw new Error(`installation ${index + 1} never started`);
    return found;
  };
  return { update, install, run };
}

/** The flow with the root's banner rule: a banner that reads the same keeps the one shown. */
function harness() {
  const shown = { banner: null as StatusBanner | null, replacements: 0, history: [] as (StatusBanner | null)[] };
  const setBanner = (next: StatusBanner | null) => {
    shown.history.push(next);
    const kept = nextBanner(shown.banner, next);
    if (kept !== shown.banner) shown.replacements += 1;
    shown.banner = kept;
  };
  const reloadCheck = vi.fn(async () => {});
  const flow = createDesktopUpdateFlow({ setBanner, reloadCheck });
  return { shown, flow, reloadCheck };
}

const offering = (update: DesktopUpdate | null, session: UpdateFlowInput['session'] = null): UpdateFlowInput => ({
  session,
  check: { update, error: null, isError: false, isFetching: false },
});

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const preparing = { tone: 'warning', title: '发现桌面端新版本 1.4.0', detail: '正在准备自动下载并安装更新，完成后客户端会自动重启。' };

describe('starting the installation', () => {
  it.each<[string, UpdateFlowInput['session']]>([
    ['nobody is signed in', null],
    ['the session is still on its first load', undefined],
    ['the signed-in user has nothing in progress', signedIn(0)],
  ])('installs at once when %s', (_case, session) => {
    const { shown, flow } = harness();
    const { update, install } = fakeUpdate('1.4.0');
    flow.evaluate(offering(update, session));
    expect(shown.banner).toEqual(preparing);
    expect(install).toHaveBeenCalledTimes(1);
    expect(flow.attemptedVersion).toBe('1.4.0');
    expect(flow.installing).toBe(true);
  });

  it('waits while creations are in progress and starts on the first session load that reports none', () => {
    const { shown, flow } = harness();
    const { update, install } = fakeUpdate('1.4.0');
    flow.evaluate(offering(update, signedIn(2)));
    expect(shown.banner).toEqual({
      tone: 'warning',
      title: '发现桌面端新版本 1.4.0',
      detail: '当前有 2 项创作进行中。为避免打断任务，客户端会在空闲后自动开始更新。',
    });
    flow.evaluate(offering(update, signedIn(1)));
    expect(shown.banner?.detail).toBe('当前有 1 项创作进行中。为避免打断任务，客户端会在空闲后自动开始更新。');
    expect(install).not.toHaveBeenCalled();
    expect(flow.attemptedVersion).toBeNull();

    flow.evaluate(offering(update, signedIn(0)));
    expect(install).toHaveBeenCalledTimes(1);
    expect(shown.banner).toEqual(preparing);
  });
});

describe('the installation', () => {
  it('shows each phase, the stream of progress replacing the banner only once', async () => {
    const { shown, flow } = harness();
    const { update, run: nth } = fakeUpdate('1.4.0');
    flow.evaluate(offering(update));
    const run = nth(0);

    run.report({ phase: 'started', contentLength: 1000 });
    expect(shown.banner).toEqual({ tone: 'warning', title: '正在自动更新到 1.4.0', detail: '正在下载桌面更新包...' });

    const before = shown.replacements;
    run.report({ phase: 'progress', chunkLength: 10 });
    const first = shown.banner;
    for (let chunk = 0; chunk < 20; chunk += 1) run.report({ phase: 'progress', chunkLength: 10 });
    expect(shown.banner).toBe(first);
    expect(shown.replacements).toBe(before + 1);
    expect(first).toEqual({ tone: 'warning', title: '正在自动更新到 1.4.0', detail: '更新包正在下载并安装，完成后客户端会自动重启。' });

    run.report({ phase: 'finished' });
    expect(shown.banner).toEqual({ tone: 'success', title: '更新 1.4.0 已准备完成', detail: '客户端正在应用更新并自动重启。' });
    run.succeed();
    await settle();
    expect(flow.installing).toBe(false);
    flow.evaluate(offering(update));
    expect(shown.banner?.title).toBe('更新 1.4.0 已准备完成');
  });

  it('starts only one installation however often the decision runs meanwhile', () => {
    const { shown, flow } = harness();
    const { update, install, run } = fakeUpdate('1.4.0');
    flow.evaluate(offering(update));
    run(0).report({ phase: 'started' });
    const phase = shown.banner;
    for (const session of [undefined, null, signedIn(0), signedIn(3)]) flow.evaluate(offering(update, session));
    flow.evaluate({ session: null, check: { update, error: 'offline', isError: true, isFetching: false } });
    void flow.install();
    void flow.retry();
    expect(install).toHaveBeenCalledTimes(1);
    expect(shown.banner).toBe(phase);
  });

  it('tries a version once: after a failure it waits for "重新尝试"', async () => {
    const { shown, flow } = harness();
    const { update, install, run } = fakeUpdate('1.4.0');
    flow.evaluate(offering(update));
    run(0).fail('signature verification failed');
    await settle();

    const failure = shown.banner;
    expect(failure).toMatchObject({ tone: 'danger', title: '桌面客户端自动更新失败', detail: 'signature verification failed', actionLabel: '重新尝试' });
    for (const session of [signedIn(0), null, signedIn(2), signedIn(0)]) flow.evaluate(offering(update, session));
    expect(install).toHaveBeenCalledTimes(1);
    expect(shown.banner).toBe(failure);

    const retried = failure?.onAction?.();
    expect(install).toHaveBeenCalledTimes(2);
    run(1).report({ phase: 'started' });
    expect(shown.banner?.title).toBe('正在自动更新到 1.4.0');
    run(1).succeed();
    await retried;
    expect(flow.installing).toBe(false);
  });

  it('installs a newer offer even after an earlier version was tried', async () => {
    const { flow } = harness();
    const first = fakeUpdate('1.4.0');
    flow.evaluate(offering(first.update));
    first.run(0).fail('download failed');
    await settle();
    const second = fakeUpdate('1.4.1');
    flow.evaluate(offering(second.update));
    expect(second.install).toHaveBeenCalledTimes(1);
    expect(flow.attemptedVersion).toBe('1.4.1');
  });

  it('fails with its own sentence when there is nothing to install, a banner the next decision clears', async () => {
    const { shown, flow } = harness();
    flow.evaluate(offering(null));
    await flow.install();
    expect(shown.history.at(-2)).toMatchObject({ tone: 'danger', title: '桌面客户端自动更新失败', detail: '当前没有可安装的更新。', actionLabel: '重新尝试' });
    expect(shown.banner).toBeNull();
    expect(flow.attemptedVersion).toBeNull();
  });
});

describe('the check', () => {
  it('shows a failed check with "重新检查", which forgets the attempt, clears while loading and shows the new outcome', async () => {
    const { shown, flow, reloadCheck } = harness();
    const { update, install, run } = fakeUpdate('1.4.0');
    flow.evaluate(offering(update));
    run(0).fail('download failed');
    await settle();

    const failed = { session: null, check: { update: undefined, error: 'Could not fetch a valid release JSON from the remote', isError: true, isFetching: false } };
    flow.evaluate(failed);
    const banner = shown.banner;
    expect(banner).toMatchObject({
      tone: 'danger',
      title: '无法检查桌面客户端更新',
      detail: 'Could not fetch a valid release JSON from the remote',
      actionLabel: '重新检查',
    });
    flow.evaluate({ ...failed, session: signedIn(0) });
    expect(shown.banner).toBe(banner);

    await banner?.onAction?.();
    expect(reloadCheck).toHaveBeenCalledTimes(1);
    expect(flow.attemptedVersion).toBeNull();
    flow.evaluate({ ...failed, check: { ...failed.check, isFetching: true } });
    expect(shown.banner).toBeNull();
    flow.evaluate(offering(update));
    expect(install).toHaveBeenCalledTimes(2);
  });

  it('clears any banner, another part\'s included, at each change while no update is known', () => {
    const { shown, flow } = harness();
    shown.banner = { tone: 'danger', title: '支付页打开失败', detail: '无法打开窗口' };
    flow.evaluate(offering(null, signedIn(0)));
    expect(shown.banner).toBeNull();
  });
});
