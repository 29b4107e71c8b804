// Gateway faults as a user meets them, in the real host against the local
// gateway's fault injection: each fault ends on the page or screen the user
// is told on, and the program then recovers by itself or by the user's own
// action, never by a restart.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import {
  gatewayCall,
  gatewayLog,
  gatewayUrl,
  invoke,
  signedInUser,
  startEnvironment,
  startGateway,
  stopEnvironment,
  stopGateway,
  waitFor,
} from '../support/harness.mjs';
import {
  click,
  fillField,
  find,
  goTo,
  route,
  sidebarBalance,
  signInWithSession,
  texts,
  waitForElement,
  waitForGone,
  waitForRoute,
} from '../support/ui.mjs';

const password = 'correct horse battery';
const frozenText = '当前账号已被冻结，请联系管理员处理。';
const unreachableText = '无法连接创作服务，请检查服务地址、网络连接或稍后重试。';

const admin = async (method, path, body) => {
  const answer = await gatewayCall(method, path, { admin: true, body });
  assert.ok(answer.status < 300, `${method} ${path}: ${answer.status} ${answer.text}`);
  return answer.json;
};
const injectFault = (rule) => admin('POST', '/admin/faults', rule);

// The statuses the gateway answered to `method path` in a stretch of its log, in order.
function answers(log, method, path) {
  const escaped = path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return [...log.matchAll(new RegExp(`^${method} ${escaped} (\\d+) `, 'gm'))].map((match) => Number(match[1]));
}

// A user of their own for each case, signed in, with one finished task.
async function signedInWithATask(driver, name) {
  const session = await signedInUser(name);
  await admin('POST', '/admin/tasks/seed', { user: name, count: 1, prompt: `${name} harbour` });
  await signInWithSession(driver, session);
  // The reload may not have replaced the last user's page yet.
  await waitForElement(driver, '.sidebar-account-name', name, { timeout: 20000 });
  const tasks = await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token });
  return { session, task: tasks.json[0] };
}

async function storedSession(driver) {
  const loaded = await invoke(driver, 'load_auth_state', {});
  assert.equal(loaded.ok, true, loaded.error);
  return loaded.value;
}

const resultsMessage = '.gallery-page-shell > .message.error';

describe('gateway faults as a user meets them', () => {
  let environment;
  let driver;

  // Waits for the next task-list poll to be answered, and returns the log's
  // length then: an action started now runs well before the poll after it.
  async function afterNextPoll() {
    const from = gatewayLog(environment).length;
    await waitFor(() => answers(gatewayLog(environment).slice(from), 'GET', '/api/v1/tasks').includes(200), {
      timeout: 10000,
      what: 'a task-list poll',
    });
    return gatewayLog(environment).length;
  }
  const logSince = (mark) => gatewayLog(environment).slice(mark);

  async function signInThroughPage(account) {
    await waitForElement(driver, '.auth-panel h1', '进入创作', { timeout: 20000 });
    if (!(await find(driver, '.auth-form-header h2', '登录'))) await click(driver, '.text-link-button', '返回登录');
    await fillField(driver, '账号', account);
    await fillField(driver, '密码', password);
    await click(driver, '.auth-form button[type=submit]', '登录账号');
  }

  // The text-to-image wizard, filled in and waiting on its start button.
  async function openTextToImageStart(prompt) {
    await click(driver, 'a[href="#/workbench"]');
    const link = await waitForElement(driver, 'a.button-primary[href="#/workflows/all-in-one-text-to-image"]', '开始创作');
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', link);
    await link.click();
    await waitForElement(driver, '.wizard-card .step-chip.is-current', '1');
    await click(driver, '.wizard-footer .button-primary', '下一步');
    await fillField(driver, '提示词', prompt);
    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitForElement(driver, '.wizard-card .step-chip.is-current', '3');
  }

  before(async () => {
    environment = await startEnvironment();
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));
  beforeEach(async () => {
    await admin('DELETE', '/admin/faults');
  });

  // Expires the user's access tokens right after a poll, runs the action, and
  // returns the gateway's log of what followed.
  async function withExpiredToken(name, act) {
    const stale = await storedSession(driver);
    const mark = await afterNextPoll();
    await admin('POST', `/admin/users/${name}/expire-tokens`, {});
    await act();
    const renewed = await storedSession(driver);
    assert.notEqual(renewed.access_token, stale.access_token);
    assert.notEqual(renewed.refresh_token, stale.refresh_token);
    return { log: logSince(mark), token: renewed.access_token };
  }

  describe('an expired access token', () => {
    it('is refreshed once for a call from the page, which is repeated once', async () => {
      const name = 'fault_expired_coupon';
      await signedInWithATask(driver, name);
      await goTo(driver, '/account');
      await waitForElement(driver, '.coupon-redeem-card');
      const balance = await sidebarBalance(driver);

      const { log, token } = await withExpiredToken(name, async () => {
        const input = await waitForElement(driver, '.coupon-redeem-form input[aria-label="优惠码"]');
        await input.sendKeys('vt-welcome');
        await click(driver, '.coupon-redeem-form button[type=submit]', '兑换');
        await waitForElement(driver, '.coupon-redeem-message', '兑换成功，积分已自动到账。');
        await waitFor(async () => (await sidebarBalance(driver)) === balance + 50, { what: 'the credited balance' });
      });
      assert.deepEqual(answers(log, 'POST', '/api/v1/coupons/redeem'), [401, 200], log);
      assert.deepEqual(answers(log, 'POST', '/api/v1/auth/refresh'), [200], log);
      const ledger = await gatewayCall('GET', '/api/v1/credits/ledger', { token });
      assert.equal(ledger.json.filter((entry) => entry.reason === 'coupon_redeem').length, 1, ledger.text);
    });

    it('is refreshed once for a relayed start, and the task is made and charged once', async () => {
      const name = 'fault_expired_start';
      await signedInWithATask(driver, name);
      const balance = await sidebarBalance(driver);
      await openTextToImageStart('a kite over dunes');
      const price = await (await find(driver, '.wizard-header .meta-chip.is-cost')).getText();
      const cost = Number(price.match(/^(\d+) 积分$/)?.[1]);

      const { log, token } = await withExpiredToken(name, async () => {
        await click(driver, '.submit-card .button-primary', '开始生成');
        await waitForRoute(driver, '/results', { timeout: 20000 });
      });
      assert.deepEqual(answers(log, 'POST', '/api/v1/tasks'), [401, 200], log);
      assert.deepEqual(answers(log, 'POST', '/api/v1/auth/refresh'), [200], log);
      const tasks = await gatewayCall('GET', '/api/v1/tasks', { token });
      assert.deepEqual(tasks.json.filter((task) => task.params_json?.prompt === 'a kite over dunes').length, 1, tasks.text);
      await waitFor(async () => (await sidebarBalance(driver)) === balance - cost, { what: 'one charge in the balance' });
      assert.equal((await admin('GET', `/admin/users/${name}`)).credit_balance, balance - cost);
    });

    it('is refreshed once when every read meets it at the same moment, and nobody is signed out', async () => {
      const name = 'fault_expired_together';
      await signedInWithATask(driver, name);
      await goTo(driver, '/account');
      await waitForElement(driver, '.coupon-redeem-card');

      const { log } = await withExpiredToken(name, async () => {
        // The gateway spends a refresh token on first use: were the reads to
        // refresh each on their own, the held-back first one would be refused.
        await injectFault({ method: 'POST', path: '/api/v1/auth/refresh', delay_ms: 800 });
        const mark = gatewayLog(environment).length;
        // The connection coming back re-reads everything in use at once.
        await driver.executeScript(`window.dispatchEvent(new Event('offline')); window.dispatchEvent(new Event('online'));`);
        await waitFor(() => answers(logSince(mark), 'GET', '/api/v1/me').includes(200), { what: 'the session re-read' });
      });
      assert.deepEqual(answers(log, 'POST', '/api/v1/auth/refresh'), [200], log);
      assert.ok(answers(log, 'GET', '/api/v1/credits/ledger').includes(401), `the reads did not meet the expiry together: ${log}`);
      await waitForElement(driver, '.sidebar-account-name', name);
      assert.equal(await find(driver, '.auth-panel'), null);
    });
  });

  it('keeps the user signed in while a refresh is refused in the background, and signs out at the next session check', async () => {
    const name = 'fault_refused';
    await signedInWithATask(driver, name);
    await goTo(driver, '/tasks');
    await waitForElement(driver, '.activity-workbench-actions .button-primary', '刷新日志');

    const mark = await afterNextPoll();
    await admin('POST', `/admin/users/${name}/expire-tokens`, { refresh: true });
    // The task poll meets the refusal first; that alone signs nobody out.
    await waitFor(() => answers(logSince(mark), 'POST', '/api/v1/auth/refresh').includes(401), {
      timeout: 10000,
      what: 'the poll to be refused a refresh',
    });
    await waitForElement(driver, '.sidebar-account-name', name);

    await click(driver, '.activity-workbench-actions .button-primary', '刷新日志');
    await waitForElement(driver, '.auth-panel h1', '进入创作', { timeout: 20000 });
    assert.equal(await find(driver, '.auth-form .message.error'), null, 'the sign-in page shows an error');
    assert.equal(await storedSession(driver), null, 'the refused session is still stored');
    assert.equal(await route(driver), '/tasks', 'the address changed');
    assert.ok(!answers(logSince(mark), 'POST', '/api/v1/auth/refresh').includes(200), 'a refresh was granted');

    await signInThroughPage(name);
    await waitForElement(driver, '.sidebar-account-name', name, { timeout: 20000 });
    await waitForRoute(driver, '/tasks');
    await waitForElement(driver, '.activity-workbench-actions .button-primary', '刷新日志');
  });

  it('tells a suspended user so, signs them out, and lets them back in once reinstated', async () => {
    const name = 'fault_frozen';
    const { task } = await signedInWithATask(driver, name);
    await goTo(driver, '/results');
    await waitForElement(driver, `.gallery-card[data-task-id="${task.id}"]`);

    await admin('POST', `/admin/users/${name}/status`, { status: 'suspended' });
    await waitForElement(driver, resultsMessage, frozenText, { timeout: 15000 });
    assert.ok(await find(driver, `.gallery-card[data-task-id="${task.id}"]`), 'the wall lost its last list');

    await goTo(driver, '/tasks');
    await click(driver, '.activity-workbench-actions .button-primary', '刷新日志');
    await waitForElement(driver, '.auth-panel h1', '进入创作', { timeout: 20000 });
    assert.equal(await storedSession(driver), null);

    await signInThroughPage(name);
    await waitForElement(driver, '.auth-form .message.error', frozenText);
    assert.equal(await storedSession(driver), null);

    await admin('POST', `/admin/users/${name}/status`, { status: 'active' });
    await click(driver, '.auth-form button[type=submit]', '登录账号');
    await waitForElement(driver, '.sidebar-account-name', name, { timeout: 20000 });
    await waitForGone(driver, '.auth-panel');
  });

  it('shows a failed task list above the last loaded results and clears it at the next good poll', async () => {
    const name = 'fault_list_500';
    const { task } = await signedInWithATask(driver, name);
    await goTo(driver, '/results');
    await waitForElement(driver, `.gallery-card[data-task-id="${task.id}"]`);

    const mark = await afterNextPoll();
    // The poll and its one retry.
    await injectFault({ method: 'GET', path: '/api/v1/tasks', status: 500, detail: '任务列表暂时无法读取', count: 2 });
    await waitForElement(driver, resultsMessage, '任务列表暂时无法读取', { timeout: 15000 });
    assert.ok(await find(driver, `.gallery-card[data-task-id="${task.id}"]`), 'the wall lost its last list');
    await waitForElement(driver, '.sidebar-account-name', name);

    await waitForGone(driver, resultsMessage, null, { timeout: 10000 });
    assert.ok(await find(driver, `.gallery-card[data-task-id="${task.id}"]`));
    assert.deepEqual(answers(logSince(mark), 'GET', '/api/v1/tasks').slice(0, 3), [500, 500, 200]);
  });

  it('renders the sidebar and every page from a profile with fields of the wrong type, and the right values once it is good again', async () => {
    const name = 'fault_odd_profile';
    const session = await signedInUser(name);
    await admin('POST', '/admin/tasks/seed', { user: name, count: 1, prompt: `${name} harbour` });
    const [task] = (await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token })).json;
    const profile = (await gatewayCall('GET', '/api/v1/me', { token: session.access_token })).json;
    // Every read of the profile while the pages are visited, polls included.
    await injectFault({
      method: 'GET',
      path: '/api/v1/me',
      body: { ...profile, username: { name }, credit_balance: { amount: profile.credit_balance } },
      count: 1000,
    });
    await signInWithSession(driver, session);
    await waitForElement(driver, '.sidebar-account-email', profile.email);
    assert.equal(await (await find(driver, '.sidebar-account-name')).getText(), '-');
    assert.equal((await (await find(driver, '.sidebar-account-balance')).getText()).trim(), '');

    const pages = [
      ['/workbench', '.workflow-card'],
      ['/results', `.gallery-card[data-task-id="${task.id}"]`],
      ['/tasks', '.activity-workbench-actions .button-primary'],
      ['/account', '.coupon-redeem-card'],
    ];
    for (const [path, content] of pages) {
      await goTo(driver, path);
      await waitForElement(driver, content);
      assert.equal(await (await find(driver, '.sidebar-account-email')).getText(), profile.email, path);
      const broken = await driver.executeScript("return document.body.innerText.includes('页面出错了')");
      assert.equal(broken, false, `${path} showed the error card`);
    }

    await admin('DELETE', '/admin/faults');
    // Redeeming re-reads the profile, which is now the gateway's own.
    const input = await waitForElement(driver, '.coupon-redeem-form input[aria-label="优惠码"]');
    await input.sendKeys('vt-welcome');
    await click(driver, '.coupon-redeem-form button[type=submit]', '兑换');
    await waitForElement(driver, '.coupon-redeem-message', '兑换成功，积分已自动到账。');
    await waitForElement(driver, '.sidebar-account-name', name);
    await waitFor(async () => (await sidebarBalance(driver)) === profile.credit_balance + 50, {
      what: 'the balance of the good profile',
    });
  });

  describe('a stalled request', () => {
    it('reports the relay failure of a start that got no answer, and the next start goes through', async () => {
      const name = 'fault_stalled_start';
      await signedInWithATask(driver, name);
      const balance = await sidebarBalance(driver);
      await openTextToImageStart('a lighthouse in fog');

      const mark = gatewayLog(environment).length;
      await injectFault({ method: 'POST', path: '/api/v1/tasks', delay_ms: 1500, drop: true });
      await click(driver, '.submit-card .button-primary', '开始生成');
      await waitForElement(driver, '.wizard-card .message.error', `error sending request for url (${gatewayUrl}/api/v1/tasks)`, {
        timeout: 15000,
      });
      assert.equal(await (await find(driver, '.wizard-card .step-chip.is-current')).getText(), '3');
      assert.equal(await (await find(driver, '.submit-card .button-primary')).isEnabled(), true);
      await waitFor(() => answers(logSince(mark), 'POST', '/api/v1/tasks').length > 0, { what: 'the dropped start in the log' });
      assert.deepEqual(answers(logSince(mark), 'POST', '/api/v1/tasks'), [444]);
      const token = (await storedSession(driver)).access_token;
      const tasks = await gatewayCall('GET', '/api/v1/tasks', { token });
      assert.equal(tasks.json.length, 1, 'the dropped start made a task');
      assert.equal(await sidebarBalance(driver), balance);

      await click(driver, '.submit-card .button-primary', '开始生成');
      await waitForRoute(driver, '/results', { timeout: 20000 });
      assert.deepEqual(await texts(driver, resultsMessage), []);
      const started = await gatewayCall('GET', '/api/v1/tasks', { token });
      assert.equal(started.json.length, 2);
    });

    it('shows the lost connection of a task-list poll that got no answer, and the next poll recovers', async () => {
      const name = 'fault_stalled_poll';
      const { task } = await signedInWithATask(driver, name);
      await goTo(driver, '/results');
      await waitForElement(driver, `.gallery-card[data-task-id="${task.id}"]`);

      const mark = await afterNextPoll();
      // The web view's network stack may send a request once more by itself
      // when a connection closes unanswered; every try of one poll is dropped.
      await injectFault({ method: 'GET', path: '/api/v1/tasks', delay_ms: 1500, drop: true, count: 4 });
      await waitForElement(driver, resultsMessage, unreachableText, { timeout: 20000 });
      assert.ok(await find(driver, `.gallery-card[data-task-id="${task.id}"]`));

      await waitForGone(driver, resultsMessage, null, { timeout: 15000 });
      assert.ok(answers(logSince(mark), 'GET', '/api/v1/tasks').includes(444));
      assert.ok(await find(driver, `.gallery-card[data-task-id="${task.id}"]`));
    });
  });

  describe('the gateway stopped and started again mid-session', () => {
    it('shows the lost connection on the results page while it is down and clears it when it is back', async () => {
      const name = 'fault_down_results';
      const { task } = await signedInWithATask(driver, name);
      await goTo(driver, '/results');
      await waitForElement(driver, `.gallery-card[data-task-id="${task.id}"]`);

      await stopGateway(environment);
      try {
        await waitForElement(driver, resultsMessage, unreachableText, { timeout: 20000 });
        assert.ok(await find(driver, `.gallery-card[data-task-id="${task.id}"]`), 'the wall lost its last list');
        await waitForElement(driver, '.sidebar-account-name', name);
      } finally {
        await startGateway(environment);
      }
      await waitForGone(driver, resultsMessage, null, { timeout: 15000 });
      assert.ok(await find(driver, `.gallery-card[data-task-id="${task.id}"]`));
    });

    it('shows the unreachable screen at a session check while it is down and reconnects to the same page', async () => {
      const name = 'fault_down_session';
      await signedInWithATask(driver, name);
      await goTo(driver, '/tasks');
      await waitForElement(driver, '.activity-workbench-actions .button-primary', '刷新日志');

      await stopGateway(environment);
      try {
        await click(driver, '.activity-workbench-actions .button-primary', '刷新日志');
        await waitForElement(driver, '.boot-card h1', '暂时无法连接创作服务', { timeout: 20000 });
        assert.equal(await (await find(driver, '.boot-card .muted')).getText(), unreachableText);
        await click(driver, '.boot-card .button-primary', '重新连接');
        await new Promise((resolve) => setTimeout(resolve, 2500));
        await waitForElement(driver, '.boot-card .button-primary', '重新连接');
      } finally {
        await startGateway(environment);
      }
      await click(driver, '.boot-card .button-primary', '重新连接');
      await waitForElement(driver, '.sidebar-account-name', name, { timeout: 20000 });
      assert.equal(await route(driver), '/tasks');
      assert.ok(await storedSession(driver), 'the session was lost while the gateway was down');
    });
  });
});
