// Where the real host keeps the key that protects the stored session: in a
// gnome-keyring-daemon on the session bus when one answers, in a key file
// when none does. Either way a signed-in user is still signed in after the
// program is closed and opened again.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  keyringItems,
  restartHost,
  signedInUser,
  startEnvironment,
  stopEnvironment,
} from '../support/harness.mjs';
import { signInWithSession, waitForElement } from '../support/ui.mjs';

const appId = 'com.vantorel.desktop';
const sessionFile = (environment) => path.join(environment.env.XDG_CONFIG_HOME, appId, 'auth-state.bin');
const keyFile = (environment) => path.join(environment.env.XDG_DATA_HOME, appId, 'protection.key');

const cases = [
  {
    keyring: 'daemon',
    title: 'with a keyring on the session bus',
    user: 'key_in_keyring',
    async keyKept(environment) {
      const items = await keyringItems(environment, appId);
      assert.equal(items.length, 1, JSON.stringify(items));
      assert.equal(items[0].label, 'Vantorel');
      assert.equal(existsSync(keyFile(environment)), false, 'a key file was left beside the keyring');
    },
  },
  {
    keyring: 'none',
    title: 'with no keyring on the session bus',
    user: 'key_in_file',
    async keyKept(environment) {
      const stat = statSync(keyFile(environment));
      assert.equal(stat.mode & 0o777, 0o600);
      assert.equal(stat.uid, process.getuid());
    },
  },
];

for (const { keyring, title, user, keyKept } of cases) {
  describe(`the session key ${title}`, () => {
    let environment;

    before(async () => {
      environment = await startEnvironment({ keyring });
    });
    after(() => stopEnvironment(environment));

    it('keeps the session across a restart of the host', async () => {
      const session = await signedInUser(user);
      await signInWithSession(environment.driver, session);
      const stored = readFileSync(sessionFile(environment));
      assert.equal(stored.includes(Buffer.from(session.refresh_token)), false, 'the token lies on disk in the clear');

      const driver = await restartHost(environment);
      await waitForElement(driver, '.sidebar-account-name', user, { timeout: 20000 });
      await keyKept(environment);
    });
  });
}
