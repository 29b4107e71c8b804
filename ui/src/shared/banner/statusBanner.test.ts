import { describe, expect, it, vi } from 'vitest';
import { nextBanner, type StatusBanner } from './statusBanner';

const base: StatusBanner = { tone: 'danger', title: '支付页打开失败', detail: '无法连接', actionLabel: '重试', onAction: vi.fn() };

describe('setting the banner', () => {
  it.each<[string, StatusBanner | null, StatusBanner | null, 'kept' | 'replaced']>([
    ['same reading, another action', base, { ...base, onAction: vi.fn() }, 'kept'],
    ['null over null', null, null, 'kept'],
    ['both without action label', { ...base, actionLabel: undefined }, { tone: 'danger', title: base.title, detail: base.detail }, 'kept'],
    ['another tone', base, { ...base, tone: 'warning' }, 'replaced'],
    ['another title', base, { ...base, title: '无法检查桌面客户端更新' }, 'replaced'],
    ['another detail', base, { ...base, detail: '别的原因' }, 'replaced'],
    ['another action label', base, { ...base, actionLabel: '继续' }, 'replaced'],
    ['a label where there was none', { ...base, actionLabel: undefined }, base, 'replaced'],
    ['cleared', base, null, 'replaced'],
    ['set over none', null, base, 'replaced'],
  ])('%s: %s', (_case, shown, next, outcome) => {
    expect(nextBanner(shown, next)).toBe(outcome === 'kept' ? shown : next);
  });
});
