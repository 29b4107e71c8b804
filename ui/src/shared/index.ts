export { BootScreen, type BootScreenProps } from './components/BootScreen';
