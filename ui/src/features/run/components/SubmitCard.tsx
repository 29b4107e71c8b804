export interface SubmitFigures {
  assets: number;
  inputs: number;
  price: string;
  duration: string;
}

export interface SubmitCardProps {
  promise: string;
  summary: string;
  figures: SubmitFigures;
  submitting: boolean;
  created: boolean;
  onStart: () => void;
}

export function SubmitCard({ promise, summary, figures, submitting, created, onStart }: SubmitCardProps) {
  const rows: [string, string | number][] = [
    ['素材', figures.assets],
    ['输入', figures.inputs],
    ['积分', figures.price],
    ['时长', figures.duration],
  ];
  return (
    <div className="submit-card">
      <p className="eyebrow">READY</p>
      <h3>{promise}</h3>
      <p className="muted">{summary}</p>
      <dl className="summary-grid">
        {rows.map(([label, value]) => (
          <div key={label} className="summary-figure">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <div className="inline-actions">
        <button type="button" className="button-primary" disabled={submitting} onClick={onStart}>
          {submitting ? '正在开始...' : '开始生成'}
        </button>
      </div>
      {created ? <p className="message">任务已创建，正在跳转作品页。</p> : null}
    </div>
  );
}
