import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Link } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { fakeGateway, fakeHost, session } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { gatewaySummary } from '@/test/summaries';
import { SignedInRoutes, type SignedInRoutesProps } from './SignedInRoutes';

const entry = '/workflows/all-in-one-image-to-video';
const me = { user_id: 'u-1', username: 'lin', email: 'lin@example.cn', credit_balance: 80, active_tasks: 0 };

const props: SignedInRoutesProps = {
  shell: { me, ledger: [], statusBanner: null, onSignOut: async () => {} },
  workflows: [],
  onRefreshOverview: async () => {},
  activity: { orders: [], ledger: [], isRefreshing: false, onRefresh: async () => {} },
  account: {} as SignedInRoutesProps['account'],
};

const currentStep = () => document.querySelector('.step-chip.is-current')?.textContent;
const slotCard = () => document.querySelector('[data-slot-key="source_image"]') as HTMLElement;

describe('a run page opened again', () => {
  it('starts a fresh wizard at step 1 with empty slots, even when opened from the same entry', async () => {
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [] }, { json: [] }] });
    fakeHost(session, {
      pick_file: () => '/photos/beach.png',
      upload_asset_native: () => ({
        status: 201,
        body: JSON.stringify({ id: 7, file_name: 'beach.png' }),
        contentType: 'application/json',
        sizeBytes: 10,
      }),
    });
    renderWithProviders(
      <>
        <SignedInRoutes {...props} onRefreshOverview={vi.fn(async () => {})} />
        <Link to={entry}>再次打开</Link>
      </>,
      { route: entry },
    );
    const user = userEvent.setup();

    await waitFor(() => expect(slotCard()).not.toBeNull());
    await user.click(within(slotCard()).getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(within(slotCard()).getAllByText('beach.png')).toHaveLength(2));
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(currentStep()).toBe('2');

    await user.click(screen.getByRole('link', { name: '再次打开' }));
    await waitFor(() => expect(currentStep()).toBe('1'));
    expect(within(slotCard()).getByText('未选择')).toBeInTheDocument();
    expect(within(slotCard()).queryByText('beach.png')).not.toBeInTheDocument();
  });
});

describe('a gateway workflow whose key is not a plain path segment', () => {
  it.each(['a/b', 'what?now', 'take#2', '100%', '50%2F', '草图 速写'])('opens its own run page from its card: "%s"', async (key) => {
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [] }] });
    fakeHost(session);
    const workflows = [gatewaySummary({ workflow_key: key, entry_title: '这个流程' })];
    renderWithProviders(<SignedInRoutes {...props} workflows={workflows} />, { route: '/workbench' });
    const card = screen.getByRole('heading', { level: 3, name: '这个流程' }).closest('article') as HTMLElement;
    await userEvent.setup().click(within(card).getByRole('link', { name: '开始创作' }));
    expect(await screen.findByRole('heading', { level: 1, name: '这个流程' })).toBeInTheDocument();
  });
});

describe('landmarks and titles of each signed-in page', () => {
  const account: SignedInRoutesProps['account'] = {
    me,
    downloadDir: null,
    tasks: [],
    packages: [],
    ledger: [],
    isChoosingDownloadDir: false,
    onChooseDownloadDir: async () => {},
    onSignOut: async () => {},
    onCreatePaymentOrder: async () => {},
    onRedeemCoupon: async () => {},
  };

  it.each([
    ['/workbench', '创作台', true],
    ['/tasks', '进度', true],
    ['/results', '作品', true],
    ['/account', '权益', true],
    [entry, '图生视频', false],
  ])('%s has one main landmark and one level-one heading, "%s"', async (route, title, hidden) => {
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [] }, { json: [] }] });
    fakeHost(session);
    renderWithProviders(<SignedInRoutes {...props} account={account} />, { route });
    const heading = await screen.findByRole('heading', { level: 1 });
    expect(heading).toHaveTextContent(title);
    expect(heading.classList.contains('visually-hidden')).toBe(hidden);
    expect(screen.getAllByRole('heading', { level: 1 })).toHaveLength(1);
    expect(screen.getAllByRole('main')).toHaveLength(1);
    expect(screen.getByRole('main')).toContainElement(heading);
  });
});
