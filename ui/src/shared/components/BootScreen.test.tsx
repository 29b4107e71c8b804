import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { BootScreen } from './BootScreen';

describe('boot screen', () => {
  it('shows the eyebrow, title and detail, and no button without actions', () => {
    render(<BootScreen title="正在准备创作空间" detail="正在同步你的账号会话与本地设置。" />);
    expect(screen.getByText('VANTOREL')).toHaveClass('eyebrow');
    expect(screen.getByRole('main')).toContainElement(screen.getByRole('heading', { level: 1, name: '正在准备创作空间' }));
    expect(screen.queryByRole('button')).not.toBeInTheDocument();
  });

  it.each([
    ['its label', '重新检查', '重新检查'],
    ['"继续" without a label', undefined, '继续'],
  ])('offers a banner action as a secondary button with %s', async (_case, actionLabel, text) => {
    const onAction = vi.fn();
    render(<BootScreen title="t" detail="d" banner={{ tone: 'warning', title: '发现桌面端新版本 1.4.0', detail: 'x', actionLabel, onAction }} />);
    const banner = screen.getByRole('status');
    expect(screen.getByRole('main')).toContainElement(banner);
    expect(banner).toHaveClass('alert-banner', 'tone-warning');
    await userEvent.click(within(banner).getByRole('button', { name: text }));
    expect(within(banner).getByRole('button')).toHaveClass('button-secondary');
    expect(onAction).toHaveBeenCalledTimes(1);
  });

  it('offers its own action as a primary button, "重试" without a label', async () => {
    const onAction = vi.fn();
    render(<BootScreen title="t" detail="d" onAction={onAction} />);
    await userEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(screen.getByRole('button')).toHaveClass('button-primary');
    expect(onAction).toHaveBeenCalledTimes(1);
  });
});
