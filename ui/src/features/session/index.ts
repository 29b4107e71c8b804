export { bootstrapSessionQuery, sessionKeys } from './api/queries';
