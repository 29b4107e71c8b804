// The page itself comes through `page` on demand, so only its props are named here; the preview
// query is what another page would need to show a result.
export type { ResultsGalleryPageProps } from './components/ResultsGalleryPage';
export { artifactPreviewQuery, type ArtifactPreview } from './api/artifactPreview';
export { useArtifactPreview, type PreviewReading } from './api/useArtifactPreview';
