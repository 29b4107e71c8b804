// Fetches and reads the polled task list off the page's thread; see reader.ts.
import { serveTaskLists, type TaskListScope } from './reader';

serveTaskLists(self as unknown as TaskListScope);
