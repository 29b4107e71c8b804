import { describe, expect, it } from 'vitest';
import {
  activityDayLabel,
  activityLevel,
  activityThresholds,
  activityTotal,
  buildActivityWeeks,
  type ActivityThresholds,
  type ActivityWeek,
} from './heatmap';

// Friday 2025-03-07, 10:00 in UTC+8.
const now = Date.parse('2025-03-07T10:00:00+08:00');
const dayMs = 86_400_000;

/** A task created at noon UTC+8, `daysAgo` days before `now`. */
const taskDaysAgo = (daysAgo: number) => ({ created_at: new Date(now + 2 * 3_600_000 - daysAgo * dayMs).toISOString() });

/** Weeks whose active days, one per day going back from today, hold these counts. */
const weeksWithCounts = (counts: number[]): ActivityWeek[] =>
  buildActivityWeeks(
    counts.flatMap((count, daysAgo) => Array.from({ length: count }, () => taskDaysAgo(daysAgo))),
    now,
  );

const days = (weeks: ActivityWeek[]) => weeks.flatMap((week) => week.days);
const shownDays = (weeks: ActivityWeek[]) => days(weeks).filter((day) => !day.isEmpty);
const countOn = (weeks: ActivityWeek[], key: string) => days(weeks).find((day) => day.key === key)?.count;

describe('buildActivityWeeks', () => {
  it('lays out 53 weeks of 7 days from the Sunday on or before the first day', () => {
    const weeks = buildActivityWeeks([], now);
    expect(weeks).toHaveLength(53);
    expect(weeks.every((week) => week.days.length === 7)).toBe(true);
    expect(days(weeks)[0]?.key).toBe('2024-03-03');
    expect(days(weeks).at(-1)?.key).toBe('2025-03-08');
    expect(shownDays(weeks)).toHaveLength(365);
    expect(shownDays(weeks)[0]?.key).toBe('2024-03-08');
    expect(shownDays(weeks).at(-1)?.key).toBe('2025-03-07');
  });

  it('leaves the cells before the first day and after today empty, without a date or count', () => {
    const weeks = buildActivityWeeks([taskDaysAgo(-1)], now);
    const empty = days(weeks).filter((day) => day.isEmpty);
    expect(empty.map((day) => day.key)).toEqual(['2024-03-03', '2024-03-04', '2024-03-05', '2024-03-06', '2024-03-07', '2025-03-08']);
    expect(empty.every((day) => day.count === 0 && day.date === null)).toBe(true);
  });

  it.each([
    ['a Saturday', '2025-03-08T12:00:00+08:00', 6, 0],
    ['a Sunday', '2025-03-09T12:00:00+08:00', 0, 6],
    ['a Wednesday', '2025-03-05T12:00:00+08:00', 3, 3],
    ['just after midnight in UTC+8', '2025-03-08T16:00:00Z', 0, 6],
  ])('ending on %s keeps 53 columns', (_case, today, leading, trailing) => {
    const cells = days(buildActivityWeeks([], Date.parse(today)));
    expect(cells).toHaveLength(371);
    expect(cells.findIndex((day) => !day.isEmpty)).toBe(leading);
    expect(cells.length - 1 - cells.findLastIndex((day) => !day.isEmpty)).toBe(trailing);
  });

  it('counts each task on its UTC+8 day, inside the window only', () => {
    const weeks = buildActivityWeeks(
      [
        { created_at: '2025-03-06T16:00:00Z' },
        { created_at: '2025-03-06T16:00:00' },
        { created_at: '2025-03-06T15:59:59Z' },
        { created_at: '2025-03-07T23:30:00+08:00' },
        { created_at: '2024-03-07T16:00:00Z' },
        { created_at: '2024-03-07T15:59:59Z' },
        { created_at: '2025-03-08T00:00:00+08:00' },
        { created_at: 'not a time' },
      ],
      now,
    );
    expect(countOn(weeks, '2025-03-07')).toBe(3);
    expect(countOn(weeks, '2025-03-06')).toBe(1);
    expect(countOn(weeks, '2024-03-08')).toBe(1);
    expect(countOn(weeks, '2024-03-07')).toBe(0);
    expect(countOn(weeks, '2025-03-08')).toBe(0);
    expect(activityTotal(weeks)).toBe(5);
  });

  it('puts a task created today in the last shown cell and leaves one of 365 days ago out', () => {
    const weeks = buildActivityWeeks([taskDaysAgo(0), taskDaysAgo(364), taskDaysAgo(365)], now);
    expect(shownDays(weeks).at(-1)).toMatchObject({ key: '2025-03-07', count: 1 });
    expect(shownDays(weeks)[0]).toMatchObject({ key: '2024-03-08', count: 1 });
    expect(activityTotal(weeks)).toBe(2);
  });

  it('dates a shown day at its midnight in UTC+8', () => {
    const today = shownDays(buildActivityWeeks([], now)).at(-1);
    expect(today?.date?.toISOString()).toBe('2025-03-06T16:00:00.000Z');
  });

  it('names each month once, over the first week holding one of its first seven days', () => {
    const weeks = buildActivityWeeks([], now);
    const labelled = weeks.flatMap((week, index) => (week.monthLabel ? [[index, week.monthLabel]] : []));
    expect(labelled.map(([, label]) => label)).toEqual(['4月', '5月', '6月', '7月', '8月', '9月', '10月', '11月', '12月', '1月', '2月', '3月']);
    // 2025-02-23 to 03-01 holds 1 March: March is named there, not again in the last week.
    expect(weeks[51]?.monthLabel).toBe('3月');
    expect(weeks[52]?.monthLabel).toBe('');
    // The first week holds only 8 and 9 March 2024.
    expect(weeks[0]?.monthLabel).toBe('');
  });

  it('does not name a month twice when the window holds its first days in two years', () => {
    // The window runs from 2 March 2024 to 1 March 2025.
    const weeks = buildActivityWeeks([], Date.parse('2025-03-01T12:00:00+08:00'));
    expect(weeks.filter((week) => week.monthLabel === '3月')).toHaveLength(1);
    expect(weeks[0]?.monthLabel).toBe('3月');
  });
});

describe('activity levels', () => {
  it.each([
    ['the worked example', [1, 1, 2, 3, 5, 8, 13, 20], { t1: 1, t2: 3, t3: 8 }],
    ['the same counts in any day order', [20, 1, 8, 3, 1, 13, 2, 5], { t1: 1, t2: 3, t3: 8 }],
    ['no active day', [], { t1: 0, t2: 0, t3: 0 }],
    ['one active day', [5], { t1: 5, t2: 5, t3: 5 }],
    ['two active days', [2, 9], { t1: 2, t2: 2, t3: 2 }],
    ['five active days', [1, 2, 3, 4, 5], { t1: 2, t2: 3, t3: 4 }],
  ])('thresholds of %s', (_case, counts, thresholds) => {
    expect(activityThresholds(weeksWithCounts(counts))).toEqual(thresholds);
  });

  it('ignores days outside the window', () => {
    const weeks = buildActivityWeeks([taskDaysAgo(0), ...Array.from({ length: 9 }, () => taskDaysAgo(400))], now);
    expect(activityThresholds(weeks)).toEqual({ t1: 1, t2: 1, t3: 1 });
  });

  const worked: ActivityThresholds = { t1: 1, t2: 3, t3: 8 };
  it.each([
    [0, worked, 0],
    [-1, worked, 0],
    [1, worked, 1],
    [2, worked, 2],
    [3, worked, 2],
    [4, worked, 3],
    [5, worked, 3],
    [8, worked, 3],
    [9, worked, 4],
    [20, worked, 4],
    [1, { t1: 1, t2: 1, t3: 1 }, 4],
    [3, { t1: 1, t2: 1, t3: 1 }, 4],
    [1, { t1: 0, t2: 0, t3: 0 }, 4],
    [5, { t1: 5, t2: 5, t3: 5 }, 1],
    [2, { t1: 1, t2: 1, t3: 2 }, 2],
    [3, { t1: 1, t2: 1, t3: 2 }, 3],
    [4, { t1: 1, t2: 1, t3: 2 }, 4],
  ])('a day of %i tasks under %o is level %i', (count, thresholds, level) => {
    expect(activityLevel(count, thresholds)).toBe(level);
  });

  it('shows every active day at full strength when they each hold one task', () => {
    const weeks = weeksWithCounts([1, 0, 1, 1, 0, 1]);
    const thresholds = activityThresholds(weeks);
    const levels = shownDays(weeks).map((day) => activityLevel(day.count, thresholds));
    expect(levels.filter((level) => level === 4)).toHaveLength(4);
    expect(levels.filter((level) => level === 0)).toHaveLength(361);
  });

  it('labels a day with its date and count', () => {
    expect(activityDayLabel({ key: '2025-03-07', count: 3 })).toBe('2025-03-07 发起 3 次创作');
  });
});
