import { AlertBanner } from '../banner/AlertBanner';
import type { StatusBanner } from '../banner/statusBanner';

export interface BootScreenProps {
  title: string;
  detail: string;
  banner?: StatusBanner | null;
  actionLabel?: string;
  onAction?: () => void;
}

export function BootScreen({ title, detail, banner, actionLabel, onAction }: BootScreenProps) {
  return (
    <main className="boot-shell">
      <section className="boot-card">
        <p className="eyebrow">VANTOREL</p>
        <h1>{title}</h1>
        <p className="muted">{detail}</p>
        {banner ? (
          <AlertBanner banner={banner}>
            {banner.onAction ? (
              <div className="inline-actions">
                <button type="button" className="button-secondary" onClick={() => void banner.onAction?.()}>
                  {banner.actionLabel ?? '继续'}
                </button>
              </div>
            ) : null}
          </AlertBanner>
        ) : null}
        {onAction ? (
          <div className="inline-actions">
            <button type="button" className="button-primary" onClick={onAction}>
              {actionLabel ?? '重试'}
            </button>
          </div>
        ) : null}
      </section>
    </main>
  );
}
