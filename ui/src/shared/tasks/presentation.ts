import { formatGatewayTime, type TaskRecord, type WorkflowSummary } from '@/lib/gateway';
import type { Tone } from '../banner/statusBanner';

export interface TaskPresentation {
  title: string;
  prompt: string;
  timestamp: string;
}

const statusTones: ReadonlyMap<string, Tone> = new Map([
  ['succeeded', 'success'],
  ['failed', 'danger'],
  ['cancelled', 'warning'],
]);

export const taskStatusTone = (status: string): Tone => statusTones.get(status) ?? 'default';

const isNumber = (value: unknown): value is number => typeof value === 'number' && !Number.isNaN(value);

function queueSuffix(task: Pick<TaskRecord, 'queue_ahead_count' | 'queue_position'>): string {
  const ahead = task.queue_ahead_count;
  if (isNumber(ahead)) return ahead > 0 ? ` · 前方 ${ahead} 个任务` : ' · 即将开始';
  if (isNumber(task.queue_position)) return ` · 第 ${task.queue_position} 位`;
  return '';
}

/** What a task still in progress is doing; only a queued task tells where it stands. */
export function taskProgressText(task: Pick<TaskRecord, 'status' | 'queue_ahead_count' | 'queue_position'>): string {
  switch (task.status) {
    case 'queued':
      return `排队中${queueSuffix(task)}`;
    case 'provisioning':
    case 'uploading':
      return '准备中';
    default:
      return '生成中';
  }
}

const promptFields = ['prompt', 'lyrics', 'script', 'text', 'tags'] as const;

export const noPromptText = '未提供文字提示词';

/** The first text parameter that says something, on one line. */
export function taskPromptLine(task: Pick<TaskRecord, 'params_json'>): string {
  const params: unknown = task.params_json;
  if (typeof params !== 'object' || params === null) return noPromptText;
  for (const field of promptFields) {
    const value = Object.hasOwn(params, field) ? (params as Record<string, unknown>)[field] : undefined;
    if (typeof value !== 'string') continue;
    const line = value.replace(/\s+/g, ' ').trim();
    if (line !== '') return line;
  }
  return noPromptText;
}

/** Counts UTF-16 code units, so a Chinese character counts one. */
export function shortenText(text: string, limit = 88): string {
  if (text.length <= limit) return text;
  return `${text.slice(0, limit).trimEnd()}...`;
}

export function taskPresentation(
  task: Pick<TaskRecord, 'workflow_key' | 'params_json' | 'updated_at'>,
  summary: Pick<WorkflowSummary, 'entry_title'> | null | undefined,
): TaskPresentation {
  return {
    title: summary ? summary.entry_title : task.workflow_key,
    prompt: taskPromptLine(task),
    timestamp: formatGatewayTime(task.updated_at),
  };
}
