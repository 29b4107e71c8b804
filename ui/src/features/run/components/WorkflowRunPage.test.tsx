import { QueryClient } from '@tanstack/react-query';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BridgeArgs } from '@/lib/bridge';
import { dictionary } from '@/lib/dictionary';
import type { SessionOverview, WorkflowSummary } from '@/lib/gateway';
import { fakeEvents, fakeHost, session } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { gatewaySummary } from '@/test/summaries';
import { AnnouncerProvider, LiveRegion } from '@/shared';
import { readTaskRecipes, recipeForTask, saveTaskRecipe } from '../recipes/taskRecipes';
import { WorkflowRunPage } from './WorkflowRunPage';

interface Pending {
  args: BridgeArgs;
  resolve: (answer: unknown) => void;
  reject: (reason: unknown) => void;
}

/** Host commands that answer when the test says so, in the order they were called. */
function held() {
  const pending: Pending[] = [];
  const handler = (args: BridgeArgs) => new Promise((resolve, reject) => pending.push({ args, resolve, reject }));
  return { pending, handler };
}

const assetAnswer = (id: number | string, fileName: string) => ({
  status: 201,
  body: JSON.stringify({ id, file_name: fileName }),
  contentType: 'application/json',
  sizeBytes: 10,
});
const taskAnswer = { status: 201, body: JSON.stringify({ id: 'task-1', workflow_key: 'x', status: 'queued' }), contentType: 'application/json' };
const refusal = (detail: string, status = 400) => ({ status, body: JSON.stringify({ detail }), contentType: 'application/json' });

/** Answers the dialog with the given paths in turn. */
const dialog = (...paths: (string | null)[]) => () => paths.shift() ?? null;

/** The root's session value, which names the signed-in user. */
const overviewOf = (userId: string): SessionOverview => ({
  auth: session,
  me: { user_id: userId, username: 'mia', email: 'mia@example.com', credit_balance: 10, active_tasks: 0 },
  workflows: [],
});

interface RunOptions {
  /** The address's query, for example "?again=task-1". */
  search?: string;
  /** The user the root has signed in; the page then records and restores that user's recipes. */
  userId?: string;
}

function renderRun(slug: string, workflows: WorkflowSummary[] = [], { search = '', userId }: RunOptions = {}) {
  const onRefreshOverview = vi.fn(async () => {});
  let client: QueryClient | undefined;
  if (userId !== undefined) {
    client = new QueryClient();
    client.setQueryData(['bootstrap-session'], overviewOf(userId));
  }
  // The shell's live region stays while the routes change below it.
  const view = renderWithProviders(
    <AnnouncerProvider>
      <Routes>
        <Route path="/workflows/:workflowSlug" element={<WorkflowRunPage workflows={workflows} onRefreshOverview={onRefreshOverview} />} />
        <Route path="/results" element={<p>作品页</p>} />
        <Route path="/workbench" element={<p>创作台</p>} />
      </Routes>
      <LiveRegion />
    </AnnouncerProvider>,
    { route: `/workflows/${slug}${search}`, client },
  );
  return { ...view, onRefreshOverview, user: userEvent.setup() };
}


const spoken = () => document.querySelector('.app-announcer')?.textContent;

const card = (label: string) => screen.getByText(label, { selector: 'strong' }).closest('article') as HTMLElement;
const payloadOf = (call: { args: BridgeArgs } | undefined) => JSON.parse(String(call?.args.payloadJson));
const commands = (host: ReturnType<typeof fakeHost>, name: string) => host.calls.filter(({ command }) => command === name);
const currentStep = () => document.querySelector('.step-chip.is-current')?.textContent;

describe('wizard steps and visibility', () => {
  it('shows the no-files card once the mode needs no file, and Next then passes', async () => {
    fakeHost(session);
    const { user } = renderRun('all-in-one-voice-creation');
    expect(card('声音参考')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(screen.getByRole('alert')).toHaveTextContent('请先添加 声音参考。');

    await user.selectOptions(screen.getByLabelText('生成方式'), 'multi_role_dialogue');
    expect(screen.queryByText('声音参考')).not.toBeInTheDocument();
    expect(screen.getByText('无需参考素材')).toBeInTheDocument();
    expect(screen.getByText('直接进入下一步。')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(currentStep()).toBe('2');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByLabelText('台词语言')).toBeInTheDocument();
  });

  it('asks for the reference image after switching the video edit mode, even with a face image uploaded', async () => {
    const host = fakeHost(session, {
      pick_file: dialog('/clips/a.mp4', '/faces/face.PNG'),
      upload_asset_native: (args) => assetAnswer(String(args.filePath), String(args.fileNameOverride)),
    });
    const { user } = renderRun('all-in-one-video-edit');
    await user.click(within(card('源 / 目标视频')).getByRole('button', { name: '选择素材' }));
    await user.click(within(card('人脸图片')).getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(within(card('人脸图片')).getAllByText('face.PNG')).toHaveLength(2));
    expect(commands(host, 'pick_file')[1]?.args).toEqual({ title: '人脸图片', accept: ['.png', '.jpg', '.jpeg', '.webp'] });

    await user.selectOptions(screen.getByLabelText('创作方式'), 'video_edit');
    expect(screen.queryByText('人脸图片')).not.toBeInTheDocument();
    expect(card('参考图片')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(screen.getByRole('alert')).toHaveTextContent('请先添加 参考图片。');
    expect(currentStep()).toBe('1');
  });

  it('refuses a blank prompt on step 2 and sends the prompt untrimmed', async () => {
    const host = fakeHost(session, { post_json_native: () => taskAnswer });
    const { user } = renderRun('all-in-one-text-to-image');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    const prompt = screen.getByLabelText('提示词');
    await user.type(prompt, '   ');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(screen.getByRole('alert')).toHaveTextContent('请填写 提示词。');
    await user.type(prompt, '夜景  ');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await screen.findByText('作品页');
    expect(payloadOf(commands(host, 'post_json_native')[0]).params.prompt).toBe('   夜景  ');
  });

  it('keeps values when going back and leaves for the workbench from step 1', async () => {
    fakeHost(session);
    const { user } = renderRun('all-in-one-text-to-image');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.type(screen.getByLabelText('提示词'), '猫');
    await user.click(screen.getByRole('button', { name: '上一步' }));
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(screen.getByLabelText('提示词')).toHaveValue('猫');
    await user.click(screen.getByRole('button', { name: '上一步' }));
    await user.click(screen.getByRole('button', { name: '上一步' }));
    expect(screen.getByText('创作台')).toBeInTheDocument();
  });

  it.each([
    ['an unknown slug', 'no-such-workflow', []],
    ['an underlying workflow the gateway does not list', 'text-to-image', []],
  ])('sends %s to the workbench', (_case, slug, workflows) => {
    fakeHost(session);
    renderRun(slug, workflows);
    expect(screen.getByText('创作台')).toBeInTheDocument();
  });
});

describe('a gateway select without a usable default', () => {
  const styles = [
    { label: '油画', value: 'oil' },
    { label: '水彩', value: 'water' },
  ];
  const withStyle = (extra: object) =>
    gatewaySummary({
      workflow_key: 'custom_flow',
      param_schema: [{ key: 'style', label: '风格', control: 'select', required: true, placeholder: '', options: styles, ...extra }],
    });

  it.each([
    ['no default', {}],
    ['a default that is not among the options', { default: 'charcoal' }],
  ])('with %s shows "请选择" until a choice is made, and sends the choice', async (_case, extra) => {
    const host = fakeHost(session, { post_json_native: () => taskAnswer });
    const { user } = renderRun('custom_flow', [withStyle(extra)]);
    await user.click(screen.getByRole('button', { name: '下一步' }));
    const select = screen.getByLabelText('风格');
    expect(select).toHaveDisplayValue('请选择');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(screen.getByRole('alert')).toHaveTextContent('请填写 风格。');

    await user.selectOptions(select, 'water');
    expect(within(select).queryByRole('option', { name: '请选择' })).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await screen.findByText('作品页');
    expect(payloadOf(commands(host, 'post_json_native')[0]).params).toEqual({ style: 'water' });
  });
});

describe('price and figures', () => {
  const gateway = [
    gatewaySummary({ workflow_key: 'text_to_image', credit_cost: 4 }),
    gatewaySummary({ workflow_key: 'qwen_2512_text_to_image', credit_cost: 9 }),
  ];
  const chip = (place: string) => document.querySelector(`${place} .meta-chip.is-cost`)?.textContent;

  it('follows the chosen engine in the wizard while the header band keeps the range', async () => {
    fakeHost(session);
    const { user } = renderRun('all-in-one-text-to-image', gateway);
    expect(chip('.hero-band')).toBe('4-9 积分');
    expect(chip('.wizard-header')).toBe('4 积分');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.selectOptions(screen.getByLabelText('生成风格'), 'qwen_quality');
    expect(chip('.wizard-header')).toBe('9 积分');
    expect(chip('.hero-band')).toBe('4-9 积分');
  });

  it('keeps the price the confirmation showed in the recipe of the started task', async () => {
    fakeHost(session, { post_json_native: () => taskAnswer });
    const { user } = renderRun('all-in-one-text-to-image', gateway, { userId: 'u-1' });
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.type(screen.getByLabelText('提示词'), '雨夜');
    await user.selectOptions(screen.getByLabelText('生成风格'), 'qwen_quality');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await screen.findByText('作品页');
    expect(recipeForTask('u-1', 'task-1')?.price).toBe('9 积分');
  });

  it('reads the duration of a gateway workflow in minutes, with "约" only in the header', async () => {
    fakeHost(session);
    const workflow = gatewaySummary({ workflow_key: 'custom_flow', timeout_sec: 90, credit_cost: 7 });
    const { user } = renderRun('custom_flow', [workflow]);
    expect(within(document.querySelector('.hero-band') as HTMLElement).getByText('约 2 分钟')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.click(screen.getByRole('button', { name: '下一步' }));
    const figure = (label: string) => screen.getByText(label, { selector: 'dt' }).nextElementSibling?.textContent;
    expect(figure('时长')).toBe('2 分钟');
    expect(figure('积分')).toBe('7 积分');
  });

  it('counts an upload into a slot the current mode hides', async () => {
    fakeHost(session, { pick_file: dialog('/voices/me.wav'), upload_asset_native: () => assetAnswer(1, 'me.wav') });
    const { user } = renderRun('all-in-one-voice-creation');
    await user.click(within(card('声音参考')).getByRole('button', { name: '选择素材' }));
    await within(card('声音参考')).findByText('me.wav', { selector: 'small' });
    await user.selectOptions(screen.getByLabelText('生成方式'), 'multi_role_dialogue');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.type(screen.getByLabelText('台词内容'), 'A：你好');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    const figure = (label: string) => screen.getByText(label, { selector: 'dt' }).nextElementSibling?.textContent;
    expect(figure('素材')).toBe('1');
    expect(figure('输入')).toBe('3');
    expect(figure('时长')).toBe('3~8 分钟');
  });
});

describe('uploads', () => {
  it('refuses a file of the wrong type and leaves the slot as it was', async () => {
    const host = fakeHost(session, { pick_file: dialog('/clips/movie.mp4') });
    const { user } = renderRun('structure-control-image-generation');
    await user.click(screen.getByRole('button', { name: '选择素材' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('请上传 .png / .jpg / .jpeg / .webp 格式的文件。');
    expect(within(card('主参考图')).getByText('未选择')).toBeInTheDocument();
    expect(commands(host, 'upload_asset_native')).toHaveLength(0);
  });

  it('does nothing when the dialog is cancelled and shows a dialog failure', async () => {
    let answer: () => unknown = () => null;
    fakeHost(session, { pick_file: () => answer() });
    const { user } = renderRun('structure-control-image-generation');
    await user.click(screen.getByRole('button', { name: '选择素材' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    answer = () => {
      throw 'main window not found';
    };
    await user.click(screen.getByRole('button', { name: '选择素材' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('main window not found');
  });

  it('keeps the earlier asset bound when a later upload fails', async () => {
    const uploads = held();
    const host = fakeHost(session, {
      pick_file: dialog('/pics/first.png', 'C:\\pics\\second.png'),
      upload_asset_native: uploads.handler,
      post_json_native: () => taskAnswer,
    });
    const { user } = renderRun('structure-control-image-generation');
    const slot = () => card('主参考图');

    await user.click(within(slot()).getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(uploads.pending).toHaveLength(1));
    expect(uploads.pending[0]?.args).toMatchObject({ filePath: '/pics/first.png', assetKind: 'image', accessToken: session.access_token });
    expect(within(slot()).getByText('加入中...')).toBeInTheDocument();
    expect(within(slot()).getByRole('button', { name: '选择素材' })).toBeDisabled();
    expect(spoken()).toBe('');
    await act(async () => uploads.pending[0]?.resolve(assetAnswer(0, 'first.png')));
    expect(within(slot()).getByText('first.png', { selector: 'small' })).toBeInTheDocument();
    expect(spoken()).toBe('素材已上传：first.png');

    await user.click(within(slot()).getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(uploads.pending).toHaveLength(2));
    await act(async () => uploads.pending[1]?.resolve(refusal('storage_full', 507)));
    expect(screen.getByRole('alert')).toHaveTextContent('storage_full');
    expect(spoken()).toBe('素材已上传：first.png');
    expect(within(slot()).getByText('second.png')).toBeInTheDocument();
    expect(within(slot()).getByText('first.png', { selector: 'small' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.type(screen.getByLabelText('生成描述'), '霓虹街区');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await screen.findByText('作品页');
    expect(spoken()).toBe('创作已开始');
    expect(payloadOf(commands(host, 'post_json_native')[0]).asset_bindings).toEqual({ reference_image: 0 });
  });

  it('shows progress and speed, and a cancel puts the slot back as it was before the choice', async () => {
    const events = fakeEvents();
    const uploads = held();
    const host = fakeHost(session, {
      pick_file: dialog('/pics/first.png', '/pics/huge.png'),
      upload_asset_native: uploads.handler,
      cancel_upload: () => null,
    });
    const { user } = renderRun('structure-control-image-generation');
    const slot = () => card('主参考图');
    await user.click(within(slot()).getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(uploads.pending).toHaveLength(1));
    await act(async () => uploads.pending[0]?.resolve(assetAnswer(5, 'first.png')));

    await user.click(within(slot()).getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(uploads.pending).toHaveLength(2));
    const uploadId = uploads.pending[1]?.args.uploadId as string;
    expect(uploadId).toMatch(/^upload-/);
    expect(uploadId).not.toBe(uploads.pending[0]?.args.uploadId);

    const now = vi.spyOn(Date, 'now');
    now.mockReturnValue(10_000);
    act(() => events.emit('upload-progress', { uploadId, sentBytes: 0, totalBytes: 8 * 1024 * 1024 }));
    now.mockReturnValue(11_000);
    act(() => events.emit('upload-progress', { uploadId, sentBytes: 4 * 1024 * 1024, totalBytes: 8 * 1024 * 1024 }));
    act(() => events.emit('upload-progress', { uploadId: 'someone-else', sentBytes: 1, totalBytes: 1 }));
    expect(within(slot()).getByText('加入中... 50% · 4.0 MB/s')).toBeInTheDocument();
    expect(within(slot()).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '50');
    expect(within(slot()).getByText('huge.png')).toBeInTheDocument();

    await user.click(within(slot()).getByRole('button', { name: '取消上传' }));
    expect(commands(host, 'cancel_upload').map(({ args }) => args)).toEqual([{ uploadId }]);
    await act(async () => uploads.pending[1]?.reject('upload_cancelled'));
    expect(within(slot()).getByText('first.png', { selector: '.asset-slot-file' })).toBeInTheDocument();
    expect(within(slot()).getByText('first.png', { selector: 'small' })).toBeInTheDocument();
    expect(within(slot()).queryByRole('button', { name: '取消上传' })).not.toBeInTheDocument();
    expect(within(slot()).getByRole('button', { name: '选择素材' })).toBeEnabled();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(currentStep()).toBe('2');
  });

  it('leaves a first choice that is cancelled as "未选择", even when the host answers the cancel late', async () => {
    const uploads = held();
    fakeHost(session, { pick_file: dialog('/pics/a.png'), upload_asset_native: uploads.handler, cancel_upload: () => null });
    const { user } = renderRun('structure-control-image-generation');
    await user.click(screen.getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(uploads.pending).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: '取消上传' }));
    await act(async () => uploads.pending[0]?.resolve(assetAnswer(1, 'a.png')));
    expect(within(card('主参考图')).getByText('未选择')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(screen.getByRole('alert')).toHaveTextContent('请先添加 主参考图。');
  });

  const temporaryClip = { path: '/run/user/1000/clip-9.png', temporary: true };
  it.each([
    ['chosen in the dialog', 'pick_file', '/pics/a.png', []],
    ['pasted', 'read_clipboard_files', [temporaryClip], [temporaryClip.path]],
  ])('starts no upload for a file %s after the page was left', async (_case, command, answer, discarded) => {
    const late = held();
    const host = fakeHost(session, {
      [command]: late.handler,
      upload_asset_native: () => assetAnswer(1, 'a.png'),
      discard_temporary_file: () => null,
    });
    const { user } = renderRun('structure-control-image-generation');
    if (command === 'pick_file') await user.click(screen.getByRole('button', { name: '选择素材' }));
    else fireEvent.paste(document.body, { clipboardData: { files: [], items: [], types: [] } });
    await waitFor(() => expect(late.pending).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: '上一步' }));
    expect(screen.getByText('创作台')).toBeInTheDocument();

    await act(async () => late.pending[0]?.resolve(answer));
    expect(commands(host, 'upload_asset_native')).toHaveLength(0);
    expect(commands(host, 'discard_temporary_file').map(({ args }) => args.path)).toEqual(discarded);
  });

  it('cancels a running upload when the page is left', async () => {
    const uploads = held();
    const host = fakeHost(session, { pick_file: dialog('/pics/a.png'), upload_asset_native: uploads.handler, cancel_upload: () => null });
    const { user } = renderRun('structure-control-image-generation');
    await user.click(screen.getByRole('button', { name: '选择素材' }));
    await waitFor(() => expect(uploads.pending).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: '上一步' }));
    expect(screen.getByText('创作台')).toBeInTheDocument();
    expect(commands(host, 'cancel_upload').map(({ args }) => args.uploadId)).toEqual([uploads.pending[0]?.args.uploadId]);
  });
});

describe('start', () => {
  async function readyToStart(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole('button', { name: '选择素材' }));
    await within(card('主参考图')).findByText('ref.png', { selector: 'small' });
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.type(screen.getByLabelText('生成描述'), '保留构图');
    await user.click(screen.getByRole('button', { name: '下一步' }));
  }

  it('keeps the uploads after a refused start, and a second start sends them without uploading again', async () => {
    const starts = held();
    const host = fakeHost(session, {
      pick_file: dialog('/pics/ref.png'),
      upload_asset_native: () => assetAnswer('asset-9', 'ref.png'),
      post_json_native: starts.handler,
    });
    const { user, onRefreshOverview, client } = renderRun('structure-control-image-generation');
    client.setQueryData(['tasks'], []);
    await readyToStart(user);

    await user.click(screen.getByRole('button', { name: '开始生成' }));
    expect(screen.getByRole('button', { name: '正在开始...' })).toBeDisabled();
    await waitFor(() => expect(starts.pending).toHaveLength(1));
    await act(async () => starts.pending[0]?.resolve(refusal('quota_exhausted', 402)));
    expect(screen.getByRole('alert')).toHaveTextContent('当前积分不足，请先充值后再试。');
    expect(spoken()).toBe('素材已上传：ref.png');
    expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled();
    expect(currentStep()).toBe('3');
    expect(client.getQueryState(['tasks'])?.isInvalidated).toBe(false);

    let staleWhenRefreshing: boolean | undefined;
    onRefreshOverview.mockImplementation(async () => {
      staleWhenRefreshing = client.getQueryState(['tasks'])?.isInvalidated;
      expect(screen.getByText('任务已创建，正在跳转作品页。')).toBeInTheDocument();
    });
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(starts.pending).toHaveLength(2));
    await act(async () => starts.pending[1]?.resolve(taskAnswer));
    await screen.findByText('作品页');

    expect(commands(host, 'upload_asset_native')).toHaveLength(1);
    const sent = commands(host, 'post_json_native').map(payloadOf);
    expect(sent[1]).toEqual(sent[0]);
    expect(sent[1]).toEqual({
      workflow_key: 'controlnet_image_generation',
      params: { prompt: '保留构图' },
      asset_bindings: { reference_image: 'asset-9' },
    });
    expect(onRefreshOverview).toHaveBeenCalledTimes(1);
    expect(staleWhenRefreshing).toBe(true);
  });

  it('after the page was left still marks the task list stale and refreshes the overview, but stays where the user went', async () => {
    const starts = held();
    fakeHost(session, { post_json_native: starts.handler });
    const { user, onRefreshOverview, client } = renderRun('all-in-one-text-to-image');
    client.setQueryData(['tasks'], []);
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.type(screen.getByLabelText('提示词'), '雪山');
    await user.click(screen.getByRole('button', { name: '下一步' }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(starts.pending).toHaveLength(1));
    for (let step = 0; step < 3; step += 1) await user.click(screen.getByRole('button', { name: '上一步' }));
    expect(screen.getByText('创作台')).toBeInTheDocument();

    await act(async () => starts.pending[0]?.resolve(taskAnswer));
    await waitFor(() => expect(onRefreshOverview).toHaveBeenCalledTimes(1));
    expect(client.getQueryState(['tasks'])?.isInvalidated).toBe(true);
    await act(async () => {});
    expect(screen.getByText('创作台')).toBeInTheDocument();
    expect(screen.queryByText('作品页')).not.toBeInTheDocument();
  });
});

describe('dropped files', () => {
  // The test document has no layout, so the point lookup is the test's to answer.
  const pointAt = (element: Element | null) => {
    const elementFromPoint = vi.fn(() => element);
    Object.defineProperty(document, 'elementFromPoint', { value: elementFromPoint, configurable: true });
    return elementFromPoint;
  };
  afterEach(() => {
    Reflect.deleteProperty(document, 'elementFromPoint');
  });

  it('adds the first path of a host drop to the slot card under the drop point', async () => {
    const events = fakeEvents();
    const host = fakeHost(session, { upload_asset_native: (args) => assetAnswer(7, String(args.fileNameOverride)) });
    renderRun('all-in-one-first-last-frame-video');
    const elementFromPoint = pointAt(card('尾帧图片').querySelector('p'));

    act(() => events.emit('files-dropped', { paths: ['/pics/end.png', '/pics/other.png'], x: 120, y: 340 }));
    await within(card('尾帧图片')).findByText('end.png', { selector: 'small' });
    expect(elementFromPoint).toHaveBeenCalledWith(120, 340);
    expect(commands(host, 'upload_asset_native').map(({ args }) => [args.filePath, args.assetKind])).toEqual([['/pics/end.png', 'image']]);
    expect(within(card('首帧图片')).getByText('未选择')).toBeInTheDocument();
  });

  it.each([
    ['no paths on a slot card', { paths: [], x: 1, y: 1 }, true, '当前环境无法直接读取拖入文件路径，请改用选择素材。'],
    ['a file of the wrong type', { paths: ['/docs/a.pdf'], x: 1, y: 1 }, true, '请上传 .png / .jpg / .jpeg / .webp 格式的文件。'],
    ['a drop beside the cards', { paths: ['/pics/a.png'], x: 1, y: 1 }, false, null],
  ])('host drop: %s', async (_case, payload, onCard, message) => {
    const events = fakeEvents();
    const host = fakeHost(session);
    renderRun('all-in-one-first-last-frame-video');
    pointAt(onCard ? card('首帧图片') : document.body);
    act(() => events.emit('files-dropped', payload));
    if (message === null) expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    else expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(commands(host, 'upload_asset_native')).toHaveLength(0);
  });

  it('replaces an upload still running in the slot with a later drop', async () => {
    const events = fakeEvents();
    const uploads = held();
    const host = fakeHost(session, { upload_asset_native: uploads.handler, cancel_upload: () => null });
    renderRun('all-in-one-first-last-frame-video');
    pointAt(card('首帧图片'));
    act(() => events.emit('files-dropped', { paths: ['/pics/one.png'], x: 1, y: 1 }));
    act(() => events.emit('files-dropped', { paths: ['/pics/two.png'], x: 1, y: 1 }));
    await waitFor(() => expect(uploads.pending).toHaveLength(2));
    const [first, second] = uploads.pending;
    expect(commands(host, 'cancel_upload').map(({ args }) => args.uploadId)).toEqual([first?.args.uploadId]);

    await act(async () => second?.resolve(assetAnswer(2, 'two.png')));
    await act(async () => first?.resolve(assetAnswer(1, 'one.png')));
    expect(spoken()).toBe('素材已上传：two.png');
    expect(within(card('首帧图片')).getByText('two.png', { selector: 'small' })).toBeInTheDocument();
    expect(within(card('首帧图片')).getByText('two.png', { selector: '.asset-slot-file' })).toBeInTheDocument();
  });

  it('stops listening when the page closes', () => {
    const events = fakeEvents();
    fakeHost(session);
    const { unmount } = renderRun('all-in-one-first-last-frame-video');
    expect(events.listenerCount('files-dropped')).toBe(1);
    expect(events.listenerCount('upload-progress')).toBe(1);
    unmount();
    expect(events.listenerCount('files-dropped')).toBe(0);
    expect(events.listenerCount('upload-progress')).toBe(0);
  });

  describe('on the card itself', () => {
    const file = (path?: string) => Object.assign(new File(['x'], 'a.png'), path === undefined ? {} : { path });

    it('marks the card while a drag is over it, also over its children', () => {
      fakeHost(session);
      renderRun('all-in-one-first-last-frame-video');
      const target = card('首帧图片');
      const leave = (relatedTarget: Element) => act(() => void target.dispatchEvent(new MouseEvent('dragleave', { bubbles: true, relatedTarget })));
      const entered = fireEvent.dragEnter(target);
      expect(entered).toBe(false);
      expect(target).toHaveClass('is-drag-over');
      expect(fireEvent.dragOver(target)).toBe(false);
      leave(target.querySelector('strong') as Element);
      expect(target).toHaveClass('is-drag-over');
      leave(document.body);
      expect(target).not.toHaveClass('is-drag-over');
      fireEvent.dragEnter(target);
      expect(fireEvent.drop(target, { dataTransfer: { files: [] } })).toBe(false);
      expect(target).not.toHaveClass('is-drag-over');
    });

    it.each([
      ['a file without a path outside the host', file(), false, '当前环境无法直接读取拖入文件路径，请改用选择素材。'],
      ['a file with a blank path outside the host', file('  '), false, '当前环境无法直接读取拖入文件路径，请改用选择素材。'],
      ['a file without a path in the host, which reports the drop itself', file(), true, null],
    ])('%s', (_case, dropped, inHost, message) => {
      const host = fakeHost(session);
      if (inHost) window.__VANTOREL__ = { invoke: vi.fn() };
      renderRun('all-in-one-first-last-frame-video');
      fireEvent.drop(card('首帧图片'), { dataTransfer: { files: [dropped] } });
      if (message === null) expect(screen.queryByRole('alert')).not.toBeInTheDocument();
      else expect(screen.getByRole('alert')).toHaveTextContent(message);
      expect(commands(host, 'upload_asset_native')).toHaveLength(0);
    });

    it('uploads a dropped file that carries its path', async () => {
      const host = fakeHost(session, { upload_asset_native: () => assetAnswer(3, 'shot.png') });
      renderRun('all-in-one-first-last-frame-video');
      fireEvent.drop(card('尾帧图片'), { dataTransfer: { files: [file('/pics/shot.png')] } });
      await within(card('尾帧图片')).findByText('shot.png', { selector: 'small' });
      expect(commands(host, 'upload_asset_native')[0]?.args.filePath).toBe('/pics/shot.png');
    });
  });
});

describe('pasting into a slot', () => {
  const clipboard = (...files: { path: string; temporary: boolean }[]) => () => files;
  const paste = (target: Element = document.body, clipboardData: object = { files: [], items: [], types: [] }) =>
    act(() => void fireEvent.paste(target, { clipboardData }));
  const discarded = (host: ReturnType<typeof fakeHost>) => commands(host, 'discard_temporary_file').map(({ args }) => args.path);

  it('adds a clipboard image to the first empty slot and discards its temporary file once uploaded', async () => {
    const uploads = held();
    const host = fakeHost(session, {
      read_clipboard_files: clipboard({ path: '/run/user/1000/clip-1.png', temporary: true }),
      upload_asset_native: uploads.handler,
      discard_temporary_file: () => null,
    });
    renderRun('all-in-one-first-last-frame-video');
    paste();
    await waitFor(() => expect(uploads.pending).toHaveLength(1));
    expect(uploads.pending[0]?.args).toMatchObject({ filePath: '/run/user/1000/clip-1.png', assetKind: 'image' });
    expect(within(card('首帧图片')).getByText('clip-1.png')).toBeInTheDocument();
    expect(discarded(host)).toEqual([]);
    await act(async () => uploads.pending[0]?.resolve(assetAnswer(4, 'clip-1.png')));
    expect(within(card('首帧图片')).getByText('clip-1.png', { selector: 'small' })).toBeInTheDocument();
    expect(discarded(host)).toEqual(['/run/user/1000/clip-1.png']);
  });

  it('adds a copied file to the focused slot card, keeping the file, and discards other temporary files at once', async () => {
    const host = fakeHost(session, {
      read_clipboard_files: clipboard({ path: '/pics/end.jpg', temporary: false }, { path: '/run/user/1000/clip-2.png', temporary: true }),
      upload_asset_native: () => assetAnswer(5, 'end.jpg'),
      discard_temporary_file: () => null,
    });
    renderRun('all-in-one-first-last-frame-video');
    card('尾帧图片').focus();
    paste(card('尾帧图片'));
    await within(card('尾帧图片')).findByText('end.jpg', { selector: 'small' });
    expect(within(card('首帧图片')).getByText('未选择')).toBeInTheDocument();
    expect(commands(host, 'upload_asset_native').map(({ args }) => args.filePath)).toEqual(['/pics/end.jpg']);
    expect(discarded(host)).toEqual(['/run/user/1000/clip-2.png']);
  });

  it.each([
    ['fails', (pending: Pending) => pending.resolve(refusal('storage_full', 507)), 'storage_full'],
    ['is cancelled', (pending: Pending) => pending.reject('upload_cancelled'), null],
  ])('discards the temporary file when its upload %s', async (_case, end, message) => {
    const uploads = held();
    const host = fakeHost(session, {
      read_clipboard_files: clipboard({ path: '/run/user/1000/clip-3.png', temporary: true }),
      upload_asset_native: uploads.handler,
      cancel_upload: () => null,
      discard_temporary_file: () => null,
    });
    renderRun('all-in-one-first-last-frame-video');
    paste();
    await waitFor(() => expect(uploads.pending).toHaveLength(1));
    await act(async () => end(uploads.pending[0] as Pending));
    expect(discarded(host)).toEqual(['/run/user/1000/clip-3.png']);
    if (message === null) expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    else expect(screen.getByRole('alert')).toHaveTextContent(message);
  });

  it('refuses a file the slot does not take with the wrong-file message, and discards it at once', async () => {
    const host = fakeHost(session, {
      read_clipboard_files: clipboard({ path: '/run/user/1000/clip-4.pdf', temporary: true }),
      discard_temporary_file: () => null,
    });
    renderRun('all-in-one-first-last-frame-video');
    paste();
    expect(await screen.findByRole('alert')).toHaveTextContent('请上传 .png / .jpg / .jpeg / .webp 格式的文件。');
    expect(commands(host, 'upload_asset_native')).toHaveLength(0);
    expect(discarded(host)).toEqual(['/run/user/1000/clip-4.pdf']);
  });

  it('does nothing with an empty clipboard', async () => {
    const host = fakeHost(session, { read_clipboard_files: clipboard() });
    renderRun('all-in-one-first-last-frame-video');
    paste();
    await waitFor(() => expect(commands(host, 'read_clipboard_files')).toHaveLength(1));
    await act(async () => {});
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(within(card('首帧图片')).getByText('未选择')).toBeInTheDocument();
  });

  it('shows a clipboard the host cannot read like a dialog failure', async () => {
    fakeHost(session, {
      read_clipboard_files: () => {
        throw 'main window not found';
      },
    });
    renderRun('all-in-one-first-last-frame-video');
    paste();
    expect(await screen.findByRole('alert')).toHaveTextContent('main window not found');
  });

  it('leaves text pasted into a text field alone, but takes files pasted there', async () => {
    const host = fakeHost(session, { read_clipboard_files: clipboard() });
    renderRun('all-in-one-first-last-frame-video');
    const field = document.body.appendChild(document.createElement('input'));
    field.focus();
    const textPaste = fireEvent.paste(field, { clipboardData: { files: [], items: [], types: ['text/plain'] } });
    expect(textPaste).toBe(true);
    expect(commands(host, 'read_clipboard_files')).toHaveLength(0);
    const filePaste = fireEvent.paste(field, { clipboardData: { files: [new File(['x'], 'a.png')], types: ['Files'] } });
    expect(filePaste).toBe(false);
    await waitFor(() => expect(commands(host, 'read_clipboard_files')).toHaveLength(1));
    field.remove();
  });

  it('takes no paste on a step without slots', () => {
    const host = fakeHost(session, { read_clipboard_files: clipboard({ path: '/a.png', temporary: false }) });
    renderRun('all-in-one-text-to-image');
    paste();
    expect(commands(host, 'read_clipboard_files')).toHaveLength(0);
  });

  it('takes no paste after step 1', async () => {
    const host = fakeHost(session, {
      pick_file: dialog('/pics/ref.png'),
      upload_asset_native: () => assetAnswer(1, 'ref.png'),
      read_clipboard_files: clipboard({ path: '/a.png', temporary: false }),
    });
    const { user } = renderRun('structure-control-image-generation');
    await user.click(screen.getByRole('button', { name: '选择素材' }));
    await within(card('主参考图')).findByText('ref.png', { selector: 'small' });
    await user.click(screen.getByRole('button', { name: '下一步' }));
    expect(currentStep()).toBe('2');
    paste();
    expect(commands(host, 'read_clipboard_files')).toHaveLength(0);
  });
});

describe('running a task again', () => {
  const startedAs = (id: string) => ({ ...taskAnswer, body: JSON.stringify({ id, workflow_key: 'controlnet_image_generation', status: 'queued' }) });

  it('records what a start sent and, from its recipe, starts the same task again with one click', async () => {
    const created = ['task-1', 'task-2'];
    const host = fakeHost(session, {
      pick_file: dialog('/pics/ref.png'),
      upload_asset_native: () => assetAnswer('asset-9', 'ref.png'),
      post_json_native: () => startedAs(created.shift() ?? 'task-x'),
    });
    const first = renderRun('structure-control-image-generation', [], { userId: 'u-1' });
    await first.user.click(screen.getByRole('button', { name: '选择素材' }));
    await within(card('主参考图')).findByText('ref.png', { selector: 'small' });
    await first.user.click(screen.getByRole('button', { name: '下一步' }));
    await first.user.type(screen.getByLabelText('生成描述'), '保留构图');
    await first.user.click(screen.getByRole('button', { name: '下一步' }));
    await first.user.click(screen.getByRole('button', { name: '开始生成' }));
    await screen.findByText('作品页');
    expect(recipeForTask('u-1', 'task-1')).toMatchObject({
      entryKey: 'structure_control_image_generation',
      workflowKey: 'controlnet_image_generation',
      values: { prompt: '保留构图' },
      assets: { reference_image: { id: 'asset-9', file_name: 'ref.png' } },
    });
    first.unmount();

    const again = renderRun('structure-control-image-generation', [], { search: '?again=task-1', userId: 'u-1' });
    expect(currentStep()).toBe('3');
    const figure = (label: string) => screen.getByText(label, { selector: 'dt' }).nextElementSibling?.textContent;
    expect(figure('素材')).toBe('1');
    await again.user.click(screen.getByRole('button', { name: '开始生成' }));
    await screen.findByText('作品页');

    expect(commands(host, 'upload_asset_native')).toHaveLength(1);
    const [sent, sentAgain] = commands(host, 'post_json_native').map(payloadOf);
    expect(sentAgain).toEqual(sent);
    expect(readTaskRecipes('u-1').map(({ taskId }) => taskId)).toEqual(['task-2', 'task-1']);
  });

  it('shows the restored files and values when going back from the confirmation step', async () => {
    fakeHost(session);
    saveTaskRecipe('u-1', {
      taskId: 'task-7',
      entryKey: 'all_in_one_video_edit',
      workflowKey: 'video_edit',
      values: dictionary([['mode', 'video_edit'], ['prompt', '换成雨夜']]),
      assets: dictionary([['source_video', { id: 1, file_name: 'walk.mp4' }], ['reference_image', { id: 2, file_name: 'rain.png' }]]),
      savedAt: 1,
    });
    const { user } = renderRun('all-in-one-video-edit', [], { search: '?again=task-7', userId: 'u-1' });
    expect(currentStep()).toBe('3');
    await user.click(screen.getByRole('button', { name: '上一步' }));
    expect(screen.getByLabelText('改造描述')).toHaveValue('换成雨夜');
    await user.click(screen.getByRole('button', { name: '上一步' }));
    expect(screen.getByLabelText('创作方式')).toHaveValue('video_edit');
    expect(within(card('参考图片')).getAllByText('rain.png')).toHaveLength(2);
    expect(within(card('源 / 目标视频')).getAllByText('walk.mp4')).toHaveLength(2);
  });

  it.each([
    ['no recipe for the task', 'u-1', '?again=made-elsewhere'],
    ['a recipe of another user', 'u-2', '?again=task-7'],
    ['a recipe of another entry', 'u-1', '?again=task-8'],
  ])('opens as usual with %s', (_case, userId, search) => {
    fakeHost(session);
    const recorded = { workflowKey: 'x', values: dictionary([['prompt', '雨夜']]), assets: dictionary<never>(), savedAt: 1 };
    saveTaskRecipe('u-1', { ...recorded, taskId: 'task-7', entryKey: 'all_in_one_text_to_image' });
    saveTaskRecipe('u-1', { ...recorded, taskId: 'task-8', entryKey: 'all_in_one_video_edit' });
    renderRun('all-in-one-text-to-image', [], { search, userId });
    expect(currentStep()).toBe('1');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});
