export { ResultsGalleryPage, type ResultsGalleryPageProps } from './components/ResultsGalleryPage';
