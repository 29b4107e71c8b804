import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { PageErrorBoundary } from '@/shared';
import { onDemandPage, retryFailedPages } from './onDemandPage';

const Page = ({ name }: { name: string }) => <p>{name} 已显示</p>;
const loaded = { default: Page as ComponentType<{ name: string }> };
const chunkFailure = () => new TypeError('Failed to fetch dynamically imported module');

function renderOnDemand(load: () => Promise<typeof loaded>) {
  const OnDemand = onDemandPage(load);
  render(
    <PageErrorBoundary onReload={retryFailedPages}>
      <Suspense fallback={null}>
        <OnDemand name="日志" />
      </Suspense>
    </PageErrorBoundary>,
  );
}

describe('a page loaded on demand', () => {
  it('tries a failed load once more before anything shows', async () => {
    const load = vi.fn<() => Promise<typeof loaded>>().mockRejectedValueOnce(chunkFailure()).mockResolvedValue(loaded);
    renderOnDemand(load);
    expect(await screen.findByText('日志 已显示')).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('shows the card after the second failure, and "重新加载" loads it afresh', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const load = vi
      .fn<() => Promise<typeof loaded>>()
      .mockRejectedValueOnce(chunkFailure())
      .mockRejectedValueOnce(chunkFailure())
      .mockResolvedValue(loaded);
    renderOnDemand(load);
    expect(await screen.findByRole('heading', { name: '页面出错了' })).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
    await userEvent.click(screen.getByRole('button', { name: '重新加载' }));
    expect(await screen.findByText('日志 已显示')).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(3);
  });
});
