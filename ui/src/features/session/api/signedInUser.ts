import type { QueryClient } from '@tanstack/react-query';
import { bootstrapSessionQuery } from './queries';

/** The user the root has signed in, read from its session value without loading it again. */
export function signedInUserId(client: QueryClient): string | null {
  const id = client.getQueryData(bootstrapSessionQuery().queryKey)?.me.user_id;
  return id === undefined || id === null || String(id).trim() === '' ? null : String(id);
}
