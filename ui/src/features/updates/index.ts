export { desktopUpdateQuery, updateFreshMs, updateKeys } from './api/queries';
export { checkDesktopUpdate, type DesktopUpdate } from './api/update';
export { useDesktopUpdateFlow, type DesktopUpdateFlowInput } from './hooks/useDesktopUpdateFlow';
