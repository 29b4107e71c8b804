// How a result was made, as the lightbox's details panel lists it: the tool, the inputs, the
// times and the price. A task this client started has a recipe, which holds the form as the user
// filled it; any other task only has the parameters the gateway kept.

import type { TaskRecipe } from '@/features/run';
import { matchesVisibleWhen, type AssetSlot, type FormValues, type ParamField, type WorkflowSummary } from '@/lib/catalog';
import { dictionary, lookup, type Dictionary } from '@/lib/dictionary';
import { formatGatewayTime, gatewayInstant, type TaskRecord } from '@/lib/gateway';
import { isFinishedTask, taskPresentation } from '@/shared';

/** What a detail shows when there is nothing to show, as a missing time shows. */
const none = '-';

export interface DetailItem {
  label: string;
  value: string;
}

export interface DetailRow {
  label: string;
  /** A text, or a list of labelled values; an empty list reads as "-". */
  value: string | readonly DetailItem[];
}

export interface DetailSources {
  task: TaskRecord;
  /** The task's own workflow, as the gallery shows it. */
  summary: WorkflowSummary | undefined;
  recipe: TaskRecipe | null;
  /** The run page's entry the recipe was started from: null without a recipe, or once it is gone. */
  entry: WorkflowSummary | null;
  /** The label of the mode the recipe chose, null where the entry has no modes. */
  mode: string | null;
}

const shown = (text: string | undefined): string => (text === undefined || text.trim() === '' ? none : text);

const listed = (items: readonly DetailItem[]): string | readonly DetailItem[] => (items.length === 0 ? none : items);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A parameter the gateway kept: text as it is, anything else as its JSON text. */
const paramText = (value: unknown): string => (typeof value === 'string' ? shown(value) : (JSON.stringify(value) ?? none));

/** The time between two gateway timestamps as "{m} 分 {s} 秒", in whole seconds; "-" when it cannot be told. */
export function elapsedText(start: string | null | undefined, end: string | null | undefined): string {
  const elapsed = gatewayInstant(end) - gatewayInstant(start);
  if (!Number.isFinite(elapsed) || elapsed < 0) return none;
  const seconds = Math.floor(elapsed / 1000);
  return `${Math.floor(seconds / 60)} 分 ${seconds % 60} 秒`;
}

/** A drop-down shows the label of its choice; a value it does not offer shows as it is. */
function fieldText(field: ParamField, value: string): string {
  const option = field.control === 'select' ? field.options?.find((candidate) => candidate.value === value) : undefined;
  return shown(option?.label ?? value);
}

/**
 * The recipe's values in the form's order, labelled as the form labels them. Hidden fields did not
 * take part, and a field that carries a slot's file belongs with the files; values of fields the
 * form no longer has follow under their own keys.
 */
function recipeParams(recipe: TaskRecipe, entry: WorkflowSummary | null): DetailItem[] {
  const byKey = (entries: [string, string][]) => entries.map(([key, value]) => ({ label: key, value: shown(value) }));
  if (entry === null) return byKey(Object.entries(recipe.values));
  const slots = entry.asset_slots;
  const fields = entry.param_schema.filter((field) => lookup(slots, field.key) === undefined);
  const own = fields.flatMap((field) => {
    const value = lookup(recipe.values, field.key);
    return value === undefined || !matchesVisibleWhen(recipe.values, field.visible_when) ? [] : [{ label: field.label, value: fieldText(field, value) }];
  });
  const known = new Set(entry.param_schema.map((field) => field.key));
  const gone = Object.entries(recipe.values).filter(([key]) => !known.has(key) && lookup(slots, key) === undefined);
  return [...own, ...byKey(gone)];
}

function gatewayParams(task: TaskRecord): DetailItem[] {
  const params: unknown = task.params_json;
  return isRecord(params) ? Object.entries(params).map(([key, value]) => ({ label: key, value: paramText(value) })) : [];
}

/** The slots the form showed for these values, each with the file it was given. */
function slotFiles(slots: Dictionary<AssetSlot>, values: FormValues, fileOf: (slot: string) => string | undefined): DetailItem[] {
  return Object.entries(slots)
    .filter(([, slot]) => matchesVisibleWhen(values, slot.visible_when))
    .map(([key, slot]) => ({ label: slot.label, value: shown(fileOf(key)) }));
}

function files({ task, summary, recipe, entry }: DetailSources): DetailItem[] {
  if (recipe === null) {
    const params: unknown = task.params_json;
    const values = dictionary(isRecord(params) ? Object.entries(params).filter((entry): entry is [string, string] => typeof entry[1] === 'string') : []);
    return slotFiles(summary?.asset_slots ?? dictionary(), values, () => undefined);
  }
  const fileOf = (slot: string) => lookup(recipe.assets, slot)?.file_name;
  if (entry === null) return Object.keys(recipe.assets).map((slot) => ({ label: slot, value: shown(fileOf(slot)) }));
  return slotFiles(entry.asset_slots, recipe.values, fileOf);
}

export function taskDetailRows(sources: DetailSources): DetailRow[] {
  const { task, summary, recipe, mode } = sources;
  const { title } = taskPresentation(task, summary);
  const finished = isFinishedTask(task);
  return [
    { label: '工具', value: mode === null ? title : `${title} · ${mode}` },
    { label: '参数', value: listed(recipe === null ? gatewayParams(task) : recipeParams(recipe, sources.entry)) },
    { label: '素材', value: listed(files(sources)) },
    { label: '创建时间', value: formatGatewayTime(task.created_at) },
    { label: '完成时间', value: finished ? formatGatewayTime(task.updated_at) : none },
    { label: '用时', value: finished ? elapsedText(task.created_at, task.updated_at) : none },
    { label: '消耗积分', value: shown(recipe?.price) },
  ];
}
