// From the first start to a started task, in the real host against the local
// gateway: registration, the workbench, the run wizard with uploads, a refused
// start, and a gateway that is down when the program starts.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  answerNextDialog,
  dialogRequests,
  gatewayCall,
  gatewayLog,
  invoke,
  restartHost,
  startEnvironment,
  startGateway,
  stopEnvironment,
  stopGateway,
  waitFor,
} from '../support/harness.mjs';
import {
  Key,
  click,
  fillField,
  find,
  route,
  sidebarBalance,
  texts,
  waitForElement,
  waitForGone,
  waitForRoute,
} from '../support/ui.mjs';

const account = { username: 'lin_xia', email: 'lin.xia@example.test', password: 'paper lantern 42' };

// Each built-in entry by the section it belongs to, and its address.
const builtinEntries = {
  image: ['all-in-one-text-to-image', 'structure-control-image-generation', 'semantic-image-edit',
    'multi-reference-image-edit'],
  video: ['all-in-one-image-to-video', 'all-in-one-first-last-frame-video', 'all-in-one-motion-drive',
    'all-in-one-audio-driven-video', 'all-in-one-video-edit', 'all-in-one-video-sound-fx'],
  digital_human: ['all-in-one-character-performance', 'all-in-one-video-lip-sync-enhance'],
  audio: ['all-in-one-voice-creation', 'all-in-one-lyrics-to-song'],
};
const sectionTitles = { image: '图像灵感', video: '动态视觉', digital_human: '数字演绎', audio: '声音创作' };

// The wizard of an entry, opened from its workbench card.
async function openEntry(driver, slug) {
  await click(driver, 'a[href="#/workbench"]');
  await waitForRoute(driver, '/workbench');
  const link = await waitForElement(driver, `a.button-primary[href="#/workflows/${slug}"]`, '开始创作');
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', link);
  await link.click();
  await waitForRoute(driver, `/workflows/${slug}`);
  await waitForElement(driver, '.wizard-card .step-chip.is-current', '1');
}

const currentStep = async (driver) => (await find(driver, '.wizard-card .step-chip.is-current'))?.getText();

async function nextStep(driver, expected) {
  await click(driver, '.wizard-footer .button-primary', '下一步');
  await waitFor(async () => (await currentStep(driver)) === String(expected), { what: `step ${expected}` });
}

const pageMessages = (driver) => texts(driver, '.wizard-card .message.error');

async function signInThroughApi() {
  const login = await gatewayCall('POST', '/api/v1/auth/login', {
    body: { account: account.username, password: account.password },
  });
  assert.equal(login.status, 200, login.text);
  return login.json;
}

async function userTasks(token) {
  const list = await gatewayCall('GET', '/api/v1/tasks', { token });
  assert.equal(list.status, 200, list.text);
  return list.json;
}

describe('from first start to a started task', () => {
  let environment;
  let driver;

  before(async () => {
    // Long enough that a started task is still running when the results page opens.
    environment = await startEnvironment({ timeScale: 0.5 });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('opens on registration and registers with the code the gateway sent', async () => {
    await waitForElement(driver, '.auth-panel h1', '进入创作', { timeout: 20000 });
    assert.equal(await (await find(driver, '.auth-intro .muted')).getText(), '创建账号。');
    assert.equal(await (await find(driver, '.auth-form-header h2')).getText(), '注册');
    const submit = await find(driver, '.auth-form button[type=submit]', '注册账号');
    assert.equal(await submit.isEnabled(), false, 'registration is offered with empty fields');

    await fillField(driver, '用户名', account.username);
    await fillField(driver, '邮箱', account.email);
    await fillField(driver, '密码', account.password);
    await click(driver, '.auth-form .button-secondary', '发送验证码');
    await waitForElement(driver, '.auth-form .message', '验证码已发送。');
    // The log line can reach its file a moment after the answer reaches the page.
    const code = await waitFor(
      () => gatewayLog(environment).match(new RegExp(`OTP for ${account.email}: (\\w+)`))?.[1],
      { what: 'the sign-up code in the gateway log' },
    );

    await fillField(driver, '验证码', code);
    await click(driver, '.auth-form button[type=submit]', '注册账号');
    await waitForRoute(driver, '/workbench', { timeout: 20000 });
    await waitForElement(driver, '.sidebar-account-name', account.username);
    assert.equal(await sidebarBalance(driver), 100);
    assert.ok(existsSync(path.join(environment.env.XDG_CONFIG_HOME, 'com.vantorel.desktop', 'auth-state.bin')));
  });

  it('shows the built-in entries in their four sections', async () => {
    await waitForElement(driver, '.workflow-card');
    const sections = await driver.executeScript(`
      return [...document.querySelectorAll('section.workflow-section')].map((section) => ({
        id: section.id,
        title: section.querySelector('.section-heading h2')?.textContent,
        count: section.querySelector('.section-heading-meta .meta-chip')?.textContent,
        cards: [...section.querySelectorAll('.workflow-card')].map((card) =>
          card.querySelector('a.button-primary')?.getAttribute('href')),
      }));`);
    assert.deepEqual(
      sections.map((section) => [section.id, section.title]),
      Object.keys(builtinEntries).map((key) => [`workflow-section-${key}`, sectionTitles[key]]),
    );
    const builtinHrefs = new Set(Object.values(builtinEntries).flat().map((slug) => `#/workflows/${slug}`));
    for (const section of sections) {
      const key = section.id.replace('workflow-section-', '');
      const builtins = section.cards.filter((href) => builtinHrefs.has(href));
      assert.deepEqual(builtins, builtinEntries[key].map((slug) => `#/workflows/${slug}`), `built-ins of ${key}`);
      assert.equal(section.count, `${section.cards.length} 个工具`, `tool count of ${key}`);
    }
    const all = sections.flatMap((section) => section.cards);
    assert.equal(new Set(all).size, all.length, 'a card appears twice');
    assert.equal(Object.values(builtinEntries).flat().length, 14);

    const textToImage = await driver.executeScript(`
      const card = document.querySelector('a[href="#/workflows/all-in-one-text-to-image"]').closest('.workflow-card');
      return [...card.querySelectorAll('.workflow-card-facts > *')].map((fact) => fact.textContent.trim());`);
    assert.equal(textToImage[0], '无需素材');
  });

  it('starts text to image and follows the task on the results page', async () => {
    const session = await signInThroughApi();
    const before = await sidebarBalance(driver);
    await openEntry(driver, 'all-in-one-text-to-image');
    await waitForElement(driver, '.asset-slot-card', '无需参考素材', { partial: true });
    await nextStep(driver, 2);

    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitFor(async () => (await pageMessages(driver)).length > 0, { what: 'the empty-prompt message' });
    assert.deepEqual(await pageMessages(driver), ['请填写 提示词。']);
    assert.equal(await currentStep(driver), '2', 'an empty prompt passed');
    await fillField(driver, '提示词', '  lighthouse at dawn, 海边灯塔  ');
    await nextStep(driver, 3);
    assert.deepEqual(await pageMessages(driver), []);
    const price = await (await find(driver, '.wizard-header .meta-chip.is-cost')).getText();
    const cost = Number(price.match(/^(\d+) 积分$/)?.[1]);
    assert.ok(cost > 0, `price chip reads ${price}`);

    await click(driver, '.submit-card .button-primary', '开始生成');
    await waitForRoute(driver, '/results', { timeout: 20000 });

    const [task] = await userTasks(session.access_token);
    assert.ok(task, 'the gateway holds no task');
    assert.equal(task.params_json.prompt, '  lighthouse at dawn, 海边灯塔  ', 'the prompt was not sent as typed');
    assert.equal(task.credit_cost, cost);

    await waitForElement(driver, 'a.nav-link[href="#/tasks"] .nav-badge[aria-label="1 项创作正在进行"]', '1', {
      timeout: 5000,
    });
    await waitForElement(driver, `.gallery-card.is-pending[data-task-id="${task.id}"]`, null, { timeout: 5000 });
    assert.equal(await sidebarBalance(driver), before - cost, 'the balance does not show the charge');

    const image = await waitForElement(driver, `.gallery-card[data-task-id="${task.id}"] img.gallery-card-image`, null, {
      timeout: 30000,
    });
    await waitFor(() => driver.executeScript('return arguments[0].complete && arguments[0].naturalWidth > 0', image), {
      what: 'the result image to load',
    });
    assert.match(await image.getAttribute('src'), /^blob:/);
    await waitForGone(driver, 'a.nav-link[href="#/tasks"] .nav-badge');
  });

  it('uploads chosen files into the slots and starts with them bound', async () => {
    const session = await signInThroughApi();
    const first = path.join(environment.dir, 'first frame.PNG');
    const last = path.join(environment.dir, 'last-frame.webp');
    const wrong = path.join(environment.dir, 'clip.gif');
    writeFileSync(first, Buffer.from('\x89PNG first'));
    writeFileSync(last, Buffer.from('RIFF last'));
    writeFileSync(wrong, Buffer.from('GIF89a'));
    const slotCard = async (label) =>
      driver.executeScript(
        `return [...document.querySelectorAll('.asset-slot-card')].find((card) =>
           card.querySelector('strong')?.textContent === arguments[0]) ?? null;`,
        label,
      );
    const chooseFor = async (label, file) => {
      answerNextDialog(environment, 'open', file);
      const card = await waitFor(() => slotCard(label), { what: `the slot ${label}` });
      const button = await card.findElement({ css: '.button-secondary' });
      await button.click();
    };
    const noteOf = async (label) => (await (await slotCard(label)).findElement({ css: '.asset-slot-note' })).getText();

    await openEntry(driver, 'all-in-one-first-last-frame-video');
    assert.deepEqual(await texts(driver, '.asset-slot-card strong'), ['首帧图片', '尾帧图片']);

    await chooseFor('首帧图片', wrong);
    await waitFor(async () => (await pageMessages(driver)).length > 0, { what: 'the suffix message' });
    assert.deepEqual(await pageMessages(driver), ['请上传 .png / .jpg / .jpeg / .webp 格式的文件。']);
    assert.equal(await (await (await slotCard('首帧图片')).findElement({ css: '.asset-slot-file' })).getText(), '未选择');

    await chooseFor('首帧图片', first);
    // The card shows the chosen file; the note the name the gateway stored, reduced to safe characters.
    await waitFor(async () => (await noteOf('首帧图片')) === 'first_frame.PNG', { what: 'the first upload' });
    assert.equal(await (await (await slotCard('首帧图片')).findElement({ css: '.asset-slot-file' })).getText(), 'first frame.PNG');
    assert.deepEqual(await pageMessages(driver), [], 'a good choice keeps the old message');
    const request = dialogRequests(environment).filter((entry) => entry.kind === 'open').at(-1);
    assert.equal(request.title, '首帧图片');
    assert.deepEqual(request.filters, [{ name: 'Allowed', patterns: ['*.png', '*.jpg', '*.jpeg', '*.webp'] }]);

    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitFor(async () => (await pageMessages(driver)).includes('请先添加 尾帧图片。'), {
      what: 'the missing-slot message',
    });
    assert.equal(await currentStep(driver), '1');

    const asked = dialogRequests(environment).length;
    answerNextDialog(environment, 'open', null);
    await (await (await slotCard('尾帧图片')).findElement({ css: '.button-secondary' })).click();
    await waitFor(() => dialogRequests(environment).length > asked, { what: 'the cancelled dialog' });
    // The host answers in order: once a later call has its answer, the page has had the dialog's.
    assert.equal((await invoke(driver, 'get_client_version', {})).ok, true);
    assert.equal(await noteOf('尾帧图片'), '拖拽文件到这里也可以直接加入', 'a cancelled dialog changed the slot');
    assert.deepEqual(await pageMessages(driver), ['请先添加 尾帧图片。'], 'a cancelled dialog showed a message');

    await chooseFor('尾帧图片', last);
    await waitFor(async () => (await noteOf('尾帧图片')) === 'last-frame.webp', { what: 'the second upload' });
    await nextStep(driver, 2);
    await fillField(driver, '过渡描述', 'the door opens slowly');
    await nextStep(driver, 3);
    const figures = await driver.executeScript(`
      return Object.fromEntries([...document.querySelectorAll('.summary-grid .summary-figure')]
        .map((figure) => [figure.querySelector('dt').textContent, figure.querySelector('dd').textContent]));`);
    assert.equal(figures['素材'], '2');

    const before = new Set((await userTasks(session.access_token)).map((task) => task.id));
    await click(driver, '.submit-card .button-primary', '开始生成');
    await waitForRoute(driver, '/results', { timeout: 20000 });
    const task = (await userTasks(session.access_token)).find((candidate) => !before.has(candidate.id));
    assert.ok(task, 'no new task at the gateway');
    assert.deepEqual(Object.keys(task.asset_bindings).sort(), ['end_image', 'start_image']);
    assert.notEqual(task.asset_bindings.start_image, task.asset_bindings.end_image);
    assert.equal(task.params_json.prompt, 'the door opens slowly');

    // How it was made, from the lightbox: the form's values, the files and the price shown at start.
    const price = figures['积分'];
    await click(driver, `.gallery-card[data-task-id="${task.id}"][role="button"]`, null, { timeout: 60000 });
    await waitForElement(driver, '.gallery-lightbox', null, { timeout: 30000 });
    await click(driver, '.gallery-lightbox-actions button', '创作详情');
    await waitForElement(driver, '.gallery-lightbox-details h2', '创作详情');
    const rows = await driver.executeScript(`
      return Object.fromEntries([...document.querySelectorAll('.gallery-lightbox-details-row')]
        .map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').innerText.replace(/\\s+/g, ' ').trim()]));`);
    assert.match(rows['参数'], /过渡描述 the door opens slowly/);
    assert.match(rows['素材'], /首帧图片 first_frame\.PNG/);
    assert.match(rows['素材'], /尾帧图片 last-frame\.webp/);
    assert.equal(rows['消耗积分'], price);
    assert.match(rows['用时'], /^\d+ 分 \d+ 秒$/);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox-details h2');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox');
  });

  it('keeps the wizard ready when the gateway refuses the start for lack of credits', async () => {
    const session = await signInThroughApi();
    const balance = await sidebarBalance(driver);
    const set = (credit_balance) =>
      gatewayCall('POST', `/admin/users/${account.username}/balance`, { admin: true, body: { credit_balance } });
    assert.equal((await set(0)).status, 200);
    await openEntry(driver, 'all-in-one-text-to-image');
    await nextStep(driver, 2);
    await fillField(driver, '提示词', 'a quiet harbour');
    await nextStep(driver, 3);
    const before = (await userTasks(session.access_token)).length;

    await click(driver, '.submit-card .button-primary', '开始生成');
    await waitForElement(driver, '.wizard-card .message.error', '当前积分不足，请先充值后再试。');
    assert.match(await route(driver), /^\/workflows\/all-in-one-text-to-image/);
    assert.equal(await currentStep(driver), '3');
    assert.equal(await (await find(driver, '.submit-card .button-primary')).isEnabled(), true);
    assert.equal((await userTasks(session.access_token)).length, before);

    assert.equal((await set(balance)).status, 200);
    await click(driver, '.submit-card .button-primary', '开始生成');
    await waitForRoute(driver, '/results', { timeout: 20000 });
    assert.equal((await userTasks(session.access_token)).length, before + 1);
  });

  it('shows the unreachable screen when the gateway is down at start and reconnects once it is back', async () => {
    await stopGateway(environment);
    driver = await restartHost(environment);
    await waitForElement(driver, '.boot-card h1', '暂时无法连接创作服务', { timeout: 20000 });
    assert.equal(
      await (await find(driver, '.boot-card .muted')).getText(),
      '无法连接创作服务，请检查服务地址、网络连接或稍后重试。',
    );

    // A reconnect that fails shows the preparing screen while it tries, then the unreachable one again.
    await click(driver, '.boot-card .button-primary', '重新连接');
    await waitForElement(driver, '.boot-card h1', '正在准备创作空间');
    await waitForElement(driver, '.boot-card h1', '暂时无法连接创作服务');
    await waitForElement(driver, '.boot-card .button-primary', '重新连接');

    await startGateway(environment);
    await click(driver, '.boot-card .button-primary', '重新连接');
    await waitForElement(driver, '.sidebar-account-name', account.username, { timeout: 20000 });
    await waitForRoute(driver, '/workbench');
    await waitForElement(driver, '.workflow-card');
  });
});
