import { screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Link, MemoryRouter, Route, Routes } from 'react-router';
import userEvent from '@testing-library/user-event';
import { renderWithProviders } from '@/test/render';
import { builtinEntry, gatewaySummary } from '@/test/summaries';
import { WorkbenchPage } from './WorkbenchPage';
import type { WorkflowSummary } from '@/lib/gateway';

function renderWorkbench(workflows: WorkflowSummary[] = [], route = '/workbench') {
  return renderWithProviders(
    <Routes>
      <Route
        path="/workbench"
        element={
          <>
            <nav>
              <Link to="/workbench?section=audio">声音</Link>
              <Link to="/workbench?section=video">视频</Link>
            </nav>
            <WorkbenchPage workflows={workflows} />
          </>
        }
      />
    </Routes>,
    { route },
  );
}

describe('workbench sections and cards', () => {
  it('shows the four sections with the 14 built-in cards when the gateway lists nothing', () => {
    renderWorkbench();
    const sections = [...document.querySelectorAll('section.workflow-section')];
    expect(sections.map((section) => section.id)).toEqual([
      'workflow-section-image',
      'workflow-section-video',
      'workflow-section-digital_human',
      'workflow-section-audio',
    ]);
    expect(document.querySelectorAll('.workflow-card')).toHaveLength(14);
    for (const section of sections) {
      const count = section.querySelectorAll('.workflow-card').length;
      expect(within(section as HTMLElement).getByText(`${count} 个工具`)).toBeInTheDocument();
    }
  });

  it('titles the page for assistive technology, with the sections a level below and the cards below them', () => {
    renderWorkbench();
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('创作台');
    expect(screen.getAllByRole('heading', { level: 2 }).map((heading) => heading.textContent)).toEqual([
      '图像灵感',
      '动态视觉',
      '数字演绎',
      '声音创作',
    ]);
    expect(screen.getAllByRole('heading', { level: 3 })).toHaveLength(14);
  });

  it('renders a card with its chips, facts and link', () => {
    renderWorkbench();
    const card = screen.getByRole('heading', { name: '视频重绘', level: 3 }).closest('article') as HTMLElement;
    expect(within(card).getByText('替换人物、调整画面或转绘风格')).toHaveClass('workflow-card-subtitle');
    expect([...card.querySelectorAll('.workflow-meta-chips .meta-chip')].map((chip) => chip.textContent)).toEqual(['专业', '4 积分']);
    expect([...card.querySelectorAll('.workflow-card-facts li')].map((fact) => fact.textContent)).toEqual([
      '3 份素材',
      '快速开始',
      '约 6~12 分钟',
    ]);
    expect(within(card).getByRole('link', { name: '开始创作' })).toHaveAttribute('href', '/workflows/all-in-one-video-edit');
  });

  it('shows a gateway workflow under its raw key and leaves out empty sections entirely', () => {
    const own = gatewaySummary({
      workflow_key: 'json_report',
      entry_title: '报告',
      task_type: 'analysis',
      result_kind: 'json',
    });
    const extra = gatewaySummary({ workflow_key: 'new_sketch', entry_title: '速写', entry_subtitle: '' });
    renderWorkbench([own, extra]);
    expect(screen.queryByText('报告')).not.toBeInTheDocument();
    const card = screen.getByRole('heading', { name: '速写' }).closest('article') as HTMLElement;
    expect(card.querySelector('.workflow-card-subtitle')).toBeNull();
    expect(within(card).getByRole('link', { name: '开始创作' })).toHaveAttribute('href', '/workflows/new_sketch');
  });
});

describe('cards that share a key', () => {
  const titles = () => [...document.querySelectorAll('.workflow-card h3')].map((heading) => heading.textContent);
  const builtinTitle = builtinEntry('all_in_one_text_to_image').toSummary().entry_title;
  const twin = gatewaySummary({ workflow_key: 'all_in_one_text_to_image', entry_title: '网关文生图', sort_order: 1.7 });
  const other = (sortOrder: number) => gatewaySummary({ workflow_key: 'sketch', entry_title: '速写', sort_order: sortOrder });

  // React keeps such cards apart only by luck, and says so on the console; its word is the check.
  it('shows a gateway workflow under a built-in key beside the built-in card, each card its own', () => {
    const reports = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = renderWorkbench([twin, other(1.5)]);
    expect(titles().slice(0, 3)).toEqual([builtinTitle, '速写', '网关文生图']);
    view.rerender(
      <MemoryRouter initialEntries={['/workbench']}>
        <WorkbenchPage workflows={[twin, other(0)]} />
      </MemoryRouter>,
    );
    expect(titles().slice(0, 3)).toEqual(['速写', builtinTitle, '网关文生图']);
    expect(reports.mock.calls.map(([text]) => String(text)).filter((text) => text.includes('same key'))).toEqual([]);
  });
});

describe('scroll to a section', () => {
  const scrolled: string[] = [];
  let behaviour: ScrollBehavior | undefined;
  beforeEach(() => {
    scrolled.length = 0;
    behaviour = undefined;
    Element.prototype.scrollIntoView = vi.fn(function (this: Element, options?: boolean | ScrollIntoViewOptions) {
      if (typeof options !== 'object') throw new Error('scrolled without options');
      expect(options.block).toBe('start');
      behaviour = options.behavior;
      scrolled.push(this.id);
    });
  });
  afterEach(() => {
    Reflect.deleteProperty(Element.prototype, 'scrollIntoView');
    vi.unstubAllGlobals();
  });

  it.each([
    ['smoothly', false, 'smooth'],
    ['at once when the system asks for reduced motion', true, 'auto'],
  ])('scrolls %s', (_case, reduce, expected) => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduce && query === '(prefers-reduced-motion: reduce)' }));
    renderWorkbench([], '/workbench?section=video');
    expect(scrolled).toEqual(['workflow-section-video']);
    expect(behaviour).toBe(expected);
  });

  it.each([
    ['a known section', '/workbench?section=audio', ['workflow-section-audio']],
    ['an unknown section', '/workbench?section=nothing', []],
    ['no section', '/workbench', []],
  ])('on opening with %s', (_case, route, expected) => {
    renderWorkbench([], route);
    expect(scrolled).toEqual(expected);
  });

  it('scrolls again only when the query string changes', async () => {
    const user = userEvent.setup();
    renderWorkbench();
    await user.click(screen.getByRole('link', { name: '声音' }));
    await user.click(screen.getByRole('link', { name: '声音' }));
    await user.click(screen.getByRole('link', { name: '视频' }));
    await user.click(screen.getByRole('link', { name: '声音' }));
    expect(scrolled).toEqual(['workflow-section-audio', 'workflow-section-video', 'workflow-section-audio']);
  });
});
