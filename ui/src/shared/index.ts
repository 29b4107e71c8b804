export { AlertBanner, type AlertBannerProps } from './banner/AlertBanner';
export { nextBanner, sameBanner, type StatusBanner, type Tone } from './banner/statusBanner';
export { BootScreen, type BootScreenProps } from './components/BootScreen';
export { hasTaskResult, isFinishedTask } from './tasks/taskState';
