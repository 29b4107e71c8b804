export { AlertBanner, type AlertBannerProps } from './banner/AlertBanner';
export { nextBanner, sameBanner, type StatusBanner, type Tone } from './banner/statusBanner';
export { BootScreen, type BootScreenProps } from './components/BootScreen';
export { hasTaskResult, isFinishedTask } from './tasks/taskState';
export { changedPositions, KeptList } from './tasks/listChanges';
export { isMediaKind, resolveResultKind, resultKindLabel } from './tasks/resultKind';
export {
  noPromptText,
  shortenText,
  taskPresentation,
  taskProgressText,
  taskPromptLine,
  taskStatusTone,
  type TaskPresentation,
} from './tasks/presentation';
export { PageErrorBoundary, type PageErrorBoundaryProps } from './components/PageErrorBoundary';
export { tabStopsIn, useModalFocus, wrappedTabStop, type ModalFocusOptions } from './a11y/modalFocus';
export { AnnouncerProvider, LiveRegion, useAnnounce } from './a11y/announcer';
