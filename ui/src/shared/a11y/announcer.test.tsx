import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { AnnouncerProvider, LiveRegion, useAnnounce } from './announcer';

function Speaker({ text }: { text: string }) {
  const announce = useAnnounce();
  return (
    <button type="button" onClick={() => announce(text)}>
      说
    </button>
  );
}

const region = () => document.querySelector('[aria-live="polite"]') as HTMLElement;

describe('announcer', () => {
  it('puts the same words said twice into a new node, so a reader hears them twice', async () => {
    render(
      <AnnouncerProvider>
        <Speaker text="素材已上传：a.png" />
        <LiveRegion />
      </AnnouncerProvider>,
    );
    expect(region()).toBeEmptyDOMElement();
    await userEvent.click(screen.getByRole('button'));
    const first = region().firstElementChild;
    expect(region()).toHaveTextContent('素材已上传：a.png');
    await userEvent.click(screen.getByRole('button'));
    expect(region()).toHaveTextContent(/^素材已上传：a\.png$/);
    expect(region().firstElementChild).not.toBe(first);
  });

  it('says nothing, and fails nothing, outside a provider', async () => {
    render(<Speaker text="创作已开始" />);
    await userEvent.click(screen.getByRole('button'));
    expect(region()).toBeNull();
  });
});
