export { WorkbenchPage, type WorkbenchPageProps } from './components/WorkbenchPage';
export { sectionElementId } from './sectionTarget';
export { workflowDurationText } from './workflowFacts';
