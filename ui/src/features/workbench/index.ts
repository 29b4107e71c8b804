export { WorkbenchPage, type WorkbenchPageProps } from './components/WorkbenchPage';
