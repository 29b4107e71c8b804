export interface BootScreenProps {
  title: string;
  detail: string;
  actionLabel?: string;
  onAction?: () => void;
}

export function BootScreen({ title, detail, actionLabel, onAction }: BootScreenProps) {
  return (
    <div className="boot-shell">
      <section className="boot-card">
        <p className="eyebrow">VANTOREL</p>
        <h1>{title}</h1>
        <p className="muted">{detail}</p>
        {onAction ? (
          <button type="button" className="button-primary" onClick={onAction}>
            {actionLabel ?? '重试'}
          </button>
        ) : null}
      </section>
    </div>
  );
}
