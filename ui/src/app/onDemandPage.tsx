import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

type PageModule<P> = Promise<{ default: ComponentType<P> }>;

/**
 * A page whose code loads when it is first shown. A failed load is tried once more before the
 * failure reaches the page's error boundary; after that the next render (the boundary's
 * "重新加载") loads afresh instead of meeting the remembered failure.
 */
export function onDemandPage<P extends object>(load: () => PageModule<P>): ComponentType<P> {
  const current: { page: LazyExoticComponent<ComponentType<P>> } = { page: lazy(attempt) };
  function attempt(): PageModule<P> {
    return load()
      .catch(() => load())
      .catch((error: unknown) => {
        current.page = lazy(attempt);
        throw error;
      });
  }
  return function OnDemandPage(props: P) {
    const Page = current.page as ComponentType<P>;
    return <Page {...props} />;
  };
}
