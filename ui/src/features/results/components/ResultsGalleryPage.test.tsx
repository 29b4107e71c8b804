import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readViewedResults, taskKeys, useTaskListPolling } from '@/features/shell';
import type { TaskRecord } from '@/lib/gateway';
import { fakeGateway, fakeHost, session, type Answer } from '@/test/fakes';
import { fakeIntersectionObserver } from '@/test/intersection';
import { renderWithProviders } from '@/test/render';
import { gatewaySummary } from '@/test/summaries';
import { taskRecipesKey } from '@/features/run';
import { cardCommitMark, wallMark } from '../marks';
import { fakeObjectUrls } from '../testing';
import { ResultsGalleryPage } from './ResultsGalleryPage';

const workflows = [
  gatewaySummary({ workflow_key: 'text_to_image', entry_title: '文生图', result_kind: 'image' }),
  gatewaySummary({ workflow_key: 'image_to_video', entry_title: '图生视频', result_kind: 'video' }),
  gatewaySummary({ workflow_key: 'lyrics_to_song', entry_title: '歌词成曲', result_kind: 'audio' }),
  gatewaySummary({ workflow_key: 'image_prompt_planner', entry_title: '提示词规划', result_kind: 'json' }),
];

const assets = {
  image: { kind: 'image', mime_type: 'image/png', file_name: 'night.png' },
  video: { kind: 'video', mime_type: 'video/mp4', file_name: 'clip.mp4' },
  audio: { kind: 'audio', mime_type: 'audio/wav', file_name: 'song.wav' },
  json: { kind: 'json', mime_type: 'application/json', file_name: 'plan.json' },
};
const workflowOf = { image: 'text_to_image', video: 'image_to_video', audio: 'lyrics_to_song', json: 'image_prompt_planner' };

function done(id: string, kind: keyof typeof assets, overrides: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    workflow_key: workflowOf[kind],
    status: 'succeeded',
    params_json: { prompt: `提示 ${id}` },
    result_asset: assets[kind],
    created_at: '2025-03-07T01:05:03Z',
    updated_at: '2025-03-07T01:05:03Z',
    ...overrides,
  };
}

function running(id: string, overrides: Partial<TaskRecord> = {}): TaskRecord {
  return { ...done(id, 'image'), status: 'queued', result_asset: null, queue_ahead_count: 2, ...overrides };
}

const file = (body = 'BYTES'): Answer => ({ text: body, contentType: 'application/octet-stream' });
const files = (count: number, body?: string) => Array.from({ length: count }, () => file(body));

interface Setup {
  lists: TaskRecord[][];
  artifacts?: Record<string, Answer[]>;
  extraRoutes?: Record<string, Answer[]>;
  host?: Parameters<typeof fakeHost>[1];
  route?: string;
  /** Tasks this client started, whose recipes the signed-in user "u-1" keeps. */
  recipes?: string[];
  /** Runs once the recipes are stored, before the page shows. */
  beforeRender?: () => void;
}

/** Where the page has led, for the cases that leave it. */
function Location() {
  const { pathname, search } = useLocation();
  return <output data-testid="location">{`${pathname}${search}`}</output>;
}

// In the app the signed-in shell around the page polls the list.
function PolledTaskList() {
  useTaskListPolling();
  return null;
}

function renderGallery({ lists, artifacts = {}, extraRoutes = {}, host = {}, route = '/results', recipes, beforeRender }: Setup) {
  const hostRecord = fakeHost(session, host);
  const routes: Record<string, Answer[]> = { 'GET /api/v1/tasks': lists.map((json) => ({ json })), ...extraRoutes };
  for (const [id, answers] of Object.entries(artifacts)) routes[`GET /api/v1/tasks/${id}/artifact`] = answers;
  const gateway = fakeGateway(routes);
  if (recipes) {
    const recipe = (task_id: string) => ({ task_id, entry_key: 'text_to_image', workflow_key: 'text_to_image', values: { prompt: '夜' }, assets: {}, saved_at: 1 });
    localStorage.setItem(taskRecipesKey, JSON.stringify({ 'u-1': recipes.map(recipe) }));
  }
  beforeRender?.();
  const view = renderWithProviders(
    <>
      <PolledTaskList />
      <ResultsGalleryPage workflows={workflows} />
      {recipes ? <Location /> : null}
    </>,
    { route },
  );
  // The root's session names the signed-in user; the list arrives only after this.
  if (recipes) view.client.setQueryData(['bootstrap-session'], { auth: session, me: { user_id: 'u-1', username: 'mia', email: '', credit_balance: 0, active_tasks: 0 }, workflows: [] });
  const requests = (path: string) => gateway.sent.filter((request) => request.path === path).length;
  return { ...view, host: hostRecord, gateway, requests };
}

const wall = () => screen.getByRole('region', { name: '作品画廊' });

/**
 * Holds back the scripted gateway's answers to the matching requests until the test lets them go,
 * oldest first. Install it before the page sends them (in `beforeRender` for the first ones).
 */
function holdRequests(matches: (method: string, path: string) => boolean) {
  const fetchMock = vi.mocked(fetch);
  const scripted = must(fetchMock.getMockImplementation(), 'scripted gateway');
  const held: (() => void)[] = [];
  fetchMock.mockImplementation((input, init) => {
    if (!matches(init?.method ?? 'GET', new URL(String(input)).pathname)) return scripted(input, init);
    return new Promise<Response>((resolve, reject) => held.push(() => void scripted(input, init).then(resolve, reject)));
  });
  return {
    held: () => held.length,
    release: () => act(async () => must(held.shift(), 'held request')()),
  };
}

function must<T>(value: T | null | undefined, what: string): T {
  if (value === null || value === undefined) throw new Error(`no ${what}`);
  return value;
}

const queryCard = (id: string) => document.querySelector<HTMLElement>(`[data-task-id="${id}"]`);
const cardOf = (id: string) => must(queryCard(id), `card ${id}`);
const lightbox = () => screen.queryByRole('dialog', { name: /大屏预览|高清预览/ });
const deleteDialog = () => screen.queryByRole('dialog', { name: '删除作品确认' });
const openDialog = () => must(deleteDialog(), 'delete dialog');

/** Every user-timing mark made from now on, as an outside reader (the benchmark) sees them. */
function observeMarks() {
  const seen: PerformanceMark[] = [];
  const observer = new PerformanceObserver((list) => seen.push(...(list.getEntries() as PerformanceMark[])));
  observer.observe({ entryTypes: ['mark'] });
  return {
    named(name: string) {
      seen.push(...(observer.takeRecords() as PerformanceMark[]));
      return seen.filter((mark) => mark.name === name);
    },
    disconnect: () => observer.disconnect(),
  };
}

let urls: ReturnType<typeof fakeObjectUrls>;
beforeEach(() => {
  urls = fakeObjectUrls();
});
afterEach(() => {
  urls.restore();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the wall', () => {
  it('shows the empty state with its two texts when there are no tasks', async () => {
    renderGallery({ lists: [[done('old', 'image', { status: 'failed', result_asset: null })]] });
    expect(await screen.findByRole('heading', { name: '还没有作品' })).toBeInTheDocument();
    expect(screen.getByText('生成完成后会显示在这里，运行中的任务也会先以占位卡片出现。')).toHaveClass('muted');
    expect(screen.queryByRole('region', { name: '作品画廊' })).toBeNull();
  });

  it('puts running placeholders first, leaves out failed tasks and gives each card its look', async () => {
    renderGallery({
      lists: [
        [
          done('img', 'image'),
          done('failed', 'image', { status: 'failed', result_asset: null }),
          done('song', 'audio'),
          running('queued'),
          done('plan', 'json'),
          done('busy', 'image', { status: 'running' }),
          done('clip', 'video'),
        ],
      ],
      artifacts: { img: files(2), clip: files(2) },
    });
    await waitFor(() => expect(within(wall()).getByRole('img', { name: '文生图' })).toHaveAttribute('src'));
    const cards = [...wall().querySelectorAll<HTMLElement>('.gallery-card')];
    expect(cards.map((card) => card.dataset.taskId)).toEqual(['queued', 'img', 'song', 'plan', 'busy', 'clip']);
    expect(cards.map((card) => [card.dataset.kind, card.dataset.tone])).toEqual([
      ['image', 'default'],
      ['image', 'success'],
      ['audio', 'success'],
      ['json', 'success'],
      ['image', 'default'],
      ['video', 'success'],
    ]);

    const queued = cardOf('queued');
    expect(queued).toHaveClass('gallery-card', 'gallery-card-compact', 'is-pending');
    expect(queued).not.toHaveAttribute('role');
    expect(queued).not.toHaveAttribute('tabindex');
    expect(within(queued).getByRole('img', { name: '排队中 · 前方 2 个任务 占位图' })).toHaveClass('gallery-card-loading');
    expect(queued.querySelectorAll('.gallery-card-loading-rings span')).toHaveLength(3);

    const busy = cardOf('busy');
    expect(busy).toHaveClass('is-pending');
    expect(busy.querySelector('img')).toBeNull();
    expect(within(busy).getByText('生成中', { selector: '.gallery-card-kind' })).toBeInTheDocument();

    const song = cardOf('song');
    expect(song).toHaveClass('is-audio');
    expect(within(song).getByRole('img', { name: '歌词成曲 音频作品' })).toHaveClass('gallery-card-audio');
    expect(song.querySelectorAll('.gallery-card-audio-wave span')).toHaveLength(5);
    expect(within(song).getByText('AUDIO')).toHaveClass('gallery-card-audio-badge');

    expect(within(cardOf('plan')).getByText('文本结果', { selector: '.gallery-card-placeholder span' })).toBeInTheDocument();

    const image = within(cardOf('img')).getByRole('img', { name: '文生图' });
    expect(image).toHaveClass('gallery-card-image');
    expect(image).toHaveAttribute('loading', 'eager');
    const video = must(cardOf('clip').querySelector('video'), 'video');
    expect(video.muted).toBe(true);
    expect(video).toHaveAttribute('autoplay');
    expect(video).toHaveAttribute('playsinline');
    expect(video).toHaveAttribute('preload', 'metadata');

    const copy = must(cardOf('img').querySelector<HTMLElement>('.gallery-card-overlay'), 'overlay');
    expect(copy).toHaveClass('gallery-card-overlay-minimal');
    expect(within(copy).getByText('文生图')).toBeInTheDocument();
    expect(within(copy).getByText('提示 img')).toBeInTheDocument();
    expect(within(copy).getByText('2025/03/07 09:05:03')).toHaveClass('gallery-card-date');
  });

  it('starts a video preview itself and loops it from its end with an ordinary seek', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
      Object.defineProperty(this, 'paused', { configurable: true, value: false });
      return Promise.resolve();
    });
    renderGallery({ lists: [[done('clip', 'video')]], artifacts: { clip: files(3) } });
    const video = await waitFor(() => must(cardOf('clip').querySelector('video'), 'video'));
    // The loop attribute would restart it with a seek that can freeze the web view's player.
    expect(video).not.toHaveAttribute('loop');

    fireEvent.canPlay(video);
    fireEvent.canPlay(video);
    expect(play).toHaveBeenCalledTimes(1);

    video.currentTime = 1.9;
    Object.defineProperty(video, 'paused', { configurable: true, value: true });
    fireEvent.ended(video);
    expect(video.currentTime).toBe(0);
    expect(play).toHaveBeenCalledTimes(2);
    expect(play.mock.contexts[1]).toBe(video);
    play.mockRestore();
  });

  it('fetches previews only for finished images and videos, and lets cards after the eighth load lazily', async () => {
    const images = Array.from({ length: 10 }, (_, i) => done(`i${i}`, 'image'));
    const { requests } = renderGallery({
      lists: [[...images, done('song', 'audio'), done('plan', 'json'), done('busy', 'video', { status: 'running' })]],
      artifacts: Object.fromEntries(images.map((task) => [task.id, files(1)])),
    });
    await waitFor(() => expect(wall().querySelectorAll('img.gallery-card-image')).toHaveLength(10));
    const loading = [...wall().querySelectorAll('img.gallery-card-image')].map((image) => image.getAttribute('loading'));
    expect(loading).toEqual([...Array(8).fill('eager'), 'lazy', 'lazy']);
    expect(requests('/api/v1/tasks/song/artifact') + requests('/api/v1/tasks/plan/artifact') + requests('/api/v1/tasks/busy/artifact')).toBe(0);
  });

  it('waits with the preview of a later card until it comes near the screen', async () => {
    const watcher = fakeIntersectionObserver();
    const images = Array.from({ length: 9 }, (_, i) => done(`i${i}`, 'image'));
    const { requests } = renderGallery({
      lists: [images],
      artifacts: Object.fromEntries(images.map((task) => [task.id, files(1)])),
    });
    await waitFor(() => expect(wall().querySelectorAll('img.gallery-card-image')).toHaveLength(8));
    expect(requests('/api/v1/tasks/i8/artifact')).toBe(0);
    expect(watcher.ids()).toEqual(['i8']);
    watcher.comeNear(cardOf('i8'));
    await waitFor(() => expect(within(cardOf('i8')).getByRole('img', { name: '文生图' })).toHaveAttribute('loading', 'lazy'));
    expect(requests('/api/v1/tasks/i8/artifact')).toBe(1);
  });

  it.each([
    ['an image', 'image'],
    ['a video', 'video'],
  ] as const)('keeps the preview of %s once shown when new tasks push its card past the eighth', async (_case, kind) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const watcher = fakeIntersectionObserver();
    const results = Array.from({ length: 8 }, (_, i) => done(`d${i}`, kind));
    const { requests } = renderGallery({
      lists: [results, [running('new'), ...results]],
      artifacts: Object.fromEntries(results.map((task) => [task.id, files(1)])),
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    const media = must(cardOf('d7').querySelector('.gallery-card-image'), 'preview of the eighth card');
    const url = media.getAttribute('src');

    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(cardOf('new')).toBeInTheDocument();
    expect(cardOf('d7').querySelector('.gallery-card-image')).toBe(media);
    expect(media.getAttribute('src')).toBe(url);
    expect(requests('/api/v1/tasks/d7/artifact')).toBe(1);
    expect(watcher.ids()).toEqual([]);
  });

  it('stays quiet, without any text, until the first list answers', async () => {
    let list!: ReturnType<typeof holdRequests>;
    renderGallery({ lists: [[]], beforeRender: () => (list = holdRequests((_method, path) => path === '/api/v1/tasks')) });
    await waitFor(() => expect(list.held()).toBe(1));
    expect(document.querySelector('.results-gallery-loading')).not.toBeNull();
    // Only the page's title, kept off the screen for assistive technology, is there yet.
    const page = must(document.querySelector<HTMLElement>('.gallery-page-shell'), 'page');
    expect(page.textContent).toBe('作品');
    expect(within(page).getByRole('heading', { level: 1, name: '作品' })).toHaveClass('visually-hidden');
    await list.release();
    expect(await screen.findByRole('heading', { name: '还没有作品' })).toBeInTheDocument();
    expect(document.querySelector('.results-gallery-loading')).toBeNull();
  });

  it('shows the empty state with the message once the first load has failed', async () => {
    vi.useFakeTimers();
    renderGallery({ lists: [] });
    await act(() => vi.advanceTimersByTimeAsync(0));
    // The first attempt failed; its one retry is still to come.
    expect(screen.queryByRole('heading', { name: '还没有作品' })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1000 + 10));
    expect(screen.getByRole('heading', { name: '还没有作品' })).toBeInTheDocument();
    expect(screen.getByText('unscripted request GET /api/v1/tasks')).toHaveClass('message', 'error');
    expect(document.querySelector('.results-gallery-loading')).toBeNull();
  });

  it('shows the list error on top and keeps the last wall', async () => {
    vi.useFakeTimers();
    renderGallery({
      lists: [[done('plan', 'json')]],
      extraRoutes: {},
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(cardOf('plan')).toBeInTheDocument();
    // The next poll fails twice (the load and its one retry).
    await act(() => vi.advanceTimersByTimeAsync(5000 + 1000 + 10));
    expect(screen.getByText('unscripted request GET /api/v1/tasks')).toHaveClass('message', 'error');
    expect(cardOf('plan')).toBeInTheDocument();
  });
});

describe('selection and activation', () => {
  it('selects and marks as viewed exactly the first result when the page opens', async () => {
    renderGallery({ lists: [[running('r1'), done('a', 'json'), done('b', 'json')]] });
    await waitFor(() => expect(readViewedResults()).toEqual(['a']));
  });

  it('a click on a text result selects and marks it but opens nothing', async () => {
    renderGallery({ lists: [[done('a', 'json'), done('b', 'json')]] });
    await waitFor(() => expect(readViewedResults()).toEqual(['a']));
    await userEvent.click(cardOf('b'));
    expect(readViewedResults()).toEqual(['a', 'b']);
    expect(lightbox()).toBeNull();
  });

  it.each([
    ['a click', (card: HTMLElement) => userEvent.click(card)],
    ['Enter', (card: HTMLElement) => (card.focus(), userEvent.keyboard('{Enter}'))],
    ['Space', (card: HTMLElement) => (card.focus(), userEvent.keyboard(' '))],
  ])('%s opens an image in the lightbox', async (_how, activate) => {
    renderGallery({ lists: [[done('plan', 'json'), done('img', 'image')]], artifacts: { img: files(3) } });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await activate(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    expect(within(view).getByRole('img', { name: '文生图' })).toHaveClass('gallery-lightbox-image');
    expect(readViewedResults()).toEqual(['plan', 'img']);
  });

  it('suppresses the key default and ignores keys and clicks on running cards', async () => {
    renderGallery({ lists: [[running('r1'), done('img', 'image', { status: 'running' }), done('plan', 'json')]] });
    await waitFor(() => expect(cardOf('r1')).toBeInTheDocument());
    expect(fireEvent.keyDown(cardOf('plan'), { key: ' ' })).toBe(false);
    expect(fireEvent.keyDown(cardOf('plan'), { key: 'a' })).toBe(true);
    await userEvent.click(cardOf('img'));
    expect(fireEvent.contextMenu(cardOf('img'))).toBe(true);
    expect(lightbox()).toBeNull();
    expect(deleteDialog()).toBeNull();
    expect(readViewedResults()).toEqual(['img', 'plan']);
  });

  it('a right click asks for deletion instead of showing the context menu', async () => {
    renderGallery({ lists: [[done('plan', 'json', { updated_at: '2025-03-07T01:05:03' })]] });
    await waitFor(() => expect(cardOf('plan')).toBeInTheDocument());
    expect(fireEvent.contextMenu(cardOf('plan'))).toBe(false);
    const dialog = openDialog();
    expect(within(dialog).getByText('危险操作')).toHaveClass('gallery-dialog-eyebrow');
    expect(within(dialog).getByRole('heading', { name: '确认删除这份作品？' })).toBeInTheDocument();
    expect(within(dialog).getByText('将永久删除“提示词规划”及其结果文件，删除后无法恢复。')).toHaveClass('muted');
    expect(within(dialog).getByText('文本结果 · 2025/03/07 09:05:03')).toHaveClass('gallery-dialog-meta');
    await userEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(deleteDialog()).toBeNull();
  });
});

describe('a result named in the address', () => {
  it('opens once its task is listed, and only once', async () => {
    vi.useFakeTimers();
    const later = [done('plan', 'json'), done('img', 'image')];
    renderGallery({ lists: [[done('plan', 'json')], later, later], artifacts: { img: files(4) }, route: '/results?open=img' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(lightbox()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByRole('dialog', { name: '图片高清预览' })).toBeInTheDocument();
    expect(readViewedResults()).toEqual(['plan', 'img']);
    fireEvent.keyDown(window, { key: 'Escape' });
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(lightbox()).toBeNull();
  });

  it('selects a text result without opening anything', async () => {
    renderGallery({ lists: [[done('a', 'json'), done('b', 'json')]], route: '/results?open=b' });
    await waitFor(() => expect(readViewedResults()).toEqual(['b']));
    expect(lightbox()).toBeNull();
  });
});

describe('the lightbox', () => {
  async function openImage() {
    const setup = renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(4) } });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    return { ...setup, view };
  }
  const zoomText = (view: HTMLElement) => must(view.querySelector('.gallery-lightbox-zoom-value'), 'zoom value').textContent;

  it('zooms in quarter steps between 50% and 600%, and resets', async () => {
    const { view } = await openImage();
    const button = (name: string) => within(view).getByRole('button', { name });
    expect(zoomText(view)).toBe('100%');
    for (let i = 0; i < 3; i++) await userEvent.click(button('缩小'));
    expect(zoomText(view)).toBe('50%');
    await userEvent.click(button('放大'));
    expect(zoomText(view)).toBe('75%');
    for (let i = 0; i < 25; i++) await userEvent.click(button('放大'));
    expect(zoomText(view)).toBe('600%');
    await userEvent.click(button('还原'));
    expect(zoomText(view)).toBe('100%');
  });

  it('sizes a loaded image by its natural size times the zoom', async () => {
    const { view } = await openImage();
    const image = within(view).getByRole('img', { name: '文生图' });
    expect(image.style.width).toBe('');
    Object.defineProperty(image, 'naturalWidth', { value: 400 });
    Object.defineProperty(image, 'naturalHeight', { value: 300 });
    fireEvent.load(image);
    expect([image.style.width, image.style.height]).toEqual(['400px', '300px']);
    await userEvent.click(within(view).getByRole('button', { name: '放大' }));
    expect([image.style.width, image.style.height]).toEqual(['500px', '375px']);
  });

  it('zooms with the wheel only while Ctrl or Meta is held, and never cancels the wheel', async () => {
    const { view } = await openImage();
    const stage = must(view.querySelector('.gallery-lightbox-stage'), 'stage');
    const wheel = (init: WheelEventInit) => {
      const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init });
      act(() => {
        stage.dispatchEvent(event);
      });
      return event;
    };
    expect(wheel({ deltaY: -120 }).defaultPrevented).toBe(false);
    expect(zoomText(view)).toBe('100%');
    expect(wheel({ deltaY: -120, ctrlKey: true }).defaultPrevented).toBe(false);
    expect(zoomText(view)).toBe('112%');
    wheel({ deltaY: 120, metaKey: true });
    wheel({ deltaY: 120, ctrlKey: true });
    expect(zoomText(view)).toBe('88%');
    for (let i = 0; i < 10; i++) wheel({ deltaY: 120, ctrlKey: true });
    expect(zoomText(view)).toBe('50%');
  });

  it('pans the stage by dragging', async () => {
    const { view } = await openImage();
    const stage = must(view.querySelector<HTMLElement>('.gallery-lightbox-stage'), 'stage');
    stage.scrollLeft = 100;
    stage.scrollTop = 50;
    fireEvent.mouseDown(stage, { button: 0, clientX: 300, clientY: 200 });
    expect(stage).toHaveClass('is-dragging');
    fireEvent.mouseMove(stage, { clientX: 260, clientY: 230 });
    expect([stage.scrollLeft, stage.scrollTop]).toEqual([140, 20]);
    fireEvent.mouseLeave(stage);
    expect(stage).not.toHaveClass('is-dragging');
    fireEvent.mouseMove(stage, { clientX: 0, clientY: 0 });
    expect([stage.scrollLeft, stage.scrollTop]).toEqual([140, 20]);
  });

  it('closes on the backdrop but not on a click inside its frame', async () => {
    const { view } = await openImage();
    await userEvent.click(must(view.querySelector('.gallery-lightbox-toolbar'), 'toolbar'));
    expect(lightbox()).not.toBeNull();
    await userEvent.click(view);
    expect(lightbox()).toBeNull();
  });

  it('plays a video with controls and shows audio in its card', async () => {
    renderGallery({
      lists: [[done('clip', 'video'), done('song', 'audio', { params_json: { lyrics: '长'.repeat(200) } })]],
      artifacts: { clip: files(3), song: files(2) },
    });
    await waitFor(() => expect(cardOf('clip').querySelector('video')).not.toBeNull());
    await userEvent.click(cardOf('clip'));
    const video = must((await screen.findByRole('dialog', { name: '视频大屏预览' })).querySelector('video'), 'video');
    expect(video).toHaveClass('gallery-lightbox-media');
    expect(video.controls).toBe(true);
    expect(video).toHaveAttribute('preload', 'metadata');
    expect(screen.queryByRole('button', { name: '放大' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: '关闭' }));

    await userEvent.click(cardOf('song'));
    const view = await screen.findByRole('dialog', { name: '音频大屏预览' });
    expect(view.querySelector('.gallery-lightbox-stage')).toHaveClass('is-static-stage', 'is-audio-stage');
    expect(view.querySelector('.gallery-lightbox-canvas')).toHaveClass('is-static-canvas');
    expect(view.querySelectorAll('.gallery-lightbox-audio-spectrum span')).toHaveLength(6);
    expect(within(view).getByText(`${'长'.repeat(180)}...`)).toBeInTheDocument();
    expect(view.querySelector('audio')).toHaveClass('gallery-lightbox-audio-player');
  });

  it('starts the video itself at its first "can play", once, and leaves a later pause alone', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
      Object.defineProperty(this, 'paused', { configurable: true, value: false });
      return Promise.resolve();
    });
    renderGallery({ lists: [[done('clip', 'video')]], artifacts: { clip: files(3) } });
    await waitFor(() => expect(cardOf('clip').querySelector('video')).not.toBeNull());
    await userEvent.click(cardOf('clip'));
    const video = must((await screen.findByRole('dialog', { name: '视频大屏预览' })).querySelector('video'), 'video');
    expect(play).not.toHaveBeenCalled();

    fireEvent.canPlay(video);
    expect(play).toHaveBeenCalledTimes(1);
    expect(play.mock.contexts[0]).toBe(video);

    // The user pauses and seeks: the player can play again, and stays paused.
    Object.defineProperty(video, 'paused', { configurable: true, value: true });
    fireEvent.canPlay(video);
    expect(play).toHaveBeenCalledTimes(1);
    play.mockRestore();
  });

  it.each([
    ['video', '视频大屏预览'],
    ['image', '图片高清预览'],
  ] as const)('keeps its %s element, address and playback place, and the card its own, when its fresh download arrives', async (kind, name) => {
    let artifact!: ReturnType<typeof holdRequests>;
    renderGallery({
      lists: [[done('r', kind)]],
      artifacts: { r: files(2) },
      beforeRender: () => (artifact = holdRequests((_method, path) => path === '/api/v1/tasks/r/artifact')),
    });
    await waitFor(() => expect(artifact.held()).toBe(1));
    await artifact.release();
    await waitFor(() => expect(urls.shown()).toEqual(['blob:test/1']));

    await userEvent.click(cardOf('r'));
    const view = await screen.findByRole('dialog', { name });
    const mediaOf = () => view.querySelector<HTMLElement>('.gallery-lightbox-media, .gallery-lightbox-image');
    const media = must(mediaOf(), 'lightbox media');
    expect(media).toHaveAttribute('src', 'blob:test/1');
    if (media instanceof HTMLVideoElement) media.currentTime = 12;

    await waitFor(() => expect(artifact.held()).toBe(1));
    await artifact.release();
    const cardMedia = must(cardOf('r').querySelector('.gallery-card-image'), 'card media');
    await waitFor(() => expect(urls.live).toContain('blob:test/2'));
    expect(mediaOf()).toBe(media);
    expect(media).toHaveAttribute('src', 'blob:test/1');
    if (media instanceof HTMLVideoElement) expect(media.currentTime).toBe(12);
    // Behind the lightbox the card neither swaps its file nor restarts a video.
    expect(cardOf('r').querySelector('.gallery-card-image')).toBe(cardMedia);
    expect(cardMedia).toHaveAttribute('src', 'blob:test/1');

    await userEvent.keyboard('{Escape}');
    expect(urls.live).toEqual(new Set(['blob:test/1', 'blob:test/2']));
    expect(urls.freedWhileShown).toEqual([]);
  });

  it('tries a failed preview again when its card is clicked again', async () => {
    const failed: Answer = { status: 500, json: { detail: 'x' } };
    const { client, requests } = renderGallery({ lists: [[done('song', 'audio')]], artifacts: { song: [failed, failed, file()] } });
    await waitFor(() => expect(cardOf('song')).toBeInTheDocument());
    await userEvent.click(cardOf('song'));
    await waitFor(() => expect(client.getQueryState(['artifact-preview', 'song'])?.status).toBe('error'));
    expect(requests('/api/v1/tasks/song/artifact')).toBe(2);
    expect(lightbox()).toBeNull();

    await userEvent.click(cardOf('song'));
    expect(await screen.findByRole('dialog', { name: '音频大屏预览' })).toBeInTheDocument();
    expect(requests('/api/v1/tasks/song/artifact')).toBe(3);
  });

  it('does not open when the preview cannot be loaded', async () => {
    renderGallery({ lists: [[done('song', 'audio')]], artifacts: { song: [{ status: 500, json: { detail: 'x' } }, { status: 500, json: { detail: 'x' } }] } });
    await waitFor(() => expect(cardOf('song')).toBeInTheDocument());
    await userEvent.click(cardOf('song'));
    await new Promise((resolve) => setTimeout(resolve, 1200));
    expect(lightbox()).toBeNull();
    expect(screen.queryByText('x')).toBeNull();
  });
});

describe('Escape', () => {
  it('closes the delete dialog first, then the lightbox', async () => {
    renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(3) } });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    await screen.findByRole('dialog', { name: '图片高清预览' });
    fireEvent.contextMenu(cardOf('img'));
    expect(deleteDialog()).not.toBeNull();
    await userEvent.keyboard('{Escape}');
    expect(deleteDialog()).toBeNull();
    expect(lightbox()).not.toBeNull();
    await userEvent.keyboard('{Escape}');
    expect(lightbox()).toBeNull();
  });

  it('closes the dialog even while the deletion runs, which the buttons and backdrop do not', async () => {
    let finish!: (response: Response) => void;
    renderGallery({ lists: [[done('plan', 'json')]] });
    await waitFor(() => expect(cardOf('plan')).toBeInTheDocument());
    const fetchMock = vi.mocked(fetch);
    const scripted = must(fetchMock.getMockImplementation(), 'scripted gateway');
    fetchMock.mockImplementation((input, init) =>
      init?.method === 'DELETE' ? new Promise<Response>((resolve) => (finish = resolve)) : scripted(input, init),
    );
    fireEvent.contextMenu(cardOf('plan'));
    const dialog = openDialog();
    await userEvent.click(within(dialog).getByRole('button', { name: '删除作品' }));
    const busy = within(dialog).getByRole('button', { name: '删除中' });
    expect(busy).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: '取消' })).toBeDisabled();
    await userEvent.click(dialog);
    expect(deleteDialog()).not.toBeNull();
    await userEvent.keyboard('{Escape}');
    expect(deleteDialog()).toBeNull();
    finish(new Response(JSON.stringify({ detail: '服务端忙' }), { status: 500, headers: { 'content-type': 'application/json' } }));
    expect(await screen.findByText('服务端忙')).toHaveClass('message', 'error');
  });
});

describe('deleting', () => {
  it('shows a failure inside the open dialog, and on top of the page once it is closed', async () => {
    renderGallery({
      lists: [[done('plan', 'json')]],
      extraRoutes: { 'DELETE /api/v1/tasks/plan': [{ status: 409, json: { detail: '任务仍被引用' } }] },
    });
    await waitFor(() => expect(cardOf('plan')).toBeInTheDocument());
    fireEvent.contextMenu(cardOf('plan'));
    await userEvent.click(within(openDialog()).getByRole('button', { name: '删除作品' }));
    const inDialog = await within(openDialog()).findByText('任务仍被引用');
    expect(inDialog).toHaveClass('message', 'error');
    expect(screen.getAllByText('任务仍被引用')).toHaveLength(1);
    expect(within(openDialog()).getByRole('button', { name: '删除作品' })).toBeEnabled();
    await userEvent.click(within(openDialog()).getByRole('button', { name: '取消' }));
    const onTop = screen.getByText('任务仍被引用');
    expect(onTop).toHaveClass('message', 'error');
    expect(onTop.closest('.gallery-page-shell')).not.toBeNull();
    expect(cardOf('plan')).toBeInTheDocument();
  });

  it('shows a deletion as running, and its failure, only in the dialog of the result being deleted', async () => {
    let deletions!: ReturnType<typeof holdRequests>;
    renderGallery({
      lists: [[done('plan', 'json'), done('plan2', 'json', { updated_at: '2025-03-08T00:00:00Z' })]],
      extraRoutes: { 'DELETE /api/v1/tasks/plan': [{ status: 409, json: { detail: '任务仍被引用' } }] },
      beforeRender: () => (deletions = holdRequests((method) => method === 'DELETE')),
    });
    await waitFor(() => expect(cardOf('plan')).toBeInTheDocument());
    fireEvent.contextMenu(cardOf('plan'));
    await userEvent.click(within(openDialog()).getByRole('button', { name: '删除作品' }));
    expect(within(openDialog()).getByRole('button', { name: '删除中' })).toBeDisabled();
    await userEvent.keyboard('{Escape}');

    fireEvent.contextMenu(cardOf('plan2'));
    expect(within(openDialog()).getByText(/2025\/03\/08/)).toBeInTheDocument();
    expect(within(openDialog()).getByRole('button', { name: '删除作品' })).toBeEnabled();
    expect(within(openDialog()).getByRole('button', { name: '取消' })).toBeEnabled();
    // The other result's failure is not this dialog's: it shows on top of the page.
    await deletions.release();
    expect(await screen.findByText('任务仍被引用')).toHaveClass('message', 'error');
    expect(within(openDialog()).queryByText('任务仍被引用')).toBeNull();
    await userEvent.keyboard('{Escape}');

    fireEvent.contextMenu(cardOf('plan'));
    expect(within(openDialog()).getByText('任务仍被引用')).toHaveClass('message', 'error');
    expect(screen.getAllByText('任务仍被引用')).toHaveLength(1);
  });

  it('on success closes what showed the result and reloads the list at once', async () => {
    const { requests } = renderGallery({
      lists: [[done('img', 'image'), done('plan', 'json')], [done('plan', 'json')]],
      artifacts: { img: files(3) },
      extraRoutes: {
        'DELETE /api/v1/tasks/img': [{ status: 405, json: { detail: 'Method Not Allowed' } }],
        'POST /api/v1/tasks/img/delete': [{ status: 204 }],
      },
    });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    await screen.findByRole('dialog', { name: '图片高清预览' });
    fireEvent.contextMenu(cardOf('img'));
    await userEvent.click(within(openDialog()).getByRole('button', { name: '删除作品' }));
    await waitFor(() => expect(queryCard('img')).toBeNull());
    expect(lightbox()).toBeNull();
    expect(deleteDialog()).toBeNull();
    expect(requests('/api/v1/tasks')).toBe(2);
    expect(readViewedResults()).toEqual(['img', 'plan']);
  });

  it('closes an open lightbox and dialog on a result that another device deleted', async () => {
    vi.useFakeTimers();
    renderGallery({ lists: [[done('plan', 'json'), done('img', 'image')], [done('plan', 'json')]], artifacts: { img: files(3) } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(cardOf('img'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.contextMenu(cardOf('img'));
    expect(lightbox()).not.toBeNull();
    expect(deleteDialog()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(queryCard('img')).toBeNull();
    expect(lightbox()).toBeNull();
    expect(deleteDialog()).toBeNull();
  });
});

describe('saving', () => {
  it.each([
    ['its own name', assets.image, 'night.png'],
    ['the task id when it has none', { ...assets.image, file_name: '' }, 'img.bin'],
  ])('downloads the file afresh and saves it under %s', async (_case, asset, name) => {
    let answer!: (path: string) => void;
    const { host, requests } = renderGallery({
      lists: [[done('img', 'image', { result_asset: asset })]],
      artifacts: { img: [file('AB'), file('AB'), file('\u0001\u00ff')] },
      host: { save_download_file: () => new Promise<string>((resolve) => (answer = resolve)) },
    });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    await waitFor(() => expect(requests('/api/v1/tasks/img/artifact')).toBe(2));
    await userEvent.click(within(view).getByRole('button', { name: '另存为本地' }));
    expect(within(view).getByRole('button', { name: '保存中' })).toBeDisabled();
    await waitFor(() => expect(host.calls.some((call) => call.command === 'save_download_file')).toBe(true));
    expect(requests('/api/v1/tasks/img/artifact')).toBe(3);
    const call = must(host.calls.find((entry) => entry.command === 'save_download_file'), 'save call');
    expect(call.args).toEqual({ fileName: name, bytes: [1, 0xc3, 0xbf] });
    answer('/home/u/Downloads/night.png');
    expect(await within(view).findByRole('button', { name: '另存为本地' })).toBeEnabled();
    expect(document.querySelector('.message')).toBeNull();
  });

  it('shows the save as running only in the lightbox of the result being saved', async () => {
    renderGallery({
      lists: [[done('img', 'image'), done('img2', 'image', { updated_at: '2025-03-08T00:00:00Z' })]],
      artifacts: { img: files(8), img2: files(8) },
      host: { save_download_file: () => new Promise<string>(() => {}) },
    });
    await waitFor(() => expect(cardOf('img2').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    await userEvent.click(within(await screen.findByRole('dialog', { name: '图片高清预览' })).getByRole('button', { name: '另存为本地' }));
    const saveButton = () => within(must(lightbox(), 'lightbox')).getByRole('button', { name: /另存为本地|保存中/ });
    expect(saveButton()).toHaveTextContent('保存中');

    await userEvent.keyboard('{ArrowRight}');
    await waitFor(() => expect(lightbox()).toHaveTextContent('2025/03/08 08:00:00'));
    expect(saveButton()).toHaveTextContent('另存为本地');
    expect(saveButton()).toBeEnabled();
    await userEvent.keyboard('{ArrowLeft}');
    await waitFor(() => expect(lightbox()).toHaveTextContent('2025/03/07 09:05:03'));
    expect(saveButton()).toHaveTextContent('保存中');
    expect(saveButton()).toBeDisabled();
  });

  it('shows nothing when the save dialog is cancelled', async () => {
    renderGallery({
      lists: [[done('img', 'image')]],
      artifacts: { img: files(3) },
      host: {
        save_download_file: () => {
          throw 'save_cancelled';
        },
      },
    });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    await userEvent.click(within(view).getByRole('button', { name: '另存为本地' }));
    expect(await within(view).findByRole('button', { name: '另存为本地' })).toBeEnabled();
    expect(document.querySelector('.message')).toBeNull();
  });
});

describe('object URLs', () => {
  it('never frees an address the page shows, and frees every one once nothing holds it', async () => {
    const { client, unmount } = renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(5) } });
    await waitFor(() => expect(urls.shown()).toEqual(['blob:test/1']));

    await userEvent.click(cardOf('img'));
    await screen.findByRole('dialog', { name: '图片高清预览' });
    // The lightbox is a new reader: the file loads again into the cache, while the card and the
    // lightbox keep the one they started with, which lives as long as they show it.
    await waitFor(() => expect(urls.live).toEqual(new Set(['blob:test/1', 'blob:test/2'])));
    expect(urls.shown()).toEqual(['blob:test/1', 'blob:test/1']);

    await userEvent.keyboard('{Escape}');
    expect(urls.shown()).toEqual(['blob:test/1']);
    expect(urls.live).toEqual(new Set(['blob:test/1', 'blob:test/2']));
    // Opened again, the lightbox starts from the newest load and keeps it when a newer one lands,
    // which frees the one nobody shows.
    await userEvent.click(cardOf('img'));
    await waitFor(() => expect(urls.live).toEqual(new Set(['blob:test/1', 'blob:test/2', 'blob:test/3'])));
    expect(urls.shown()).toEqual(['blob:test/1', 'blob:test/2']);
    await userEvent.keyboard('{Escape}');

    expect(urls.freedWhileShown).toEqual([]);
    expect(urls.shown().every((url) => urls.live.has(url))).toBe(true);
    expect(urls.live).toEqual(new Set(['blob:test/1', 'blob:test/3']));

    unmount();
    expect(urls.live.size).toBe(1);
    client.clear();
    expect(urls.live.size).toBe(0);
    expect(urls.freedWhileShown).toEqual([]);
  });

  it('keeps the address of an audio result only while the lightbox shows it or the cache holds it', async () => {
    const { client } = renderGallery({ lists: [[done('song', 'audio')]], artifacts: { song: files(2) } });
    await waitFor(() => expect(cardOf('song')).toBeInTheDocument());
    expect(urls.create).not.toHaveBeenCalled();
    await userEvent.click(cardOf('song'));
    await screen.findByRole('dialog', { name: '音频大屏预览' });
    await userEvent.keyboard('{Escape}');
    expect(urls.live.size).toBe(1);
    client.removeQueries({ queryKey: ['artifact-preview'] });
    expect(urls.live.size).toBe(0);
  });
});

describe('polling', () => {
  it('an unchanged list re-renders no card and refetches no preview; a changed task re-renders only its card', async () => {
    // The page's own user-timing marks count card commits, so the clock's performance object stays real.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const list = [done('a', 'image'), done('b', 'video'), done('c', 'json'), running('r')];
    const changed = list.map((task) => (task.id === 'c' ? { ...task, updated_at: '2025-03-08T00:00:00Z' } : task));
    const marks = observeMarks();
    const { requests } = renderGallery({
      lists: [list, structuredClone(list), changed],
      artifacts: { a: files(1), b: files(1) },
    });
    const commits = () => marks.named(cardCommitMark).length;
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(urls.shown()).toHaveLength(2);
    const before = commits();
    expect(before).toBeGreaterThanOrEqual(4);
    expect(marks.named(wallMark).map((mark) => mark.detail)).toEqual([{ cards: 4 }]);

    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(requests('/api/v1/tasks')).toBe(2);
    expect(commits()).toBe(before);
    expect(requests('/api/v1/tasks/a/artifact') + requests('/api/v1/tasks/b/artifact')).toBe(2);

    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(requests('/api/v1/tasks')).toBe(3);
    expect(commits()).toBe(before + 1);
    expect(within(cardOf('c')).getByText('2025/03/08 08:00:00')).toBeInTheDocument();
    expect(requests('/api/v1/tasks/a/artifact') + requests('/api/v1/tasks/b/artifact')).toBe(2);
    // Observers see every mark, but the page's timeline keeps none of them while it stays open.
    expect(performance.getEntriesByType('mark').filter((mark) => mark.name.startsWith('gallery:'))).toEqual([]);
    marks.disconnect();
  });
});

describe('running a result again', () => {
  const location = () => screen.getByTestId('location').textContent;

  it('offers it in the lightbox of a task this client started, and leads to its run page', async () => {
    renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(3) }, recipes: ['img'] });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    const buttons = [...view.querySelectorAll('.gallery-lightbox-actions > button')].map((button) => button.textContent);
    expect(buttons).toEqual(['收藏', '创作详情', '再次生成', '另存为本地', '关闭']);
    await userEvent.click(within(view).getByRole('button', { name: '再次生成' }));
    expect(location()).toBe('/workflows/text-to-image?again=img');
  });

  it.each([
    ['a task made elsewhere', () => {}],
    ['a recipe store that cannot be read', () => localStorage.setItem(taskRecipesKey, '{"u-1": [{"task_id": "img"')],
    ['a recipe whose entry no longer exists', () => localStorage.setItem(taskRecipesKey, JSON.stringify({ 'u-1': [{ task_id: 'img', entry_key: 'retired', workflow_key: 'retired', values: {}, assets: {}, saved_at: 1 }] }))],
  ])('offers nothing for %s, in the lightbox or on a right click', async (_case, store) => {
    const setup = { lists: [[done('img', 'image'), done('other', 'image')]], artifacts: { img: files(3), other: files(3) }, recipes: ['other'] };
    renderGallery({ ...setup, beforeRender: store });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    expect(within(view).queryByRole('button', { name: '再次生成' })).toBeNull();
    await userEvent.keyboard('{Escape}');
    expect(fireEvent.contextMenu(cardOf('img'))).toBe(false);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(deleteDialog()).not.toBeNull();
  });

  it('opens a menu on a right click, with running again and deleting', async () => {
    renderGallery({ lists: [[done('plan', 'json')]], recipes: ['plan'] });
    await waitFor(() => expect(cardOf('plan')).toBeInTheDocument());
    expect(fireEvent.contextMenu(cardOf('plan'), { clientX: 40, clientY: 60 })).toBe(false);
    const menu = screen.getByRole('menu', { name: '作品操作' });
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['再次生成', '删除作品']);
    expect(within(menu).getByRole('menuitem', { name: '再次生成' })).toHaveFocus();
    expect(deleteDialog()).toBeNull();

    await userEvent.click(within(menu).getByRole('menuitem', { name: '删除作品' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(within(openDialog()).getByText('将永久删除“提示词规划”及其结果文件，删除后无法恢复。')).toBeInTheDocument();
    await userEvent.click(within(openDialog()).getByRole('button', { name: '取消' }));

    fireEvent.contextMenu(cardOf('plan'), { clientX: 40, clientY: 60 });
    await userEvent.click(screen.getByRole('menuitem', { name: '再次生成' }));
    expect(location()).toBe('/workflows/text-to-image?again=plan');
  });

  it('closes the menu with Escape or a click elsewhere, before anything else', async () => {
    renderGallery({ lists: [[done('plan', 'json'), done('other', 'json')]], recipes: ['plan'] });
    await waitFor(() => expect(cardOf('plan')).toBeInTheDocument());
    fireEvent.contextMenu(cardOf('plan'));
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.contextMenu(cardOf('plan'));
    await userEvent.click(cardOf('other'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(deleteDialog()).toBeNull();
    expect(location()).toBe('/results');
  });
});

describe('the notice after a save', () => {
  const notice = () => document.querySelector<HTMLElement>('.gallery-lightbox-notice');

  async function openAndSave(save: () => unknown, extra: Partial<Setup> = {}) {
    const setup = renderGallery({
      lists: [[done('img', 'image'), done('img2', 'image')]],
      artifacts: { img: files(8), img2: files(8) },
      host: { save_download_file: save, open_path: () => null },
      ...extra,
    });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    await userEvent.click(within(view).getByRole('button', { name: '另存为本地' }));
    return { ...setup, view };
  }

  it('names the folder beside the actions and shows the saved file in it', async () => {
    const { view, host } = await openAndSave(() => '/home/mei/下载/night.png');
    const shown = await within(view).findByRole('status');
    expect(shown).toBe(notice());
    expect(shown.closest('.gallery-lightbox-toolbar')).not.toBeNull();
    expect(shown).toHaveTextContent('已保存到 /home/mei/下载');
    await userEvent.click(within(shown).getByRole('button', { name: '在文件夹中显示' }));
    expect(host.calls.filter((call) => call.command === 'open_path').map((call) => call.args)).toEqual([{ path: '/home/mei/下载/night.png' }]);
    expect(document.querySelector('.message')).toBeNull();
  });

  it('tells why the file manager could not be opened', async () => {
    const { view } = await openAndSave(() => '/home/mei/night.png', {
      host: {
        save_download_file: () => '/home/mei/night.png',
        open_path: () => {
          throw 'Failed to execute child process “xdg-open”';
        },
      },
    });
    await userEvent.click(await within(view).findByRole('button', { name: '在文件夹中显示' }));
    expect(await within(view).findByRole('alert')).toHaveTextContent('Failed to execute child process “xdg-open”');
  });

  it('goes away when the lightbox closes and when another result is shown', async () => {
    const { view } = await openAndSave(() => '/home/mei/night.png');
    await within(view).findByRole('status');
    await userEvent.keyboard('{ArrowRight}');
    await waitFor(() => expect(readViewedResults()).toEqual(['img', 'img2']));
    expect(notice()).toBeNull();
    await userEvent.keyboard('{ArrowLeft}');
    await screen.findByRole('dialog', { name: '图片高清预览' });
    expect(notice()).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: '另存为本地' }));
    await screen.findByRole('status');
    await userEvent.keyboard('{Escape}');
    await userEvent.click(cardOf('img'));
    await screen.findByRole('dialog', { name: '图片高清预览' });
    expect(notice()).toBeNull();
  });

  it.each([
    ['cancelled', () => Promise.reject('save_cancelled')],
    ['failed', () => Promise.reject('Permission denied')],
  ])('stays silent when the save is %s', async (_case, save) => {
    const { view } = await openAndSave(save);
    expect(await within(view).findByRole('button', { name: '另存为本地' })).toBeEnabled();
    expect(notice()).toBeNull();
    expect(document.querySelector('.message')).toBeNull();
  });

  it('is not shown on another result when the save ends after moving on', async () => {
    let answer!: (path: string) => void;
    const { view } = await openAndSave(() => new Promise<string>((resolve) => (answer = resolve)));
    await waitFor(() => expect(answer).toBeDefined());
    await userEvent.click(within(view).getByRole('button', { name: '下一个作品' }));
    await waitFor(() => expect(readViewedResults()).toEqual(['img', 'img2']));
    await act(async () => answer('/home/mei/night.png'));
    expect(notice()).toBeNull();
  });
});

describe('the details panel', () => {
  const detailsButton = () => within(must(lightbox(), 'lightbox')).getByRole('button', { name: '创作详情' });
  const panel = () => screen.queryByRole('complementary', { name: '创作详情' });
  /** Each row as its label and its text, or its list of labelled texts. */
  const rowsOf = (part: HTMLElement) =>
    [...part.querySelectorAll<HTMLElement>('.gallery-lightbox-details-row')].map((row) => {
      const [label, value] = [row.querySelector('dt'), row.querySelector('dd')];
      const items = [...(value?.querySelectorAll('dl > div') ?? [])].map((item) => [item.querySelector('dt')?.textContent, item.querySelector('dd')?.textContent]);
      return [label?.textContent, items.length > 0 ? items : value?.textContent];
    });

  async function openWith(list: TaskRecord[], stored: object[] = []) {
    renderGallery({
      lists: [list],
      artifacts: Object.fromEntries(list.map((task) => [task.id, files(6)])),
      recipes: [],
      beforeRender: () => localStorage.setItem(taskRecipesKey, JSON.stringify({ 'u-1': stored })),
    });
    const first = must(list[0], 'first task').id;
    await waitFor(() => expect(cardOf(first).querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf(first));
    return screen.findByRole('dialog', { name: '图片高清预览' });
  }

  it('tells how a result started here was made: the mode, the form as filled in, the files, the times and the price', async () => {
    const started = {
      task_id: 'img',
      entry_key: 'all_in_one_text_to_image',
      workflow_key: 'qwen_2512_text_to_image',
      values: { engine_mode: 'qwen_quality', prompt: '夜色天台', aspect_ratio: '16:9' },
      assets: {},
      saved_at: 1,
      price: '4-9 积分',
    };
    await openWith([done('img', 'image', { workflow_key: 'text_to_image', updated_at: '2025-03-07T01:07:08Z' })], [started]);
    expect(panel()).toBeNull();
    expect(detailsButton()).toHaveAttribute('aria-expanded', 'false');
    await userEvent.click(detailsButton());
    const shown = must(panel(), 'details panel');
    expect(detailsButton()).toHaveAttribute('aria-expanded', 'true');
    expect(detailsButton()).toHaveAttribute('aria-controls', shown.id);
    expect(within(shown).getByRole('heading', { name: '创作详情' })).toBeInTheDocument();
    expect(rowsOf(shown)).toEqual([
      ['工具', '文生图 · 中文表现'],
      [
        '参数',
        [
          ['提示词', '夜色天台'],
          ['画面比例', '16:9 (电脑横屏) · 1344 x 768'],
          ['生成风格', '中文表现'],
        ],
      ],
      ['素材', '-'],
      ['创建时间', '2025/03/07 09:05:03'],
      ['完成时间', '2025/03/07 09:07:08'],
      ['用时', '2 分 5 秒'],
      ['消耗积分', '4-9 积分'],
    ]);
  });

  it('follows a poll that changed only the time of the task it shows, as its card does', async () => {
    const list = [done('img', 'image'), done('other', 'image')];
    const { client } = renderGallery({ lists: [list], artifacts: { img: files(6), other: files(6) } });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('img'));
    await screen.findByRole('dialog', { name: '图片高清预览' });
    await userEvent.click(detailsButton());
    const row = (label: string) => rowsOf(must(panel(), 'details panel')).find(([name]) => name === label)?.[1];
    expect(row('完成时间')).toBe('2025/03/07 09:05:03');
    act(() => client.setQueryData(taskKeys.all, list.map((task) => (task.id === 'img' ? { ...task, updated_at: '2025-03-07T01:09:10Z' } : task))));
    expect(row('完成时间')).toBe('2025/03/07 09:09:10');
    expect(row('用时')).toBe('4 分 7 秒');
    expect(within(cardOf('img')).getByText('2025/03/07 09:09:10')).toBeInTheDocument();
    expect(within(cardOf('other')).getByText('2025/03/07 09:05:03')).toBeInTheDocument();
  });

  it('takes the focus when opened and gives it back to its button; Escape closes it before the lightbox', async () => {
    const user = userEvent.setup();
    await openWith([done('img', 'image')]);
    await user.click(detailsButton());
    expect(panel()).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(panel()).toBeNull();
    expect(lightbox()).not.toBeNull();
    expect(detailsButton()).toHaveFocus();

    await user.click(detailsButton());
    await user.click(within(must(panel(), 'details panel')).getByRole('button', { name: '关闭详情' }));
    expect(panel()).toBeNull();
    expect(detailsButton()).toHaveFocus();
    await user.click(detailsButton());
    await user.click(detailsButton());
    expect(panel()).toBeNull();

    await user.keyboard('{Escape}');
    expect(lightbox()).toBeNull();
  });

  it('stays open from result to result, showing each one, while the image still zooms and pans', async () => {
    const user = userEvent.setup();
    const view = await openWith([
      done('img', 'image', { params_json: { prompt: '第一张', seed: 7 } }),
      done('img2', 'image', { params_json: { prompt: '第二张' }, status: 'succeeded' }),
    ]);
    await user.click(detailsButton());
    const params = () => rowsOf(must(panel(), 'details panel'))[1];
    expect(params()).toEqual(['参数', [['prompt', '第一张'], ['seed', '7']]]);

    await user.keyboard('+');
    expect(view.querySelector('.gallery-lightbox-zoom-value')?.textContent).toBe('125%');
    const stage = within(view).getByRole('group', { name: '作品画面' });
    fireEvent.mouseDown(stage, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(stage, { clientX: 60, clientY: 70 });
    fireEvent.mouseUp(stage);
    expect([stage.scrollLeft, stage.scrollTop]).toEqual([40, 30]);

    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(params()).toEqual(['参数', [['prompt', '第二张']]]));
    expect(detailsButton()).toHaveAttribute('aria-expanded', 'true');
    await user.keyboard('{Escape}');
    expect(panel()).toBeNull();
    await user.keyboard('{Escape}');
    expect(lightbox()).toBeNull();

    await user.click(cardOf('img'));
    await screen.findByRole('dialog', { name: '图片高清预览' });
    expect(panel()).toBeNull();
  });

  it('leaves Escape to a dialog above the lightbox first', async () => {
    const user = userEvent.setup();
    await openWith([done('img', 'image')]);
    await user.click(detailsButton());
    fireEvent.contextMenu(cardOf('img'));
    expect(deleteDialog()).not.toBeNull();
    await user.keyboard('{Escape}');
    expect(deleteDialog()).toBeNull();
    expect(panel()).not.toBeNull();
    await user.keyboard('{Escape}');
    expect(panel()).toBeNull();
    expect(lightbox()).not.toBeNull();
  });
});

describe('walking the wall in the lightbox', () => {
  // Each result tells itself by its time in the lightbox's toolbar.
  const at = (minute: number) => `2025-03-07T01:${String(minute).padStart(2, '0')}:00Z`;
  const shownTime = () => lightbox()?.querySelector('.gallery-lightbox-copy span')?.textContent ?? null;
  const timeOf = (minute: number) => `2025/03/07 09:${String(minute).padStart(2, '0')}:00`;
  const arrow = (name: '上一个作品' | '下一个作品') => within(must(lightbox(), 'lightbox')).getByRole('button', { name });

  async function openWall() {
    const list = [
      running('queued'),
      done('first', 'image', { updated_at: at(1) }),
      done('plan', 'json', { updated_at: at(2) }),
      done('busy', 'image', { status: 'running', updated_at: at(3) }),
      done('song', 'audio', { updated_at: at(4) }),
      done('clip', 'video', { updated_at: at(5) }),
      done('last', 'image', { updated_at: at(6) }),
    ];
    renderGallery({ lists: [list], artifacts: { first: files(8), song: files(8), clip: files(8), last: files(8) } });
    await waitFor(() => expect(cardOf('first').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('first'));
    await waitFor(() => expect(shownTime()).toBe(timeOf(1)));
  }
  const shows = (minute: number) => waitFor(() => expect(shownTime()).toBe(timeOf(minute)));

  it('moves with Left and Right to the neighbouring finished results it can show, and stops at the ends', async () => {
    await openWall();
    expect(arrow('上一个作品')).toBeDisabled();
    await userEvent.keyboard('{ArrowLeft}');
    await shows(1);
    await userEvent.keyboard('{ArrowRight}');
    await shows(4);
    await userEvent.keyboard('{ArrowRight}');
    await shows(5);
    await userEvent.keyboard('{ArrowLeft}');
    await shows(4);
    expect(readViewedResults()).toEqual(['first', 'song', 'clip']);
  });

  it('goes to the first and the last with Home and End', async () => {
    await openWall();
    await userEvent.keyboard('{End}');
    await shows(6);
    expect(arrow('下一个作品')).toBeDisabled();
    await userEvent.keyboard('{ArrowRight}');
    await shows(6);
    await userEvent.keyboard('{Home}');
    await shows(1);
  });

  it('moves with the two arrows on screen', async () => {
    await openWall();
    await userEvent.click(arrow('下一个作品'));
    await shows(4);
    await userEvent.click(arrow('上一个作品'));
    await shows(1);
  });

  it.each([
    ['an audio file still downloading', done('gap', 'audio'), 'held'],
    ['a preview that failed', done('gap', 'audio'), 'failed'],
    ['a media result without a file', done('gap', 'image', { result_asset: null, result_payload: { url: 'x' } }), 'no file'],
  ] as const)('leaves the keys alone while it shows nothing: %s', async (_case, gap, how) => {
    const failed: Answer = { status: 500, json: { detail: 'x' } };
    let artifact: ReturnType<typeof holdRequests> | null = null;
    const { client } = renderGallery({
      lists: [[done('first', 'image'), gap, done('last', 'image')]],
      artifacts: { first: files(4), last: files(4), gap: how === 'failed' ? [failed, failed] : files(1) },
      beforeRender: () => {
        if (how === 'held') artifact = holdRequests((_method, path) => path === '/api/v1/tasks/gap/artifact');
      },
    });
    await waitFor(() => expect(cardOf('last').querySelector('img')).not.toBeNull());
    await userEvent.click(cardOf('gap'));
    if (artifact !== null) await waitFor(() => expect(must(artifact, 'held artifact').held()).toBe(1));
    if (how === 'failed') await waitFor(() => expect(client.getQueryState(['artifact-preview', 'gap'])?.status).toBe('error'));
    expect(readViewedResults()).toEqual(['first', 'gap']);

    for (const key of ['ArrowRight', 'ArrowLeft', 'Home', 'End']) expect(fireEvent.keyDown(window, { key })).toBe(true);
    await act(async () => {});
    expect(lightbox()).toBeNull();
    expect(readViewedResults()).toEqual(['first', 'gap']);
  });

  it('leaves keys alone in a dialog above it, with modifiers, and once it is closed', async () => {
    await openWall();
    fireEvent.contextMenu(cardOf('first'));
    const cancel = within(openDialog()).getByRole('button', { name: '取消' });
    expect(fireEvent.keyDown(cancel, { key: 'ArrowRight' })).toBe(true);
    expect(fireEvent.keyDown(window, { key: 'End' })).toBe(true);
    await userEvent.keyboard('{Escape}');
    expect(fireEvent.keyDown(window, { key: 'ArrowRight', altKey: true })).toBe(true);
    await shows(1);
    await userEvent.keyboard('{Escape}');
    expect(lightbox()).toBeNull();
    expect(fireEvent.keyDown(window, { key: 'ArrowRight' })).toBe(true);
    expect(lightbox()).toBeNull();
  });
});

describe('keyboard and focus', () => {
  // Reaches a card from the keyboard, as a user does, so that the focus has a place to come back to.
  async function focusCard(id: string) {
    await waitFor(() => expect(cardOf(id)).toBeInTheDocument());
    cardOf(id).focus();
    expect(cardOf(id)).toHaveFocus();
  }
  const focusedInside = (part: HTMLElement | null) => part !== null && part.contains(document.activeElement);

  it('makes a finished card a button named by the text it shows and leaves a running card out of the keyboard', async () => {
    renderGallery({ lists: [[running('r1'), done('plan', 'json')]] });
    await waitFor(() => expect(cardOf('plan')).toBeInTheDocument());
    // Its name holds its title and its prompt line, so a voice command naming what is seen works.
    const card = screen.getByRole('button', { name: /提示词规划.*提示 plan/ });
    expect(card).not.toHaveAttribute('aria-label');
    expect(card).toBe(cardOf('plan'));
    expect(card.tagName).toBe('DIV');
    expect(card).toHaveAttribute('tabindex', '0');
    expect(cardOf('r1')).not.toHaveAttribute('role');
    expect(cardOf('r1')).not.toHaveAttribute('tabindex');
  });

  it('the lightbox takes the focus, keeps Tab inside both ways, and gives it back to the card on Escape', async () => {
    const user = userEvent.setup();
    renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(4) } });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await focusCard('img');
    await user.keyboard('{Enter}');
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    expect(must(view.querySelector('.gallery-lightbox-shell'), 'frame')).toHaveFocus();
    const stage = within(view).getByRole('group', { name: '作品画面' });
    expect(stage).toHaveAttribute('tabindex', '0');
    const stops = [...view.querySelectorAll<HTMLElement>('button:not(:disabled), [tabindex="0"]')];
    for (let i = 0; i < stops.length * 2 + 1; i++) {
      await user.tab();
      expect(focusedInside(view)).toBe(true);
    }
    must(stops[0], 'first stop').focus();
    await user.tab({ shift: true });
    expect(stops.at(-1)).toHaveFocus();
    await user.tab();
    expect(stops[0]).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(lightbox()).toBeNull();
    expect(cardOf('img')).toHaveFocus();
  });

  it('the close button gives the focus back to the card too', async () => {
    const user = userEvent.setup();
    renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(4) } });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await focusCard('img');
    await user.keyboard(' ');
    await user.click(within(await screen.findByRole('dialog', { name: '图片高清预览' })).getByRole('button', { name: '关闭' }));
    expect(cardOf('img')).toHaveFocus();
  });

  it.each([
    ['Shift+F10', '{Shift>}{F10}{/Shift}'],
    ['the menu key', '{ContextMenu}'],
  ])('%s on a focused card opens its menu, which keeps Tab inside and hands the focus back on Escape', async (_key, keys) => {
    const user = userEvent.setup();
    renderGallery({ lists: [[done('plan', 'json')]], recipes: ['plan'] });
    await focusCard('plan');
    await user.keyboard(keys);
    const menu = screen.getByRole('menu', { name: '作品操作' });
    const [again, remove] = within(menu).getAllByRole('menuitem');
    expect(again).toHaveFocus();
    await user.tab();
    expect(remove).toHaveFocus();
    await user.tab();
    expect(again).toHaveFocus();
    await user.tab({ shift: true });
    expect(remove).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(cardOf('plan')).toHaveFocus();
  });

  it('Shift+F10 asks for deletion where a right click does; the dialog holds the focus and returns it', async () => {
    const user = userEvent.setup();
    renderGallery({ lists: [[done('plan', 'json')]] });
    await focusCard('plan');
    await user.keyboard('{Shift>}{F10}{/Shift}');
    const dialog = openDialog();
    const cancel = within(dialog).getByRole('button', { name: '取消' });
    const confirm = within(dialog).getByRole('button', { name: '删除作品' });
    expect(cancel).toHaveFocus();
    await user.tab();
    expect(confirm).toHaveFocus();
    await user.tab();
    expect(cancel).toHaveFocus();
    await user.tab({ shift: true });
    expect(confirm).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(deleteDialog()).toBeNull();
    expect(cardOf('plan')).toHaveFocus();
  });

  it('a dialog opened from the menu gives the focus back to the card, not to the gone menu', async () => {
    const user = userEvent.setup();
    renderGallery({ lists: [[done('plan', 'json')]], recipes: ['plan'] });
    await focusCard('plan');
    await user.keyboard('{ContextMenu}');
    await user.keyboard('{ArrowDown}{Enter}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(within(openDialog()).getByRole('button', { name: '取消' })).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(deleteDialog()).toBeNull();
    expect(cardOf('plan')).toHaveFocus();
  });

  it('Escape closes the menu over the lightbox first, then the lightbox', async () => {
    const user = userEvent.setup();
    renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(4) }, recipes: ['img'] });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await focusCard('img');
    await user.keyboard('{Enter}');
    await screen.findByRole('dialog', { name: '图片高清预览' });
    fireEvent.contextMenu(cardOf('img'), { clientX: 30, clientY: 30 });
    expect(screen.getByRole('menuitem', { name: '再次生成' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(lightbox()).not.toBeNull();
    await user.keyboard('{Escape}');
    expect(lightbox()).toBeNull();
    expect(cardOf('img')).toHaveFocus();
  });

  it('"+", "=" and "-" zoom the image in quarter steps, but not with Ctrl nor under a dialog', async () => {
    const user = userEvent.setup();
    renderGallery({ lists: [[done('img', 'image')]], artifacts: { img: files(4) } });
    await waitFor(() => expect(cardOf('img').querySelector('img')).not.toBeNull());
    await user.click(cardOf('img'));
    const view = await screen.findByRole('dialog', { name: '图片高清预览' });
    const zoom = () => view.querySelector('.gallery-lightbox-zoom-value')?.textContent;
    await user.keyboard('+');
    expect(zoom()).toBe('125%');
    await user.keyboard('=');
    expect(zoom()).toBe('150%');
    await user.keyboard('-');
    expect(zoom()).toBe('125%');
    await user.keyboard('{Control>}={/Control}');
    expect(zoom()).toBe('125%');
    fireEvent.contextMenu(cardOf('img'));
    await user.keyboard('-');
    expect(zoom()).toBe('125%');
  });
});
