import { postJsonNative, uploadAssetNative, uploadCancelledText, type AuthState, type RelayUploadResponse } from '@/lib/bridge';
import { gatewayUrl } from './config';
import { GatewayError, hasStatus } from './errors';
import {
  bearer,
  gatewayBlob,
  gatewayFetch,
  gatewayJson,
  gatewayOptionalJson,
  readJson,
  relayCall,
  type GatewayBlob,
} from './request';
import {
  normalizeOrder,
  readAssetRecord,
  readLedger,
  readPackageList,
  readPaymentOrder,
  readPaymentOrderList,
  type AssetRecord,
  type CreditPackage,
  type Identifier,
  type LedgerEntry,
  type PaymentOrder,
  type TaskCreateRequest,
  type TaskRecord,
} from './records';
import { withSession } from './session';
import type { TaskListWatchTiming } from './taskList/reader';
import { TaskListSource, startTaskListReader, type TaskListWatchResult } from './taskList/source';
import { sanitizeUploadFileName } from './uploadName';

/** Marks traces of calls that the host carried instead of the page. */
export const hostRelayTransport = 'host-relay';

// The task list is polled every few seconds, usually unchanged, and long for a busy account.
const taskList = new TaskListSource(startTaskListReader);

export const listTasks = (): Promise<TaskRecord[]> => withSession((session) => taskList.list(session));
/** The task list watched where it is read, with the session loaded for it; see TaskListSource.watch. */
export const watchTaskList = (timing: TaskListWatchTiming, onList: (list: TaskRecord[]) => void): Promise<TaskListWatchResult> =>
  withSession((session) => taskList.watch(session, timing, onList));
export const stopWatchingTaskList = (): void => taskList.stopWatching();
export const canWatchTaskList = (): boolean => taskList.canWatch();

export const unreadableAssetText = '创作服务返回的素材信息无法识别。';
export const unreadableOrderText = '创作服务返回的订单信息无法识别。';

// A single record that names nothing cannot be used (an asset without an id cannot be bound, an
// order without one cannot be followed): it fails the call with a sentence of its own.
function required<T>(record: T | null, unreadableText: string): T {
  if (record === null) throw new Error(unreadableText);
  return record;
}

/** `uploadId`, when given, names the transfer for its progress events and for cancelling it. */
export function uploadAsset(filePath: string, assetKind: string, uploadId?: string): Promise<AssetRecord> {
  const fileName = sanitizeUploadFileName(filePath);
  return withSession(async (session) => {
    const answer = await relayCall<unknown, RelayUploadResponse>({
      call: () =>
        uploadAssetNative({
          gatewayUrl,
          accessToken: session.access_token,
          filePath,
          fileNameOverride: fileName,
          assetKind,
          ...(uploadId === undefined ? {} : { uploadId }),
        }),
      stage: 'assets.upload',
      method: 'POST',
      path: '/api/v1/assets',
      headers: { Authorization: bearer(session), 'X-File-Name': fileName, 'X-Asset-Kind': assetKind },
      payload: (response) => ({
        file_path: filePath,
        file_name: fileName,
        ...(response ? { size_bytes: response.sizeBytes } : {}),
        asset_kind: assetKind,
        transport: hostRelayTransport,
      }),
    });
    return required(readAssetRecord(answer), unreadableAssetText);
  });
}

export function createTask(request: TaskCreateRequest): Promise<TaskRecord> {
  const body = {
    workflow_key: request.workflow_key,
    params: request.params,
    asset_bindings: request.asset_bindings,
  };
  const path = '/api/v1/tasks';
  return withSession((session) =>
    relayCall<TaskRecord>({
      call: () =>
        postJsonNative({ gatewayUrl, accessToken: session.access_token, path, payloadJson: JSON.stringify(body) }),
      stage: 'tasks.create',
      method: 'POST',
      path,
      headers: { Authorization: bearer(session), 'Content-Type': 'application/json' },
      payload: () => body,
    }),
  );
}

// Older gateways refuse DELETE (405) and offer one of two POST forms instead, either of which may
// be missing (404). The answer is never used, so a success without a JSON body is still a success.
async function deleteTaskWith(session: AuthState, id: string): Promise<void> {
  const path = `/api/v1/tasks/${id}`;
  const attempt = async (method: 'DELETE' | 'POST', attemptPath: string) => {
    try {
      await gatewayOptionalJson(session, method, attemptPath, undefined, 'tasks.delete');
    } catch (error) {
      if (!(error instanceof SyntaxError)) throw error;
    }
  };
  try {
    return await attempt('DELETE', path);
  } catch (error) {
    if (!hasStatus(error, 405)) throw error;
  }
  try {
    return await attempt('POST', `${path}/delete`);
  } catch (error) {
    if (!hasStatus(error, 404)) throw error;
  }
  return attempt('POST', `${path}/remove`);
}

export const deleteTask = (id: string): Promise<void> => withSession((session) => deleteTaskWith(session, id));

export const fetchArtifact = (id: string): Promise<GatewayBlob> =>
  withSession((session) => gatewayBlob(session, `/api/v1/tasks/${id}/artifact`));

export async function listPackages(): Promise<CreditPackage[]> {
  return readPackageList(await readJson(await gatewayFetch('/api/v1/packages')));
}

export const createPaymentOrder = (packageId: Identifier, paymentChannel = 'alipay'): Promise<PaymentOrder> =>
  withSession(async (session) =>
    normalizeOrder(
      required(
        readPaymentOrder(
          await gatewayJson<unknown>(
            session,
            'POST',
            '/api/v1/payments/orders',
            { package_id: packageId, payment_channel: paymentChannel },
            'payments.create-order',
          ),
        ),
        unreadableOrderText,
      ),
    ),
  );

export const redeemCoupon = (code: string): Promise<unknown> =>
  withSession((session) => gatewayJson(session, 'POST', '/api/v1/coupons/redeem', { code }, 'coupons.redeem'));

export const getPaymentOrder = (id: Identifier): Promise<PaymentOrder> =>
  withSession(async (session) =>
    normalizeOrder(required(readPaymentOrder(await gatewayJson<unknown>(session, 'GET', `/api/v1/payments/orders/${id}`)), unreadableOrderText)),
  );

export const listPaymentOrders = (): Promise<PaymentOrder[]> =>
  withSession(async (session) =>
    readPaymentOrderList(await gatewayJson<unknown>(session, 'GET', '/api/v1/payments/orders')).map(normalizeOrder),
  );

export const listLedger = (): Promise<LedgerEntry[]> =>
  withSession(async (session) => readLedger(await gatewayJson<unknown>(session, 'GET', '/api/v1/credits/ledger')));

/** Whether an upload failed only because it was cancelled, which is no failure to report. */
export const isUploadCancelled = (error: unknown): boolean =>
  error instanceof GatewayError && error.status === 0 && error.detail === uploadCancelledText;
