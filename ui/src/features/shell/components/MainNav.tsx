import { useQuery } from '@tanstack/react-query';
import { memo, useMemo, useState } from 'react';
import { Link, NavLink } from 'react-router';
import { workbenchSectionLinks } from '@/lib/catalog';
import { KeptList } from '@/shared';
import { tasksQuery } from '../api/tasks';
import { useViewedResults } from '../hooks/useViewedResults';
import { sameForCounts, TaskCountsCache } from '../taskCounts';

const noTasks: never[] = [];

const linkClass = ({ isActive }: { isActive: boolean }) => (isActive ? 'nav-link nav-link-compact is-active' : 'nav-link nav-link-compact');

function NavBadge({ count, label }: { count: number; label: string }) {
  if (count <= 0) return null;
  return (
    <span className="nav-badge" aria-label={`${count}${label}`}>
      {count}
    </span>
  );
}

// The links are kept from one task list to the next: a list that may move a count renders the nav,
// and a link again only when its own count moved.
const CountedLink = memo(function CountedLink({ to, title, count, badgeLabel }: { to: string; title: string; count: number; badgeLabel: string }) {
  return (
    <NavLink to={to} className={linkClass}>
      <span>{title}</span>
      <NavBadge count={count} label={badgeLabel} />
    </NavLink>
  );
});

const WorkbenchLinks = memo(function WorkbenchLinks({ activeSection }: { activeSection: string | null }) {
  return (
    <div className="nav-group">
      <NavLink to="/workbench" className={linkClass}>
        <span>创作台</span>
      </NavLink>
      <div className="nav-submenu" id="workbench-submenu" role="group" aria-label="工作台能力列表">
        {workbenchSectionLinks.map((link) => (
          <Link key={link.key} to={`/workbench?section=${link.key}`} className={activeSection === link.key ? 'nav-sublink is-active' : 'nav-sublink'}>
            {link.title}
          </Link>
        ))}
      </div>
    </div>
  );
});

const AccountLink = memo(function AccountLink() {
  return (
    <NavLink to="/account" className={linkClass}>
      <span>权益</span>
    </NavLink>
  );
});

/** The main navigation, with the running tasks and the results not yet viewed counted on it. */
export function MainNav({ activeSection }: { activeSection: string | null }) {
  // A list that changed no count (a time, a step, progress) renders nothing here.
  const [kept] = useState(() => new KeptList(sameForCounts));
  const tasks = useQuery({ ...tasksQuery(), select: kept.select });
  const viewedIds = useViewedResults(tasks.data);
  const [counts] = useState(() => new TaskCountsCache());
  const { running, newResults } = useMemo(() => counts.of(tasks.data ?? noTasks, viewedIds), [counts, tasks.data, viewedIds]);
  return (
    <nav className="nav-list" aria-label="主导航">
      <WorkbenchLinks activeSection={activeSection} />
      <CountedLink to="/tasks" title="进度" count={running} badgeLabel=" 项创作正在进行" />
      <CountedLink to="/results" title="作品" count={newResults} badgeLabel=" 个新作品待查看" />
      <AccountLink />
    </nav>
  );
}
