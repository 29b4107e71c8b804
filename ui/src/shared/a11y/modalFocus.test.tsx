import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { tabStopsIn, useModalFocus, wrappedTabStop } from './modalFocus';

const part = `
  <div id="part">
    <div tabindex="-1" data-at="frame"></div>
    <button data-at="first">一</button>
    <button disabled>禁用</button>
    <div hidden><button>藏</button></div>
    <a data-at="no-href">无址</a>
    <div tabindex="0" data-at="stage"></div>
    <button data-at="last">末</button>
  </div>
  <button data-at="outside">外</button>`;

const at = (name: string) => document.querySelector<HTMLElement>(`[data-at="${name}"]`);

describe('where Tab goes inside a part', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('counts only what Tab reaches', () => {
    document.body.innerHTML = part;
    expect(tabStopsIn(document.getElementById('part') as HTMLElement)).toEqual([at('first'), at('stage'), at('last')]);
  });

  it.each<[string, string | null, boolean, string | null]>([
    ['forward from the last stop wraps to the first', 'last', false, 'first'],
    ['back from the first stop wraps to the last', 'first', true, 'last'],
    ['forward in the middle is the browser\'s move', 'first', false, null],
    ['back in the middle is the browser\'s move', 'last', true, null],
    ['forward from the frame goes to the stop after it', 'frame', false, 'first'],
    ['back from the frame, with no stop before it, goes to the last', 'frame', true, 'last'],
    ['forward from outside comes in at the first', 'outside', false, 'first'],
    ['back from outside comes in at the last', 'outside', true, 'last'],
    ['forward with nothing focused comes in at the first', null, false, 'first'],
  ])('%s', (_case, from, backwards, to) => {
    document.body.innerHTML = part;
    const root = document.getElementById('part') as HTMLElement;
    expect(wrappedTabStop(root, from === null ? null : at(from), backwards)).toBe(to === null ? null : at(to));
  });
});

function Opener() {
  const [open, setOpen] = useState(false);
  const [other, setOther] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <button type="button">别处</button>
      {open ? <Part onClose={() => setOpen(false)} onLeave={() => setOther(true)} /> : null}
      {other ? <p>已离开</p> : null}
    </>
  );
}

function Part({ onClose, onLeave }: { onClose: () => void; onLeave: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useModalFocus(ref);
  return (
    <div ref={ref} role="dialog" aria-label="部件">
      <button type="button" onClick={onClose}>
        关
      </button>
      <button
        type="button"
        onClick={() => {
          (screen.getByRole('button', { name: '别处' }) as HTMLElement).focus();
          onLeave();
          onClose();
        }}
      >
        去别处
      </button>
    </div>
  );
}

describe('a part that holds the focus', () => {
  it('takes it on opening and gives it back to the opener on closing', async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByRole('button', { name: '打开' }));
    expect(screen.getByRole('button', { name: '关' })).toHaveFocus();
    await user.tab();
    await user.tab();
    expect(screen.getByRole('button', { name: '关' })).toHaveFocus();
    await user.click(screen.getByRole('button', { name: '关' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: '打开' })).toHaveFocus();
  });

  it('leaves the focus where the user put it when the part closes', async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByRole('button', { name: '打开' }));
    await user.click(screen.getByRole('button', { name: '去别处' }));
    expect(screen.getByText('已离开')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '别处' })).toHaveFocus();
  });
});
