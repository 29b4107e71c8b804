import { dictionary, lookup } from '@/lib/dictionary';
import type { FormValues, ParamField, VisibleWhen, WorkflowSummary } from './model';
import { aspectRatioSizes, resolutionPresetSizes, type FrameSize, type ResolutionPreset } from './presets';

export function matchesVisibleWhen(values: FormValues, rule: VisibleWhen | null | undefined): boolean {
  if (!rule) return true;
  return Object.entries(rule).every(([key, allowed]) => allowed.includes(lookup(values, key) ?? ''));
}

export function fieldStep(field: Pick<ParamField, 'step'>): 1 | 2 {
  return field.step === 1 ? 1 : 2;
}

/**
 * Whether the field's control can show the value. A drop-down shows only its options, so a value
 * outside them would be sent while the user sees another one chosen.
 */
export function fieldOffers(field: Pick<ParamField, 'control' | 'options'>, value: string): boolean {
  return field.control !== 'select' || (field.options ?? []).some((option) => option.value === value);
}

/** A drop-down whose default it does not offer starts empty, so Next asks for a choice. */
export function initialFormValues(summary: Pick<WorkflowSummary, 'param_schema'>): FormValues {
  return dictionary(
    summary.param_schema.map((field) => {
      const value = field.default ?? '';
      return [field.key, fieldOffers(field, value) ? value : ''] as const;
    }),
  );
}

export function aspectRatioSize(values: FormValues): FrameSize {
  return { ...(lookup(aspectRatioSizes, values.aspect_ratio) ?? aspectRatioSizes['1:1']) };
}

export function resolutionSize(values: FormValues, fallbackPreset: ResolutionPreset = 'portrait_sd'): FrameSize {
  return { ...(lookup(resolutionPresetSizes, values.resolution_preset) ?? resolutionPresetSizes[fallbackPreset]) };
}

const speechLanguageNames: Readonly<Record<string, string>> = { auto: 'Auto', zh: 'Chinese', en: 'English' };
const songDurations: Readonly<Record<string, string>> = { short: '60', standard: '120' };
const songBpms: Readonly<Record<string, string>> = { slow: '90', medium: '120', fast: '150' };
const songLanguages: Readonly<Record<string, string>> = { zh: 'zh', en: 'en', auto: 'zh' };

export const speechLanguageName = (mode?: string): string => lookup(speechLanguageNames, mode) ?? 'Auto';
export const songDurationSeconds = (preset?: string): string => lookup(songDurations, preset) ?? '120';
export const songBpm = (preset?: string): string => lookup(songBpms, preset) ?? '120';
export const songLanguageCode = (mode?: string): string => lookup(songLanguages, mode) ?? 'zh';
