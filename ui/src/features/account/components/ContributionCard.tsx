import type { TaskRecord } from '@/lib/gateway';
import {
  activityDayLabel,
  activityLevel,
  activityThresholds,
  activityTotal,
  buildActivityWeeks,
  type ActivityLevel,
} from '../heatmap';

export interface ContributionCardProps {
  tasks: readonly TaskRecord[];
}

const weekdayLabels = ['', '一', '', '三', '', '五', ''];
const legendLevels: ActivityLevel[] = [0, 1, 2, 3, 4];

/** The year of tasks as a day grid; rebuilt on every render so the window follows the date. */
export function ContributionCard({ tasks }: ContributionCardProps) {
  const weeks = buildActivityWeeks(tasks);
  const thresholds = activityThresholds(weeks);
  return (
    <div className="contribution-card">
      <div className="contribution-card-header">
        <p className="contribution-summary">过去一年里有 {activityTotal(weeks)} 次创作</p>
        <p className="contribution-caption">从零散尝试到高频创作，你的节奏都会被自然记录下来。</p>
      </div>
      <div className="contribution-frame contribution-scroll">
        <div className="contribution-months" aria-hidden="true">
          <span className="contribution-months-corner" />
          <div className="contribution-month-grid">
            {weeks.map((week) => (
              <span key={week.days[0]?.key} className="contribution-month-label">
                {week.monthLabel}
              </span>
            ))}
          </div>
        </div>
        <div className="contribution-heatmap">
          <div className="contribution-weekdays" aria-hidden="true">
            {weekdayLabels.map((label, index) => (
              <span key={index}>{label}</span>
            ))}
          </div>
          {/* A group, not one picture: an image's parts are hidden, and each day has its own words. */}
          <div className="contribution-grid" role="group" aria-label="用户最近一年的每日创作活跃图">
            {weeks.map((week) => (
              <div key={week.days[0]?.key} className="contribution-week">
                {week.days.map((day) => {
                  if (day.isEmpty) return <span key={day.key} className="contribution-cell is-empty" aria-hidden="true" />;
                  const label = activityDayLabel(day);
                  return (
                    <span
                      key={day.key}
                      className={`contribution-cell level-${activityLevel(day.count, thresholds)}`}
                      role="img"
                      title={label}
                      aria-label={label}
                    />
                  );
                })}
              </div>
            ))}
          </div>
        </div>
      </div>
      <div className="contribution-card-footer">
        <span>最近一年</span>
        <div className="contribution-legend" aria-hidden="true">
          <span>少</span>
          {legendLevels.map((level) => (
            <span key={level} className={`contribution-cell level-${level}`} />
          ))}
          <span>多</span>
        </div>
      </div>
    </div>
  );
}
