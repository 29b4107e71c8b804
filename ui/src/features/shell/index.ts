export { onTaskList, taskKeys, taskListIntervalMs, tasksQuery } from './api/tasks';
export { SidebarShell, type SidebarShellProps } from './components/SidebarShell';
export { useTaskListPolling } from './hooks/useTaskListPolling';
export {
  markResultViewed,
  pruneViewedResults,
  readViewedResults,
  viewedResultsChangedEvent,
  viewedResultsKey,
  writeViewedResults,
} from './viewedResults';
