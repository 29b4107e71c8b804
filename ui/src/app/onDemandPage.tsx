import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

type PageModule<P> = Promise<{ default: ComponentType<P> }>;

// Pages whose code failed to load, each with the step that lets its next render load it afresh.
// A failed lazy page keeps its failure, so without this a reload would meet the same error.
const failedPages = new Set<() => void>();

/** Lets every page whose code failed to load try again when it next renders. */
export function retryFailedPages(): void {
  for (const retry of failedPages) retry();
  failedPages.clear();
}

/**
 * A page whose code loads when it is first shown. A failed load is tried once more before the
 * failure reaches the page's error boundary.
 */
export function onDemandPage<P extends object>(load: () => PageModule<P>): ComponentType<P> {
  const current: { page: LazyExoticComponent<ComponentType<P>> } = { page: lazy(attempt) };
  function attempt(): PageModule<P> {
    return load()
      .catch(() => load())
      .catch((error: unknown) => {
        failedPages.add(() => {
          current.page = lazy(attempt);
        });
        throw error;
      });
  }
  return function OnDemandPage(props: P) {
    const Page = current.page as ComponentType<P>;
    return <Page {...props} />;
  };
}
