import type { SelectOption } from './model';

export const imageAccept = ['.png', '.jpg', '.jpeg', '.webp'] as const;
export const videoAccept = ['.mp4', '.mov', '.webm', '.mkv'] as const;
export const audioAccept = ['.wav', '.mp3', '.flac', '.m4a', '.aac', '.ogg'] as const;

export const aspectRatioOptions: readonly SelectOption[] = [
  { label: '1:1 (正方形) · 1024 x 1024', value: '1:1' },
  { label: '16:9 (电脑横屏) · 1344 x 768', value: '16:9' },
  { label: '9:16 (手机竖屏) · 768 x 1344', value: '9:16' },
];

export const resolutionPresetOptions: readonly SelectOption[] = [
  { label: '竖屏 9:16 · 480 x 832', value: 'portrait_sd' },
  { label: '横屏 16:9 · 832 x 480', value: 'landscape_sd' },
  { label: '竖屏增强 · 720 x 1280', value: 'portrait_hd' },
  { label: '横屏增强 · 1280 x 720', value: 'landscape_hd' },
];

export const durationPresetOptions: readonly SelectOption[] = [
  { label: '短片 5 秒', value: 'short' },
  { label: '延展 8 秒', value: 'long' },
];

export const durationModeOptions: readonly SelectOption[] = [
  { label: '跟随默认时长', value: 'follow_default' },
  { label: '短片 5 秒', value: 'compact_clip' },
];

export const speechLanguageOptions: readonly SelectOption[] = [
  { label: '自动判断', value: 'auto' },
  { label: '中文', value: 'zh' },
  { label: '英文', value: 'en' },
];

export const songLengthOptions: readonly SelectOption[] = [
  { label: '精简版 约 60 秒', value: 'short' },
  { label: '完整版 约 120 秒', value: 'standard' },
];

export const tempoOptions: readonly SelectOption[] = [
  { label: '舒缓', value: 'slow' },
  { label: '自然', value: 'medium' },
  { label: '明快', value: 'fast' },
];

export interface FrameSize {
  width: string;
  height: string;
}

export type AspectRatio = '1:1' | '16:9' | '9:16';
export type ResolutionPreset = 'portrait_sd' | 'landscape_sd' | 'portrait_hd' | 'landscape_hd';

export const aspectRatioSizes: Readonly<Record<AspectRatio, FrameSize>> = {
  '1:1': { width: '1024', height: '1024' },
  '16:9': { width: '1344', height: '768' },
  '9:16': { width: '768', height: '1344' },
};

export const resolutionPresetSizes: Readonly<Record<ResolutionPreset, FrameSize>> = {
  portrait_sd: { width: '480', height: '832' },
  landscape_sd: { width: '832', height: '480' },
  portrait_hd: { width: '720', height: '1280' },
  landscape_hd: { width: '1280', height: '720' },
};
