import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { LibraryView } from '../library/libraryView';
import { LibraryToolbar } from './LibraryToolbar';

const view = (query: string): LibraryView => ({ query, show: 'all', kinds: [] });

function renderToolbar(query: string) {
  const onQuery = vi.fn();
  const props = { kinds: [], onQuery, onShow: vi.fn(), onKinds: vi.fn(), onStartSelecting: null };
  const result = render(<LibraryToolbar view={view(query)} {...props} />);
  return { onQuery, show: (next: string) => result.rerender(<LibraryToolbar view={view(next)} {...props} />) };
}

const field = () => screen.getByRole('searchbox', { name: '搜索作品' }) as HTMLInputElement;

describe('the search field', () => {
  it('keeps letters typed while the address still shows an earlier keystroke', () => {
    const { onQuery, show } = renderToolbar('');
    fireEvent.change(field(), { target: { value: '狐' } });
    fireEvent.change(field(), { target: { value: '狐狸' } });
    expect(onQuery.mock.calls).toEqual([['狐'], ['狐狸']]);
    show('狐');
    expect(field().value).toBe('狐狸');
    show('狐狸');
    expect(field().value).toBe('狐狸');
  });

  it('takes the text of an address that comes from elsewhere, such as Back', () => {
    const { show } = renderToolbar('猫');
    fireEvent.change(field(), { target: { value: '猫咪' } });
    show('猫咪');
    show('日落');
    expect(field().value).toBe('日落');
    show('');
    expect(field().value).toBe('');
  });
});
