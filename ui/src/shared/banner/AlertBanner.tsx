import type { ReactNode } from 'react';
import type { StatusBanner } from './statusBanner';

export interface AlertBannerProps {
  banner: StatusBanner;
  /** The action row; each place that shows the banner decides how its action is offered. */
  children?: ReactNode;
}

export function AlertBanner({ banner, children }: AlertBannerProps) {
  return (
    <div className={`alert-banner tone-${banner.tone}`} role="status">
      <strong>{banner.title}</strong>
      <span>{banner.detail}</span>
      {children}
    </div>
  );
}
