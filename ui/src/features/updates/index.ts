export { desktopUpdateQuery, updateFreshMs, updateKeys } from './api/queries';
export { checkDesktopUpdate, type DesktopUpdate } from './api/update';
