import { describe, expect, it } from 'vitest';
import account from './account.css?raw';
import activity from './activity.css?raw';
import base from './base.css?raw';
import { contrastRatio, layered, over, parseHex, type Rgb } from './contrast';
import gallery from './gallery.css?raw';
import shell from './shell.css?raw';
import tokens from './tokens.css?raw';

const white = parseHex('#ffffff');
const ink = parseHex('#080a0c');
const sheets = [tokens, base, shell, activity, account, gallery].join('\n');

describe('contrast of a colour on its ground', () => {
  it.each([
    ['black on white', '#000000', '#ffffff', 21],
    ['white on black', '#ffffff', '#000000', 21],
    ['a colour on itself', '#75758a', '#75758a', 1],
    ['grey on white', '#777777', '#ffffff', 4.48],
  ])('%s', (_case, text, ground, ratio) => {
    expect(contrastRatio(parseHex(text), parseHex(ground))).toBeCloseTo(ratio, 2);
  });

  it('lays a translucent colour over its ground channel by channel', () => {
    expect(over(white, 0.5, parseHex('#000000'))).toEqual([127.5, 127.5, 127.5]);
    expect(layered(white, [ink, 0.84])).toEqual(over(ink, 0.84, white));
  });

  it('refuses what is not a hex colour', () => {
    expect(() => parseHex('rgba(0, 0, 0, 0.5)')).toThrow();
  });
});

// Each text tone on the lightest ground it really sits on: the old shade fails there, the new one
// passes, and the sheet carries the new one.
const sidebarFoot = parseHex('#003126');
const identityFoot = parseHex('#003c33');
const cardGround = layered(parseHex('#efede7'), [parseHex('#ff7759'), 0.04], [identityFoot, 0.04]);
const tones: [string, string, string, (text: string) => [Rgb, Rgb]][] = [
  ['muted text on white', '#75758a', '--color-muted: #6e6e82;', (text) => [parseHex(text), white]],
  ['muted text on the near-white sign-in panel', '#75758a', '--color-muted: #6e6e82;', (text) => [parseHex(text), parseHex('#fcfcfb')]],
  [
    'muted text on the run summary tiles',
    '#75758a',
    '--color-muted: #6e6e82;',
    (text) => [parseHex(text), over(parseHex('#eeece7'), 0.55, white)],
  ],
  ['placeholders in a field', '#93939f', 'color: #757583;', (text) => [parseHex(text), over(white, 0.88, parseHex('#faf8f4'))]],
  ['the kind label of a card without preview', '#75758a', 'color: #636375;', (text) => [parseHex(text), cardGround]],
  [
    'the account captions on the active entry at the sidebar foot',
    '0.52',
    'color: rgba(255, 255, 255, 0.56);',
    (alpha) => {
      const ground = over(white, 0.06, sidebarFoot);
      return [over(white, Number(alpha), ground), ground];
    },
  ],
  [
    'the stat captions on a tile at the identity panel foot',
    '0.52',
    'color: rgba(255, 255, 255, 0.6);',
    (alpha) => {
      const ground = over(white, 0.08, identityFoot);
      return [over(white, Number(alpha), ground), ground];
    },
  ],
  [
    'the kind pill on a card over a white picture',
    '0.14',
    'background: rgba(8, 10, 12, 0.56);',
    // The old pill was white glass on the top shade; the new one smoked glass on no shade at all.
    (shade) => [white, shade === '0.14' ? layered(white, [ink, 0.42], [white, 0.14]) : over(ink, Number(shade), white)],
  ],
  [
    'the prompt line at the top of the lower shade over a white picture',
    '0.82',
    'color: rgba(255, 255, 255, 0.88);',
    (alpha) => {
      // The old band reached 0.23 where the copy may begin; the new one 0.64.
      const ground = over(ink, alpha === '0.82' ? 0.23 : 0.64, white);
      return [over(white, Number(alpha), ground), ground];
    },
  ],
];

describe('text tones pass on their real ground', () => {
  it.each(tones)('%s', (_case, old, declaration, measure) => {
    expect(contrastRatio(...measure(old))).toBeLessThan(4.5);
    expect(sheets).toContain(declaration);
    const value = /#[0-9a-f]{6}|0\.\d+/.exec(declaration)?.[0] ?? '';
    expect(contrastRatio(...measure(value))).toBeGreaterThanOrEqual(4.5);
  });
});

// The lightbox's details panel may lie over a white picture, where the window is narrow: its
// labels sit on the lightest ground there, inside a parameter list.
describe('the lightbox details panel over a white picture', () => {
  const rule = (selector: string) => {
    const start = gallery.indexOf(`\n${selector} {`);
    if (start === -1) throw new Error(`no rule for ${selector}`);
    return gallery.slice(start, gallery.indexOf('}', start));
  };
  const panelGround = over(ink, 0.88, white);
  const listGround = over(white, 0.06, panelGround);

  it('lays its grounds as measured here', () => {
    expect(rule('.gallery-lightbox-details')).toContain('background: rgba(8, 10, 12, 0.88);');
    expect(rule('.gallery-lightbox-details-items')).toContain('background: rgba(255, 255, 255, 0.06);');
  });

  it.each<[string, string, string, number, Rgb]>([
    ['its text', '.gallery-lightbox-details', 'color: #fff;', 1, panelGround],
    ['its heading', '.gallery-lightbox-details-header h2', 'color: #fff;', 1, panelGround],
    ['a label in a parameter list', '.gallery-lightbox-details-row dt', 'color: rgba(255, 255, 255, 0.72);', 0.72, listGround],
  ])('%s passes', (_case, selector, declaration, alpha, ground) => {
    expect(rule(selector)).toContain(declaration);
    expect(contrastRatio(over(white, alpha, ground), ground)).toBeGreaterThanOrEqual(4.5);
  });
});
