import { listen } from './events';
import { invoke } from './invoke';

export interface AuthState {
  user_id: string;
  access_token: string;
  refresh_token: string;
}

export interface RelayResponse {
  status: number;
  body: string;
  contentType: string;
}

export interface RelayUploadResponse extends RelayResponse {
  sizeBytes: number;
}

export interface UploadRelayArgs {
  gatewayUrl: string;
  accessToken: string;
  filePath: string;
  fileNameOverride: string;
  assetKind: string;
  /** Names the transfer for its progress events and for `cancelUpload`. */
  uploadId?: string;
}

export interface PostJsonRelayArgs {
  gatewayUrl: string;
  accessToken: string;
  path: string;
  payloadJson: string;
}

export const getClientVersion = () => invoke<string>('get_client_version');
export const getDefaultDownloadDir = () => invoke<string | null>('get_default_download_dir');
export const chooseDefaultDownloadDir = () => invoke<string | null>('choose_default_download_dir');
/**
 * `userAction`: the call comes from what the user has just done (signing in, "重新连接"). Only such a
 * call lets the host ask again to unlock a keyring the user refused to unlock; reads the page makes
 * on its own leave the flag out.
 */
export interface SessionCallOptions {
  userAction?: boolean;
}
const userActionArgs = ({ userAction }: SessionCallOptions) => (userAction ? { userAction: true } : {});
export const loadAuthState = (options: SessionCallOptions = {}) =>
  invoke<AuthState | null>('load_auth_state', userActionArgs(options));
export const saveAuthState = (state: AuthState, options: SessionCallOptions = {}) =>
  invoke<null>('save_auth_state', { state, ...userActionArgs(options) });
export const clearAuthState = () => invoke<null>('clear_auth_state');
export const pickFile = (title: string, accept: string[]) => invoke<string | null>('pick_file', { title, accept });
export const saveDownloadFile = (fileName: string, bytes: number[]) => invoke<string>('save_download_file', { fileName, bytes });
/** Shows a file selected in its folder, or opens a folder, in the desktop's file manager. */
export const openPath = (path: string) => invoke<null>('open_path', { path });
export const uploadAssetNative = (args: UploadRelayArgs) => invoke<RelayUploadResponse>('upload_asset_native', { ...args });
export const cancelUpload = (uploadId: string) => invoke<null>('cancel_upload', { uploadId });
export const postJsonNative = (args: PostJsonRelayArgs) => invoke<RelayResponse>('post_json_native', { ...args });
/** The polled task list, fetched and compared with the last one by the host; see lib/gateway/taskList. */
export const readTaskListNative = (args: { gatewayUrl: string; accessToken: string; full: boolean }) =>
  invoke<unknown>('read_task_list_native', { ...args });
/** What watch_task_list_native is asked: the list polled by the host until there is news for the page. */
export interface TaskListWatchArgs {
  gatewayUrl: string;
  accessToken: string;
  watchId: string;
  delayMs: number;
  intervalMs: number;
}
/** The name of the events of a watch; each payload carries the watch's id and an outcome. */
export const taskListWatchEvent = 'task-list-watch';
/**
 * Starts the host's watch, hands `onChanged` each change it announces ("changed" payloads, in
 * order), and settles with how it ended. The host answers the call at once and says the rest in
 * events, so no call stays open while the watch runs.
 */
export async function watchTaskListNative(args: TaskListWatchArgs, onChanged: (payload: unknown) => void): Promise<unknown> {
  let unlisten = () => {};
  const ended = new Promise<unknown>((resolve) => {
    unlisten = listen<unknown>(taskListWatchEvent, (payload) => {
      if (typeof payload !== 'object' || payload === null || (payload as { watchId?: unknown }).watchId !== args.watchId) return;
      if ((payload as { outcome?: unknown }).outcome === 'changed') {
        onChanged(payload);
        return;
      }
      unlisten();
      resolve(payload);
    });
  });
  try {
    await invoke<null>('watch_task_list_native', { ...args });
  } catch (error) {
    unlisten();
    throw error;
  }
  return ended;
}
export const stopTaskListWatch = (watchId: string) => invoke<null>('stop_task_list_watch', { watchId });

/** The text `upload_asset_native` rejects with when its transfer was cancelled. */
export const uploadCancelledText = 'upload_cancelled';
