import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GatewayError, type CreditPackage, type UserProfile } from '@/lib/gateway';
import { AccountPage, type AccountPageProps } from './AccountPage';

const me: UserProfile = {
  user_id: 'u-1',
  username: '林夏',
  email: 'linxia@example.com',
  status: 'Active',
  credit_balance: 120,
  active_tasks: 2,
};

const packages: CreditPackage[] = [
  { id: 'p-2', name: '进阶包', credits: 100, bonus_credits: 20, price: 25, description: '', is_enabled: true, sort_order: 2 },
  { id: 'p-1', name: '基础包', credits: 50, bonus_credits: 0, price: 10, description: '适合初次体验', is_enabled: true, sort_order: 1 },
  { id: 'p-0', name: '停售包', credits: 999, price: 1, is_enabled: false, sort_order: 0 },
];

function renderPage(props: Partial<AccountPageProps> = {}) {
  const all: AccountPageProps = {
    me,
    downloadDir: '/home/linxia/Downloads',
    tasks: [],
    packages,
    ledger: [],
    isChoosingDownloadDir: false,
    onChooseDownloadDir: vi.fn().mockResolvedValue(undefined),
    onSignOut: vi.fn().mockResolvedValue(undefined),
    onCreatePaymentOrder: vi.fn().mockResolvedValue(undefined),
    onRedeemCoupon: vi.fn().mockResolvedValue(undefined),
    ...props,
  };
  return { ...render(<AccountPage {...all} />), props: all };
}

const couponInput = () => screen.getByRole('textbox', { name: '优惠码' });

describe('AccountPage', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'], now: Date.parse('2025-03-07T10:00:00+08:00') });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows identity, status pill and the two tiles', () => {
    renderPage();
    expect(screen.getByRole('heading', { name: '林夏' })).toBeInTheDocument();
    expect(screen.getByText('linxia@example.com')).toBeInTheDocument();
    expect(screen.getByText('正常使用')).toHaveClass('status-pill', 'tone-success');
    expect(screen.getByText('当前积分').nextSibling).toHaveTextContent('120');
    expect(screen.getByText('活跃任务').nextSibling).toHaveTextContent('2');
  });

  it('draws a year of tasks with tooltips on shown days only', () => {
    renderPage({
      tasks: [
        { id: 't-1', workflow_key: 'x', status: 'succeeded', params_json: {}, created_at: '2025-03-06T16:30:00Z', updated_at: '' },
        { id: 't-2', workflow_key: 'x', status: 'failed', params_json: {}, created_at: '2024-03-01T00:00:00Z', updated_at: '' },
      ],
    });
    expect(screen.getByText('过去一年里有 1 次创作')).toBeInTheDocument();
    const grid = screen.getByRole('group', { name: '用户最近一年的每日创作活跃图' });
    expect(grid.querySelectorAll('.contribution-week')).toHaveLength(53);
    expect(grid.querySelectorAll('.contribution-cell.is-empty')).toHaveLength(6);
    expect(grid.querySelectorAll('.contribution-cell.is-empty[title]')).toHaveLength(0);
    const today = grid.querySelector('[title="2025-03-07 发起 1 次创作"]');
    expect(today).toHaveClass('contribution-cell', 'level-4');
    expect(today).toHaveAttribute('aria-label', '2025-03-07 发起 1 次创作');
    // Every shown day is an image named by its words; empty days and the legend say nothing.
    const days = within(grid).getAllByRole('img');
    expect(days).toHaveLength(365);
    expect(days.every((day) => day.getAttribute('aria-label') === day.getAttribute('title'))).toBe(true);
    expect(within(grid).getByRole('img', { name: '2025-03-07 发起 1 次创作' })).toBe(today);
    expect(document.querySelector('.contribution-legend')).toHaveAttribute('aria-hidden', 'true');
    expect(grid.querySelectorAll('.contribution-cell.level-0')).toHaveLength(364);
    expect(document.querySelectorAll('.contribution-legend .contribution-cell')).toHaveLength(5);
  });

  it('offers the enabled packages in order with their credits, bonus and price', () => {
    renderPage();
    expect(screen.getByText('2 个套餐')).toBeInTheDocument();
    const cards = screen.getAllByRole('button', { name: '购买' }).map((button) => button.closest('article') as HTMLElement);
    expect(cards.map((card) => within(card).getByRole('heading').textContent)).toEqual(['基础包', '进阶包']);
    const [basic, advanced] = cards as [HTMLElement, HTMLElement];
    expect(within(basic).getByText('50 积分')).toBeInTheDocument();
    expect(within(basic).getByText('适合初次体验')).toBeInTheDocument();
    expect(within(basic).queryByText(/赠送/)).not.toBeInTheDocument();
    expect(within(basic).getByText('￥10')).toBeInTheDocument();
    expect(within(advanced).getByText('120 积分')).toBeInTheDocument();
    expect(within(advanced).getByText('赠送 20')).toHaveClass('meta-chip', 'is-cost');
    expect(within(advanced).getByText('标准积分套餐')).toBeInTheDocument();
    expect(screen.queryByText('停售包')).not.toBeInTheDocument();
  });

  it('says so when no package is offered', () => {
    renderPage({ packages: [packages[2] as CreditPackage] });
    expect(screen.getByText('0 个套餐')).toBeInTheDocument();
    expect(screen.getByText('当前没有可购买的积分套餐。')).toBeInTheDocument();
  });

  it('buys through the root without waiting, once per press, and stays available after a failure', async () => {
    const user = userEvent.setup();
    const onCreatePaymentOrder = vi.fn().mockRejectedValueOnce(new Error('支付页打开失败')).mockReturnValue(new Promise(() => {}));
    renderPage({ onCreatePaymentOrder });
    const buy = within(screen.getByText('进阶包').closest('article') as HTMLElement).getByRole('button', { name: '购买' });
    await user.click(buy);
    await user.click(buy);
    expect(onCreatePaymentOrder.mock.calls).toEqual([
      ['p-2', 'alipay'],
      ['p-2', 'alipay'],
    ]);
    expect(buy).toBeEnabled();
  });

  it('shows the folder in force and chooses another through the root', async () => {
    const user = userEvent.setup();
    const { props, rerender } = renderPage();
    expect(screen.getByText('/home/linxia/Downloads')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '更改文件夹' }));
    expect(props.onChooseDownloadDir).toHaveBeenCalledOnce();
    rerender(<AccountPage {...props} isChoosingDownloadDir downloadDir={null} />);
    expect(screen.getByRole('button', { name: '选择中...' })).toBeDisabled();
    expect(screen.getByText('尚未设置，保存时由系统选择位置。')).toBeInTheDocument();
  });

  it('shows why the folder could not be chosen', async () => {
    const user = userEvent.setup();
    renderPage({ onChooseDownloadDir: vi.fn().mockRejectedValue('EOF while parsing a value at line 1 column 0') });
    await user.click(screen.getByRole('button', { name: '更改文件夹' }));
    expect(await screen.findByText('本地登录信息已过期或格式不兼容，请重新注册或登录账号。')).toHaveClass('message', 'error');
  });
});

describe('coupon form', () => {
  it('upper-cases the code as it is typed, keeping the caret in place', async () => {
    const user = userEvent.setup();
    renderPage();
    await user.type(couponInput(), 'vt-ab12');
    expect(couponInput()).toHaveValue('VT-AB12');
    await user.type(couponInput(), 'x', { initialSelectionStart: 2, initialSelectionEnd: 2 });
    expect(couponInput()).toHaveValue('VTX-AB12');
    expect((couponInput() as HTMLInputElement).selectionStart).toBe(3);
  });

  it('asks for a code when only blanks were typed, without calling the gateway', async () => {
    const user = userEvent.setup();
    const { props } = renderPage();
    await user.type(couponInput(), '   ');
    await user.click(screen.getByRole('button', { name: '兑换' }));
    expect(screen.getByText('请输入优惠码后再兑换。')).toBeInTheDocument();
    expect(props.onRedeemCoupon).not.toHaveBeenCalled();
    await user.type(couponInput(), 'a');
    expect(screen.queryByText('请输入优惠码后再兑换。')).not.toBeInTheDocument();
  });

  it('redeems the trimmed code, busy meanwhile, then clears the input', async () => {
    const user = userEvent.setup();
    let finish = () => {};
    const onRedeemCoupon = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderPage({ onRedeemCoupon });
    await user.type(couponInput(), '  vt-1  {Enter}');
    expect(onRedeemCoupon).toHaveBeenCalledWith('VT-1');
    expect(screen.getByRole('button', { name: '兑换中...' })).toBeDisabled();
    await user.type(couponInput(), '{Enter}');
    expect(onRedeemCoupon).toHaveBeenCalledOnce();
    await act(async () => finish());
    expect(screen.getByText('兑换成功，积分已自动到账。')).toBeInTheDocument();
    expect(couponInput()).toHaveValue('');
    expect(screen.getByRole('button', { name: '兑换' })).toBeEnabled();
  });

  it.each([
    ['the gateway detail as sent', new GatewayError(400, 'coupon_expired'), 'coupon_expired'],
    ['a fixed sentence for a failure that is no error', 'offline', '优惠码兑换失败，请稍后重试。'],
  ])('shows %s and keeps the code', async (_case, failure, text) => {
    const user = userEvent.setup();
    renderPage({ onRedeemCoupon: vi.fn().mockRejectedValue(failure) });
    await user.type(couponInput(), 'vt-9');
    await user.click(screen.getByRole('button', { name: '兑换' }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(couponInput()).toHaveValue('VT-9');
    expect(screen.getByRole('button', { name: '兑换' })).toBeEnabled();
  });
});
