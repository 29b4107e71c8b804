export { taskKeys, taskListIntervalMs, tasksQuery } from './api/tasks';
