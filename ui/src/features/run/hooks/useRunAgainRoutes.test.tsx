import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { dictionary } from '@/lib/dictionary';
import { session } from '@/test/fakes';
import { gatewaySummary } from '@/test/summaries';
import { saveTaskRecipe } from '../recipes/taskRecipes';
import { useRunAgainRoutes } from './useRunAgainRoutes';

function routesFor(userId: string | null) {
  const client = new QueryClient();
  client.setQueryData(
    ['bootstrap-session'],
    userId === null ? null : { auth: session, me: { user_id: userId, username: 'mia', email: '', credit_balance: 0, active_tasks: 0 }, workflows: [] },
  );
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useRunAgainRoutes([gatewaySummary({ workflow_key: 'custom_flow' })]), { wrapper }).result.current;
}

describe('run-again routes for the signed-in user', () => {
  it('leads a recorded task to its run page and offers nothing for others', () => {
    const recorded = { workflowKey: 'custom_flow', values: dictionary<string>(), assets: dictionary<never>(), savedAt: 1 };
    saveTaskRecipe('u-1', { ...recorded, taskId: 't1', entryKey: 'custom_flow' });
    saveTaskRecipe('u-1', { ...recorded, taskId: 't2', entryKey: 'retired_flow' });
    const route = routesFor('u-1');
    expect(route('t1')).toBe('/workflows/custom_flow?again=t1');
    expect(route('t2')).toBeNull();
    expect(route('made-elsewhere')).toBeNull();
    expect(routesFor('u-2')('t1')).toBeNull();
    expect(routesFor(null)('t1')).toBeNull();
  });
});
