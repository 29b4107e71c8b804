import { useState, type ReactNode } from 'react';
import { NavLink, Outlet, useLocation, useSearchParams } from 'react-router';
import { creditCapacity, type LedgerEntry, type UserProfile } from '@/lib/gateway';
import { AlertBanner, AnnouncerProvider, LiveRegion, type StatusBanner } from '@/shared';
import { useActiveSection } from '../hooks/useActiveSection';
import { useTaskListPolling } from '../hooks/useTaskListPolling';
import { logoDataUrl } from './logo';
import { MainNav } from './MainNav';

export interface SidebarShellProps {
  me: UserProfile;
  ledger: LedgerEntry[];
  statusBanner: StatusBanner | null;
  /** Handed down by the root; the shell offers no control for it. */
  onSignOut: () => Promise<void>;
  /** The page; the matched route's element when left out. */
  children?: ReactNode;
}

const linkClass = (base: string) => ({ isActive }: { isActive: boolean }) => (isActive ? `${base} is-active` : base);

function ShellBanner({ banner }: { banner: StatusBanner }) {
  const { actionLabel, onAction } = banner;
  return (
    <AlertBanner banner={banner}>
      {actionLabel && onAction ? (
        <div className="inline-actions">
          <button type="button" className="button-primary" onClick={() => void onAction()}>
            {actionLabel}
          </button>
        </div>
      ) : null}
    </AlertBanner>
  );
}

export function SidebarShell({ me, ledger, statusBanner, children }: SidebarShellProps) {
  const { pathname } = useLocation();
  const [searchParams] = useSearchParams();
  const [canvas, setCanvas] = useState<HTMLElement | null>(null);
  const activeSection = useActiveSection(pathname, searchParams.get('section'), canvas);

  useTaskListPolling();
  // A profile without a balance shows no figure and an empty meter.
  const balance = me.credit_balance;
  const { capacity, progress } = balance === null ? { capacity: 0, progress: 0 } : creditCapacity(balance, ledger);

  return (
    <AnnouncerProvider>
      <main className="app-shell">
        <aside className="sidebar">
          <div className="sidebar-main">
            <div className="sidebar-brand">
              <img className="sidebar-logo" src={logoDataUrl} alt="Vantorel" />
              <p className="sidebar-note">把灵感、生成与成果整理在同一处，让每次创作都更顺手。</p>
            </div>
            <MainNav activeSection={activeSection} />
          </div>
          <div className="sidebar-status-card">
            {/* The name says where the entry leads, then what it shows. */}
            <NavLink to="/account" className={linkClass('sidebar-account-entry')}>
              <span className="visually-hidden">打开权益页面 </span>
              <span className="sidebar-account-caption">账号</span>
              <strong className="sidebar-account-name">{me.username}</strong>
              <small className="sidebar-account-email">{me.email}</small>
              <div className="sidebar-account-credit">
                <div className="sidebar-account-credit-row">
                  <span className="sidebar-account-caption">积分</span>
                  <span className="sidebar-account-balance">
                    {balance}
                    {capacity > 0 ? ` / ${capacity}` : ''}
                  </span>
                </div>
                <div className="sidebar-account-progress" aria-hidden="true">
                  <div className="sidebar-account-progress-fill" style={{ width: `${progress}%` }} />
                </div>
              </div>
            </NavLink>
          </div>
        </aside>
        <section className="canvas" ref={setCanvas}>
          {statusBanner ? <ShellBanner banner={statusBanner} /> : null}
          {children ?? <Outlet />}
        </section>
        <LiveRegion />
      </main>
    </AnnouncerProvider>
  );
}
