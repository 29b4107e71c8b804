// What a screen reader reads: the running program's accessible tree over
// AT-SPI names the window, the sidebar's links, the workbench's sections and
// cards, and the lightbox as a named dialog.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import {
  gatewayCall,
  hostProcesses,
  signedInUser,
  startEnvironment,
  stopEnvironment,
  waitFor,
} from '../support/harness.mjs';
import { click, goTo, signInWithSession, texts, waitForElement } from '../support/ui.mjs';

const run = promisify(execFile);
const treeScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '../support/accessible_tree.py');
const userName = 'su_reader';

describe("a screen reader's view", () => {
  let environment;
  let driver;

  // The tree as the accessibility bus gives it: [{ depth, role, name }].
  const tree = async () => {
    const { stdout } = await run('/usr/bin/python3', [treeScript, String(hostProcesses(environment).host)], {
      env: environment.env,
      maxBuffer: 64 * 1024 * 1024,
      timeout: 90000,
    });
    return stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  };
  const named = (nodes, role, name) => nodes.filter((node) => node.role === role && node.name === name);
  // Waits until the tree holds what `check` wants, since the web process publishes its part lazily.
  const treeWhere = (check, what) =>
    waitFor(async () => {
      const nodes = await tree();
      return check(nodes) ? nodes : null;
    }, { timeout: 30000, interval: 1000, what });

  before(async () => {
    environment = await startEnvironment({ accessibility: true });
    driver = environment.driver;
    const session = await signedInUser(userName);
    await gatewayCall('POST', '/admin/tasks/seed', { admin: true, body: { user: userName, count: 1 } });
    await signInWithSession(driver, session);
  });
  after(() => stopEnvironment(environment));

  it('names the window by its title, the sidebar links, each section heading and each card link', async () => {
    await goTo(driver, '/workbench');
    await waitForElement(driver, '.workflow-card');
    const title = await driver.getTitle();
    const sections = await texts(driver, 'section.workflow-section .section-heading h2');
    const cardLinks = await driver.executeScript(
      `return [...document.querySelectorAll('.workflow-card a.button-primary')].map((link) => link.textContent.trim())`,
    );
    assert.ok(sections.length >= 4 && cardLinks.length >= 14);

    const nodes = await treeWhere((all) => sections.every((section) => named(all, 'heading', section).length > 0),
      'the workbench in the accessible tree');
    assert.ok(named(nodes, 'frame', title).length > 0, `no window named "${title}"`);
    for (const link of ['创作台', '进度', '作品', '权益']) {
      assert.ok(nodes.some((node) => node.role === 'link' && node.name.startsWith(link)), `no sidebar link ${link}`);
    }
    assert.ok(nodes.some((node) => node.role === 'link' && node.name.startsWith('打开权益页面')), 'no account entry');
    for (const name of new Set(cardLinks)) {
      assert.equal(named(nodes, 'link', name).length, cardLinks.filter((link) => link === name).length, `card links ${name}`);
    }
  });

  it('reads the open lightbox as a dialog with its name', async () => {
    await goTo(driver, '/results');
    await waitForElement(driver, '.results-gallery-wall .gallery-card img.gallery-card-image', null, { timeout: 30000 });
    await click(driver, '.results-gallery-wall .gallery-card');
    await waitForElement(driver, '.gallery-lightbox[aria-label="图片高清预览"]', null, { timeout: 20000 });
    await treeWhere((nodes) => named(nodes, 'dialog', '图片高清预览').length === 1, 'the lightbox dialog');
  });
});
