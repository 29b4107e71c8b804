import { builtinWorkflows } from './builtins';
import { underlyingKeySet } from './copies';
import type { WorkflowSummary } from './model';

export type WorkbenchSectionKey = 'image' | 'video' | 'digital_human' | 'audio';

export interface WorkbenchSection {
  key: WorkbenchSectionKey;
  eyebrow: string;
  title: string;
  description: string;
  includes: (summary: WorkflowSummary) => boolean;
}

export interface WorkbenchSectionGroup {
  key: WorkbenchSectionKey;
  eyebrow: string;
  title: string;
  description: string;
  workflows: WorkflowSummary[];
}

export const workbenchSections: readonly WorkbenchSection[] = [
  {
    key: 'image',
    title: '图像灵感',
    eyebrow: '图像创作',
    description: '从文字、参考图到多图融合，快速完成画面创作与视觉探索。',
    includes: (summary) => summary.result_kind === 'image' || summary.task_type.startsWith('image_'),
  },
  {
    key: 'video',
    title: '动态视觉',
    eyebrow: '视频创作',
    description: '从图生视频到视频重绘，让静态画面和现有素材拥有更完整的动态表达。',
    includes: (summary) => summary.result_kind === 'video' && summary.task_type !== 'digital_human',
  },
  {
    key: 'digital_human',
    title: '数字演绎',
    eyebrow: '角色演绎',
    description: '从人物口播、对口型短片到唱演片段，快速完成更自然的人物表演内容。',
    includes: (summary) => summary.task_type === 'digital_human',
  },
  {
    key: 'audio',
    title: '声音创作',
    eyebrow: '声音制作',
    description: '从旁白配音、多人对白到歌曲小样，覆盖更完整的声音创作场景。',
    includes: (summary) => summary.result_kind === 'audio',
  },
];

export const workbenchSectionLinks: readonly { key: WorkbenchSectionKey; title: string }[] = workbenchSections.map(
  ({ key, title }) => ({ key, title }),
);

const collator = new Intl.Collator('zh-CN');

export function buildWorkbenchSections(gatewayWorkflows: readonly WorkflowSummary[]): WorkbenchSectionGroup[] {
  const shown = gatewayWorkflows.filter(
    (summary) => summary.client_visible !== false && !underlyingKeySet.has(summary.workflow_key),
  );
  const ordered = [...[...builtinWorkflows.values()].map((builtin) => builtin.toSummary()), ...shown].sort(
    (a, b) => a.sort_order - b.sort_order || collator.compare(a.display_name, b.display_name),
  );
  return workbenchSections
    .map(({ includes, ...section }) => ({ ...section, workflows: ordered.filter(includes) }))
    .filter((section) => section.workflows.length > 0);
}
