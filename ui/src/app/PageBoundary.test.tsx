import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeGateway, fakeHost, session } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { RootBoundary } from './PageBoundary';
import { SignedInRoutes, type SignedInRoutesProps } from './SignedInRoutes';

// A page that throws while `broken` holds, as a page meeting data it cannot render would.
const page = vi.hoisted(() => ({ broken: true }));
vi.mock('@/features/activity/page', () => ({
  default: function BrokenUntilFixed() {
    if (page.broken) throw new Error('render failed');
    return <p>日志已显示</p>;
  },
}));

const me = { user_id: 'u-1', username: 'lin', email: 'lin@example.cn', credit_balance: 80, active_tasks: 0 };
const props: SignedInRoutesProps = {
  shell: { me, ledger: [], statusBanner: null, onSignOut: async () => {} },
  workflows: [],
  onRefreshOverview: async () => {},
  activity: { orders: [], ledger: [], isRefreshing: false, onRefresh: async () => {} },
  account: {} as SignedInRoutesProps['account'],
};

function Thrower() {
  if (page.broken) throw new Error('render failed');
  return <p>窗口已显示</p>;
}

afterEach(() => {
  vi.unstubAllGlobals();
  page.broken = true;
});

// React reports every caught render error on the console; the cases expect them.
const quietConsole = () => vi.spyOn(console, 'error').mockImplementation(() => {});

describe('a page that throws', () => {
  it('shows the card inside the shell, and "重新加载" mounts the page again with fresh reads', async () => {
    quietConsole();
    fakeHost(session);
    const tasks = Array.from({ length: 5 }, () => ({ json: [] }));
    const { sent } = fakeGateway({ 'GET /api/v1/tasks': tasks });
    renderWithProviders(<SignedInRoutes {...props} />, { route: '/tasks' });

    expect(await screen.findByRole('heading', { name: '页面出错了' })).toBeInTheDocument();
    expect(screen.getByText('这个页面暂时无法显示，你的登录状态和作品不受影响。')).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: '主导航' })).toBeInTheDocument();
    expect(document.querySelector('.sidebar-account-name')?.textContent).toBe('lin');
    await waitFor(() => expect(sent).toHaveLength(1));

    page.broken = false;
    await userEvent.click(screen.getByRole('button', { name: '重新加载' }));
    expect(await screen.findByText('日志已显示')).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: '页面出错了' })).not.toBeInTheDocument();
    await waitFor(() => expect(sent).toHaveLength(2));
  });

  it('gives way to the next page the user opens', async () => {
    quietConsole();
    fakeHost(session);
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [] }, { json: [] }] });
    renderWithProviders(<SignedInRoutes {...props} />, { route: '/tasks' });
    expect(await screen.findByRole('heading', { name: '页面出错了' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('link', { name: '创作台' }));
    await waitFor(() => expect(screen.queryByRole('heading', { name: '页面出错了' })).not.toBeInTheDocument());
    expect(document.querySelectorAll('.workflow-card').length).toBeGreaterThan(0);
  });

  it('outside every page, fills the window with the card and recovers on "重新加载"', async () => {
    quietConsole();
    renderWithProviders(
      <RootBoundary>
        <Thrower />
      </RootBoundary>,
    );
    const heading = screen.getByRole('heading', { level: 1, name: '页面出错了' });
    expect(heading.closest('.boot-shell')).toBe(screen.getByRole('main'));
    page.broken = false;
    await userEvent.click(screen.getByRole('button', { name: '重新加载' }));
    expect(screen.getByText('窗口已显示')).toBeInTheDocument();
  });
});
