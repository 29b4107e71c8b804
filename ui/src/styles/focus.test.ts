import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import account from './account.css?raw';
import activity from './activity.css?raw';
import base from './base.css?raw';
import run from './run.css?raw';
import shell from './shell.css?raw';
import signin from './signin.css?raw';
import tokens from './tokens.css?raw';
import workbench from './workbench.css?raw';

// As in the gallery's test: the test DOM cannot tell keyboard focus, so the sheets name that state
// by an attribute the test sets.
const keyboardFocus = 'data-keyboard-focus';

describe('keyboard focus across the families', () => {
  let sheet: HTMLStyleElement;
  beforeEach(() => {
    sheet = document.createElement('style');
    sheet.textContent = [tokens, base, shell, signin, workbench, run, activity, account].join('\n').replaceAll(':focus-visible', `[${keyboardFocus}]`);
    document.head.append(sheet);
  });
  afterEach(() => {
    sheet.remove();
    document.body.replaceChildren();
  });

  it.each([
    ['a main navigation link', '<aside class="sidebar"><a class="nav-link nav-link-compact is-active" href="#"></a></aside>'],
    ['a section link', '<aside class="sidebar"><a class="nav-sublink" href="#"></a></aside>'],
    ['the account entry', '<aside class="sidebar"><a class="sidebar-account-entry is-active" href="#"></a></aside>'],
    ['a primary button', '<button class="button-primary"></button>'],
    ['a sign-in text link', '<button class="text-link-button"></button>'],
    ['an asset slot card', '<article class="asset-slot-card" tabindex="0"></article>'],
    ['the details button of an activity row', '<article class="activity-log-row is-clickable"><button class="button-inline"></button></article>'],
    ['a package card button', '<article class="package-card package-card-studio"><button class="button-primary"></button></article>'],
  ])('shows the focus outline on %s', (_case, markup) => {
    document.body.innerHTML = markup;
    const control = document.body.querySelector<HTMLElement>('a, button, [tabindex]');
    if (!control) throw new Error('no control in the markup');
    control.setAttribute(keyboardFocus, '');
    const style = getComputedStyle(control);
    expect([style.outline, style.outlineOffset]).toEqual(['2px solid #4c6ee6', '3px']);
  });
});
