import { describeError } from '@/lib/gateway';
import type { StatusBanner } from '@/shared';
import type { InstallPhase } from './api/update';

export const noUpdateToInstallText = '当前没有可安装的更新。';
export const recheckLabel = '重新检查';
export const retryLabel = '重新尝试';

type Action = () => Promise<void>;

export const checkFailedBanner = (error: unknown, onAction: Action): StatusBanner => ({
  tone: 'danger',
  title: '无法检查桌面客户端更新',
  detail: describeError(error),
  actionLabel: recheckLabel,
  onAction,
});

const foundTitle = (version: string) => `发现桌面端新版本 ${version}`;

export const waitingBanner = (version: string, activeTasks: number): StatusBanner => ({
  tone: 'warning',
  title: foundTitle(version),
  detail: `当前有 ${activeTasks} 项创作进行中。为避免打断任务，客户端会在空闲后自动开始更新。`,
});

export const preparingBanner = (version: string): StatusBanner => ({
  tone: 'warning',
  title: foundTitle(version),
  detail: '正在准备自动下载并安装更新，完成后客户端会自动重启。',
});

export function phaseBanner(phase: InstallPhase, version: string): StatusBanner {
  switch (phase) {
    case 'started':
      return { tone: 'warning', title: `正在自动更新到 ${version}`, detail: '正在下载桌面更新包...' };
    case 'progress':
      return { tone: 'warning', title: `正在自动更新到 ${version}`, detail: '更新包正在下载并安装，完成后客户端会自动重启。' };
    case 'finished':
      return { tone: 'success', title: `更新 ${version} 已准备完成`, detail: '客户端正在应用更新并自动重启。' };
  }
}

export const installFailedBanner = (error: unknown, onAction: Action): StatusBanner => ({
  tone: 'danger',
  title: '桌面客户端自动更新失败',
  detail: describeError(error),
  actionLabel: retryLabel,
  onAction,
});
