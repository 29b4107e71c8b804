import type { FC } from 'react';
import type { WorkflowSummary } from '@/lib/gateway';

export interface ResultsGalleryPageProps {
  workflows: WorkflowSummary[];
}

// Stands in until the page is built; the props are the page's contract with the root.
export const ResultsGalleryPage: FC<ResultsGalleryPageProps> = () => (
  <div className="page-stack">
    <h1>作品</h1>
  </div>
);
