import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router';
import { createQueryClient } from '@/app/queryClient';

export interface RenderOptions {
  /** The address the page starts at. */
  route?: string;
  /** A client with the root's cache defaults unless the test brings its own. */
  client?: QueryClient;
}

/** Renders a page inside the providers the root gives it: the query cache and a router. */
export function renderWithProviders(ui: ReactElement, { route = '/', client = createQueryClient() }: RenderOptions = {}) {
  const view = render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[route]}>{ui}</MemoryRouter>
    </QueryClientProvider>,
  );
  return { ...view, client };
}
