export { ResultsGalleryPage, type ResultsGalleryPageProps } from './components/ResultsGalleryPage';
export { artifactPreviewQuery, type ArtifactPreview } from './api/artifactPreview';
export { useArtifactPreview, type PreviewReading } from './api/useArtifactPreview';
