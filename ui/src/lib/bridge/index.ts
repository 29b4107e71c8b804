export { invoke, isDesktopHost, setTransport, type BridgeArgs, type Transport } from './invoke';
export { listen, setEventSource, type EventHandler, type EventSource, type Unlisten } from './events';
export {
  onFilesDropped,
  onUpdateDownload,
  onUploadProgress,
  type FilesDropped,
  type UpdateDownloadEvent,
  type UploadProgress,
} from './hostEvents';
export {
  cancelUpload,
  chooseDefaultDownloadDir,
  clearAuthState,
  getClientVersion,
  getDefaultDownloadDir,
  loadAuthState,
  openPath,
  pickFile,
  postJsonNative,
  readTaskListNative,
  saveAuthState,
  saveDownloadFile,
  stopTaskListWatch,
  uploadAssetNative,
  uploadCancelledText,
  watchTaskListNative,
  type AuthState,
  type PostJsonRelayArgs,
  type RelayResponse,
  type RelayUploadResponse,
  type SessionCallOptions,
  type TaskListWatchArgs,
  type UploadRelayArgs,
} from './commands';
export { discardTemporaryFile, readClipboardFiles, type ClipboardFile } from './clipboard';
export { onNotificationActivated, showNotification, type DesktopNotification, type NotificationActivated } from './notifications';
