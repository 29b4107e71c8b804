// Finding, keeping and cleaning up results in the real app against the local
// gateway: the search, favourites that outlive a restart, and keeping only the
// favourites with a bulk deletion; each state passes the accessibility rules.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { axeViolations, describeViolations, seriousOrCritical } from '../support/axe.mjs';
import { keyboardOf } from '../support/keyboard.mjs';
import { gatewayCall, restartHost, signedInUser, startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';
import { Key, click, find, goTo, setViewport, signInWithSession, waitForElement, waitForGone } from '../support/ui.mjs';

const userName = 'lin_library';
const sizes = [
  [1460, 960],
  [800, 960],
];
const prompts = ['红色狐狸 在黎明', '熟睡的猫', '海边日落', '城市夜景', 'snowy lake 雪山湖泊'];

describe('the results library', () => {
  let environment;
  let driver;
  let session;

  const tasks = async () => (await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token })).json;
  const idOf = async (prompt) => (await tasks()).find((task) => task.params_json?.prompt === prompt).id;
  const shownCards = () =>
    driver.executeScript(
      'return [...document.querySelectorAll(".results-gallery-wall .gallery-card")].map((card) => card.dataset.taskId)',
    );
  const cardsAre = async (ids, what) => {
    const expected = [...ids].sort();
    await waitFor(async () => JSON.stringify([...(await shownCards())].sort()) === JSON.stringify(expected), { what });
  };
  const search = async (text) => {
    const field = await waitForElement(driver, 'input[aria-label="搜索作品"]');
    await driver.executeScript('arguments[0].select()', field);
    await field.sendKeys(text === '' ? Key.DELETE : text);
  };
  const choose = (label) =>
    driver.executeScript(
      `const select = document.querySelector('select[aria-label="筛选作品"]');
       select.value = [...select.options].find((option) => option.text === arguments[0]).value;
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
      label,
    );
  const assertAccessible = async (state) => {
    const found = [];
    for (const [width, height] of sizes) {
      await setViewport(driver, width, height);
      const blocking = seriousOrCritical(await axeViolations(driver));
      if (blocking.length) found.push(`${state} at ${width}x${height}:\n${describeViolations(blocking)}`);
    }
    await setViewport(driver, ...sizes[0]);
    assert.equal(found.length, 0, `serious or critical violations\n${found.join('\n')}`);
  };

  before(async () => {
    environment = await startEnvironment();
    driver = environment.driver;
    await setViewport(driver, ...sizes[0]);
    session = await signedInUser(userName);
    for (const prompt of prompts) {
      const answer = await gatewayCall('POST', '/admin/tasks/seed', {
        admin: true,
        body: { user: userName, count: 1, workflow_key: 'text_to_image', prompt },
      });
      assert.equal(answer.status, 200, answer.text);
    }
    await signInWithSession(driver, session);
  });
  after(() => stopEnvironment(environment));

  it('finds a result by a word of its prompt and says when nothing matches', async () => {
    await goTo(driver, '/results');
    await cardsAre(await Promise.all(prompts.map(idOf)), 'every seeded result');
    await search('狐狸');
    await cardsAre([await idOf('红色狐狸 在黎明')], 'the fox alone');
    assert.match(await driver.executeScript('return location.hash'), /q=%E7%8B%90%E7%8B%B8/);
    await assertAccessible('a search');
    await search('鲸鱼');
    await waitForElement(driver, '.results-gallery-no-match', '没有匹配的作品');
    await assertAccessible('a search without matches');
    await search('');
    await cardsAre(await Promise.all(prompts.map(idOf)), 'every result again');
  });

  it('works by keyboard: search, a favourite and selection mode, the focus always shown', async () => {
    const keyboard = keyboardOf(environment);
    const lake = await idOf('snowy lake 雪山湖泊');
    await driver.executeScript('document.activeElement?.blur()');
    await keyboard.tabTo('input[aria-label="搜索作品"]');
    await keyboard.type('snowy');
    await cardsAre([lake], 'the lake alone');
    await keyboard.tabTo('.gallery-card-favourite', { text: '收藏' });
    await keyboard.press('space');
    const set = await keyboard.focus('.gallery-card-favourite', '取消收藏');
    assert.ok(set.matches && set.visible, `the toggle lost its focus or name: ${set.describe}`);
    await keyboard.press('space');
    await keyboard.tabTo('.library-manage', { text: '批量管理', backwards: true });
    await keyboard.press('Return');
    const bar = await keyboard.focus('.library-selection-button', '全选');
    assert.ok(bar.matches && bar.visible, `selection mode did not take the focus: ${bar.describe}`);
    await keyboard.tabTo('.gallery-card[role="checkbox"]');
    await keyboard.press('space');
    await waitForElement(driver, '.library-selection-count', '已选择 1 个作品');
    await keyboard.press('Escape');
    const back = await keyboard.focus('.library-manage', '批量管理');
    assert.ok(back.matches && back.visible, `the focus did not come back: ${back.describe}`);
    await search('');
    await cardsAre(await Promise.all(prompts.map(idOf)), 'every result again');
  });

  it('keeps a favourite set in the lightbox across a restart', async () => {
    const cat = await idOf('熟睡的猫');
    const sunset = await idOf('海边日落');
    await click(driver, `.gallery-card[data-task-id="${cat}"]`);
    await waitForElement(driver, '.gallery-lightbox', null, { timeout: 20000 });
    await click(driver, '.gallery-lightbox-actions button', '收藏');
    await waitForElement(driver, '.gallery-lightbox-actions button', '取消收藏');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox');
    // The card's own toggle, beside the card.
    const toggle = await find(driver, `.gallery-card[data-task-id="${sunset}"] + .gallery-card-favourite`);
    await driver.executeScript('arguments[0].click()', toggle);
    await waitFor(
      () => driver.executeScript('return arguments[0].getAttribute("aria-label")', toggle).then((name) => name === '取消收藏'),
      { what: 'the card toggle set' },
    );

    driver = await restartHost(environment);
    await setViewport(driver, ...sizes[0]);
    await waitForElement(driver, '.sidebar-account-name', null, { timeout: 20000 });
    await goTo(driver, '/results');
    await waitForElement(driver, '.results-gallery-wall .gallery-card');
    await choose('已收藏');
    await cardsAre([cat, sunset], 'the favourites after a restart');
    assert.match(await driver.executeScript('return location.hash'), /show=favorites/);
  });

  it('keeps only the favourites through a bulk deletion', async () => {
    const kept = [await idOf('熟睡的猫'), await idOf('海边日落')];
    await choose('未收藏');
    await cardsAre(await Promise.all(['红色狐狸 在黎明', '城市夜景', 'snowy lake 雪山湖泊'].map(idOf)), 'the others');
    await click(driver, '.library-manage', '批量管理');
    await click(driver, '.library-selection-button', '全选');
    await waitForElement(driver, '.library-selection-count', '已选择 3 个作品');
    await assertAccessible('selection mode');
    await click(driver, '.library-selection-button', '删除所选');
    await waitForElement(driver, '.gallery-dialog h2', '删除 3 个作品？');
    await assertAccessible('the bulk confirmation');
    await click(driver, '.gallery-dialog-button', '确认删除');
    await waitForElement(driver, '.library-selection-summary', '已删除 3 个作品', { timeout: 20000 });
    assert.deepEqual((await tasks()).map((task) => task.id).sort(), [...kept].sort());
    await click(driver, '.library-selection-button', '完成');
    await choose('全部作品');
    await cardsAre(kept, 'the favourites alone');
  });
});
