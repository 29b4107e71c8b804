import { Component, Fragment, type ReactNode } from 'react';

export interface PageErrorBoundaryProps {
  children: ReactNode;
  /** Called when the user asks to load the page again, before it mounts anew (fresh reads). */
  onReload: () => void;
  /** A change (another address) lets the children render again after a failure. */
  resetKey?: string;
  /** Whether the card stands alone in the window rather than inside the page area. */
  fullWindow?: boolean;
}

interface PageErrorBoundaryState {
  failed: boolean;
  resetKey: string | undefined;
  /** Bumped by every reload, so the page mounts with fresh state. */
  mount: number;
}

export function PageErrorCard({ onReload }: { onReload: () => void }) {
  return (
    <section className="panel page-error-card" role="alert">
      {/* The card stands in for the whole page, title included. */}
      <h1 className="card-title">页面出错了</h1>
      <p className="muted">这个页面暂时无法显示，你的登录状态和作品不受影响。</p>
      <div className="inline-actions">
        <button type="button" className="button-primary" onClick={onReload}>
          重新加载
        </button>
      </div>
    </section>
  );
}

/**
 * The last line of defence for a page that throws while rendering: a card with a way back instead
 * of a blank window. Whatever sits outside the boundary (the session, the sidebar) stays.
 */
export class PageErrorBoundary extends Component<PageErrorBoundaryProps, PageErrorBoundaryState> {
  override state: PageErrorBoundaryState = { failed: false, resetKey: this.props.resetKey, mount: 0 };

  static getDerivedStateFromError(): Partial<PageErrorBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: PageErrorBoundaryProps, state: PageErrorBoundaryState): Partial<PageErrorBoundaryState> | null {
    return props.resetKey === state.resetKey ? null : { failed: false, resetKey: props.resetKey };
  }

  private readonly reload = () => {
    this.props.onReload();
    this.setState((state) => ({ failed: false, mount: state.mount + 1 }));
  };

  override render() {
    if (!this.state.failed) return <Fragment key={this.state.mount}>{this.props.children}</Fragment>;
    const card = <PageErrorCard onReload={this.reload} />;
    return this.props.fullWindow ? <main className="boot-shell">{card}</main> : card;
  }
}
