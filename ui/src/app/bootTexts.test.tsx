import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BootScreen } from '@/shared';
import entryDocument from '../../index.html?raw';
import { bootingDetail, bootingTitle } from './bootTexts';

describe('the entry document', () => {
  it('carries the starting card exactly as React first draws it, so nothing moves when React takes over', () => {
    const parsed = new DOMParser().parseFromString(entryDocument, 'text/html');
    const { container } = render(<BootScreen title={bootingTitle} detail={bootingDetail} />);
    expect(parsed.getElementById('root')?.innerHTML).toBe(container.innerHTML);
  });
});
