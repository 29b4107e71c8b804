import { gatewayInstant, type TaskRecord } from '@/lib/gateway';

export interface ActivityDay {
  /** The calendar date in UTC+8, as YYYY-MM-DD. */
  key: string;
  count: number;
  /** Midnight of the day in UTC+8; null for cells outside the window. */
  date: Date | null;
  /** A grid cell outside the 365-day window. */
  isEmpty: boolean;
}

export interface ActivityWeek {
  monthLabel: string;
  /** Seven days, Sunday first. */
  days: ActivityDay[];
}

export type ActivityLevel = 0 | 1 | 2 | 3 | 4;

export interface ActivityThresholds {
  t1: number;
  t2: number;
  t3: number;
}

export const heatmapWeekCount = 53;
const windowDays = 365;
const dayMs = 86_400_000;
// Asia/Shanghai has kept UTC+8 without daylight saving since 1991, so its calendar days are fixed
// 24-hour spans and can be numbered by plain arithmetic.
const utc8OffsetMs = 8 * 3_600_000;

/** The number of the UTC+8 calendar day holding an instant, counted from 1970-01-01. */
const dayNumber = (instant: number): number => Math.floor((instant + utc8OffsetMs) / dayMs);

// The UTC fields of this value are the UTC+8 calendar fields of the day.
const calendarOf = (day: number): Date => new Date(day * dayMs);

/**
 * The tasks started per day over the last 365 days (today included) in UTC+8, laid out as 53
 * weeks from the Sunday on or before the first day. Each month is named once, over the first week
 * that holds one of its first seven days.
 */
export function buildActivityWeeks(tasks: readonly Pick<TaskRecord, 'created_at'>[], now: Date | number = Date.now()): ActivityWeek[] {
  const end = dayNumber(typeof now === 'number' ? now : now.getTime());
  const start = end - (windowDays - 1);
  const gridStart = start - calendarOf(start).getUTCDay();

  const counts = new Map<number, number>();
  for (const task of tasks) {
    const instant = gatewayInstant(task.created_at);
    if (Number.isNaN(instant)) continue;
    const day = dayNumber(instant);
    if (day >= start && day <= end) counts.set(day, (counts.get(day) ?? 0) + 1);
  }

  const usedLabels = new Set<string>();
  const weeks: ActivityWeek[] = [];
  for (let week = 0; week < heatmapWeekCount; week += 1) {
    const days: ActivityDay[] = [];
    let candidate: string | null = null;
    for (let weekday = 0; weekday < 7; weekday += 1) {
      const day = gridStart + week * 7 + weekday;
      const calendar = calendarOf(day);
      const key = calendar.toISOString().slice(0, 10);
      if (day < start || day > end) {
        days.push({ key, count: 0, date: null, isEmpty: true });
        continue;
      }
      days.push({ key, count: counts.get(day) ?? 0, date: new Date(day * dayMs - utc8OffsetMs), isEmpty: false });
      if (candidate === null && calendar.getUTCDate() <= 7) candidate = `${calendar.getUTCMonth() + 1}月`;
    }
    const monthLabel = candidate !== null && !usedLabels.has(candidate) ? candidate : '';
    if (monthLabel) usedLabels.add(monthLabel);
    weeks.push({ monthLabel, days });
  }
  return weeks;
}

export const activityTotal = (weeks: readonly ActivityWeek[]): number =>
  weeks.reduce((sum, week) => sum + week.days.reduce((weekSum, day) => weekSum + day.count, 0), 0);

/** The 25th, 50th and 80th percentile of the active days' counts, by nearest lower rank. */
export function activityThresholds(weeks: readonly ActivityWeek[]): ActivityThresholds {
  const active = weeks
    .flatMap((week) => week.days)
    .filter((day) => !day.isEmpty && day.count > 0)
    .map((day) => day.count)
    .sort((a, b) => a - b);
  const at = (p: number) => active[Math.floor((active.length - 1) * p)] ?? 0;
  return active.length === 0 ? { t1: 0, t2: 0, t3: 0 } : { t1: at(0.25), t2: at(0.5), t3: at(0.8) };
}

export function activityLevel(count: number, { t1, t2, t3 }: ActivityThresholds): ActivityLevel {
  if (count <= 0) return 0;
  // When most active days hold a single task, every active day is shown at full strength.
  if (t3 <= 1) return 4;
  if (count <= Math.max(1, t1)) return 1;
  if (count <= Math.max(2, t2)) return 2;
  if (count <= Math.max(3, t3)) return 3;
  return 4;
}

export const activityDayLabel = (day: Pick<ActivityDay, 'key' | 'count'>): string => `${day.key} 发起 ${day.count} 次创作`;
