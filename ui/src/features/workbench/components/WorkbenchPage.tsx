import { useEffect, useMemo } from 'react';
import { useLocation } from 'react-router';
import { buildWorkbenchSections } from '@/lib/catalog';
import type { WorkflowSummary } from '@/lib/gateway';
import { cardKeys } from '../cardKeys';
import { sectionElementId } from '../sectionTarget';
import { WorkflowCard } from './WorkflowCard';

export interface WorkbenchPageProps {
  workflows: WorkflowSummary[];
}

// The style sheet turns smooth scrolling off for reduced motion, but a scroll asked for by script
// has to ask itself.
const reducedMotion = () =>
  typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

// Runs when the query string changes, not on every navigation: choosing the same section link
// twice leaves the page where the user has scrolled it since.
function useScrollToSection(search: string) {
  useEffect(() => {
    const section = new URLSearchParams(search).get('section');
    if (section === null) return;
    document.getElementById(sectionElementId(section))?.scrollIntoView({ behavior: reducedMotion() ? 'auto' : 'smooth', block: 'start' });
  }, [search]);
}

export function WorkbenchPage({ workflows }: WorkbenchPageProps) {
  const { search } = useLocation();
  const sections = useMemo(
    () => buildWorkbenchSections(workflows).map((section) => ({ ...section, cardKeys: cardKeys(section.workflows) })),
    [workflows],
  );
  useScrollToSection(search);

  return (
    <div className="page-stack workbench-page">
      <h1 className="visually-hidden">创作台</h1>
      {sections.map((section) => (
        <section key={section.key} id={sectionElementId(section.key)} className="workflow-section">
          <header className="section-heading">
            <div className="section-heading-copy">
              <p className="eyebrow">{section.eyebrow}</p>
              <h2>{section.title}</h2>
              <p className="muted">{section.description}</p>
            </div>
            <div className="section-heading-meta">
              <span className="meta-chip">{section.workflows.length} 个工具</span>
            </div>
          </header>
          <div className="card-grid workflow-card-grid">
            {section.workflows.map((workflow, index) => (
              <WorkflowCard key={section.cardKeys[index]} workflow={workflow} gatewayWorkflows={workflows} />
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
