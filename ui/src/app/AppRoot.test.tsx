import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type AuthState, type Transport } from '@/lib/bridge';
import { fakeGateway, fakeHost, session, type Answer } from '@/test/fakes';
import { AppRoot } from './AppRoot';
import { createQueryClient } from './queryClient';

const me = { user_id: 'u-1', username: 'lin', email: 'lin@example.cn', credit_balance: 80, active_tasks: 0 };
const signedInRoutes = (): Record<string, Answer[]> => ({
  'GET /api/v1/me': [{ json: me }],
  'GET /api/v1/workflows': [{ json: [] }],
  'GET /api/v1/packages': [{ json: [] }],
  'GET /api/v1/credits/ledger': [{ json: [] }, { json: [] }],
  'GET /api/v1/payments/orders': [{ json: [] }],
  'GET /api/v1/tasks': [{ json: [] }, { json: [] }, { json: [] }],
});

function renderRoot() {
  const client = createQueryClient();
  render(<AppRoot queryClient={client} />);
  return client;
}

function startAt(hash: string) {
  window.history.replaceState(null, '', `/${hash}`);
}

function signedInHost(stored: AuthState | null = session) {
  return fakeHost(stored, { get_client_version: () => '1.3.2', get_default_download_dir: () => '/home/lin/下载' });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  startAt('');
});

describe('document title from the client version', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.title = 'Vantorel';
  });

  it('appends the version the host reports', async () => {
    const transport = vi.fn<Transport>(async (command) => (command === 'get_client_version' ? '1.3.2' : null));
    setTransport(transport);
    fakeGateway({ 'GET /api/v1/packages': [{ json: [] }] });
    renderRoot();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(document.title).toBe('Vantorel 1.3.2');
    expect(transport).toHaveBeenCalledWith('get_client_version', {});
  });

  it('stays exactly "Vantorel" when the version cannot be read, after its one retry, and the boot goes on', async () => {
    const transport = vi.fn<Transport>(async (command) => {
      if (command === 'get_client_version') throw 'not available yet';
      return null;
    });
    setTransport(transport);
    fakeGateway({ 'GET /api/v1/packages': [{ json: [] }] });
    renderRoot();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(document.title).toBe('Vantorel');
    expect(transport.mock.calls.filter(([command]) => command === 'get_client_version')).toHaveLength(2);
    expect(screen.getByRole('heading', { name: '进入创作' })).toBeInTheDocument();
  });
});

describe('boot decision in the window', () => {
  it('shows the booting screen until the session and the version are read', async () => {
    let answerVersion: (version: string) => void = () => {};
    fakeHost(null, { get_client_version: () => new Promise<string>((resolve) => (answerVersion = resolve)), get_default_download_dir: () => null });
    fakeGateway({ 'GET /api/v1/packages': [{ json: [] }] });
    renderRoot();
    expect(await screen.findByRole('heading', { name: '正在准备创作空间' })).toBeInTheDocument();
    expect(screen.getByText('正在同步你的账号会话与本地设置。')).toBeInTheDocument();
    expect(screen.queryByRole('button')).not.toBeInTheDocument();
    act(() => answerVersion('1.3.2'));
    expect(await screen.findByRole('heading', { name: '进入创作' })).toBeInTheDocument();
  });

  it('without a stored session opens the sign-in page in register mode at any address, leaving it as it is', async () => {
    startAt('#/results');
    const host = signedInHost(null);
    const { sent } = fakeGateway({ 'GET /api/v1/packages': [{ json: [] }] });
    renderRoot();
    expect(await screen.findByText('创建账号。')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '注册' })).toBeInTheDocument();
    expect(window.location.hash).toBe('#/results');
    expect(sent.map((request) => request.path)).toEqual(['/api/v1/packages']);
    expect(host.calls.map((call) => call.command)).not.toContain('clear_auth_state');
  });

  it('signs out silently when the gateway refuses the stored session and its refresh', async () => {
    const host = signedInHost();
    fakeGateway({
      'GET /api/v1/me': [{ status: 401, json: { detail: 'invalid_token' } }],
      'GET /api/v1/workflows': [{ status: 401, json: { detail: 'invalid_token' } }],
      'POST /api/v1/auth/refresh': [{ status: 401, json: { detail: 'invalid_token' } }],
      'GET /api/v1/packages': [{ json: [] }],
    });
    renderRoot();
    expect(await screen.findByText('创建账号。')).toBeInTheDocument();
    expect(host.stored).toBeNull();
    expect(document.querySelector('.message.error')).toBeNull();
  });

  it('shows the unreachable screen after the retry, and "重新连接" brings the shell back', async () => {
    vi.useFakeTimers();
    signedInHost();
    const routes = signedInRoutes();
    const down: Answer = { status: 502, text: 'upstream down' };
    routes['GET /api/v1/me'] = [down, down, { json: me }];
    routes['GET /api/v1/workflows'] = [{ json: [] }, { json: [] }, { json: [] }];
    fakeGateway(routes);
    renderRoot();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole('heading', { name: '正在准备创作空间' })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByRole('heading', { name: '暂时无法连接创作服务' })).toBeInTheDocument();
    expect(screen.getByText('upstream down')).toBeInTheDocument();
    vi.useRealTimers();
    await userEvent.click(screen.getByRole('button', { name: '重新连接' }));
    expect(await screen.findByRole('navigation', { name: '主导航' })).toBeInTheDocument();
  });

  // A keyring the user refused to unlock is asked again only for the user's own action: the boot read
  // and its retry leave the flag out, "重新连接" sends it on its first attempt and not on the retry.
  it('"重新连接" reads the session as the user\'s action, the boot reads and retries do not', async () => {
    vi.useFakeTimers();
    const locked = 'The keyring that holds the protection key is locked';
    const transport = vi.fn<Transport>(async (command) => {
      if (command === 'load_auth_state') throw locked;
      return command === 'get_client_version' ? '1.3.2' : null;
    });
    setTransport(transport);
    fakeGateway({ 'GET /api/v1/packages': [{ json: [] }] });
    const loads = () => transport.mock.calls.filter(([command]) => command === 'load_auth_state').map(([, args]) => args);
    renderRoot();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText(locked)).toBeInTheDocument();
    expect(loads()).toEqual([{}, {}]);

    act(() => screen.getByRole('button', { name: '重新连接' }).click());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(loads()).toEqual([{}, {}, { userAction: true }, {}]);
    expect(screen.getByText(locked)).toBeInTheDocument();
  });

  it.each(['#/', '#/activate', '#/no-such-page'])('signed in, %s lands on the workbench without a new history entry', async (hash) => {
    startAt(hash);
    const entries = window.history.length;
    signedInHost();
    fakeGateway(signedInRoutes());
    renderRoot();
    await waitFor(() => expect(window.location.hash).toBe('#/workbench'));
    expect(window.history.length).toBe(entries);
    const nav = await screen.findByRole('navigation', { name: '主导航' });
    await waitFor(() => expect(within(nav).getByRole('link', { name: '创作台' })).toHaveClass('is-active'));
  });
});

describe('sign-in through the root', () => {
  it('shows the sign-in failure over an earlier code failure, then signs in and shows the shell', async () => {
    const host = signedInHost(null);
    const routes = signedInRoutes();
    fakeGateway({
      ...routes,
      'POST /api/v1/auth/send-otp': [{ status: 429, json: { detail: '请求过于频繁' } }],
      'POST /api/v1/auth/login': [{ status: 401, json: { detail: 'user_suspended' } }, { json: { ...session, token_type: 'bearer' } }],
    });
    renderRoot();
    await userEvent.type(await screen.findByRole('textbox', { name: '邮箱' }), 'lin@example.cn');
    await userEvent.click(screen.getByRole('button', { name: '发送验证码' }));
    expect(await screen.findByText('请求过于频繁')).toHaveClass('message', 'error');
    await userEvent.click(screen.getByRole('button', { name: '返回登录' }));
    await userEvent.type(screen.getByRole('textbox', { name: '账号' }), 'lin');
    await userEvent.type(screen.getByLabelText('密码'), 'pw');
    await userEvent.click(screen.getByRole('button', { name: '登录账号' }));
    expect(await screen.findByText('当前账号已被冻结，请联系管理员处理。')).toBeInTheDocument();
    expect(screen.queryByText('请求过于频繁')).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '登录账号' }));
    expect(await screen.findByRole('navigation', { name: '主导航' })).toBeInTheDocument();
    expect(host.stored).toEqual(session);
    expect(window.location.hash).toBe('#/workbench');
  });
});

