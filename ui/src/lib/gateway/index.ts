export { gatewayUrl } from './config';
export { GatewayError, describeError, errorText, hasStatus, rawErrorText } from './errors';
export { traceSnapshot, subscribeTraces, type GatewayTrace } from './trace';
export { formatGatewayTime, gatewayInstant } from './time';
export { sanitizeUploadFileName } from './uploadName';
export {
  creditCapacity,
  missingText,
  normalizeOrder,
  readLedger,
  readPackageList,
  readPaymentOrderList,
  readTaskList,
  readUserProfile,
  type AssetRecord,
  type CreditCapacity,
  type CreditPackage,
  type Identifier,
  type LedgerEntry,
  type OrderStatus,
  type PaymentOrder,
  type ResultAsset,
  type ResultKind,
  type TaskCreateRequest,
  type TaskRecord,
  type UserProfile,
} from './records';
export {
  readWorkflowSummaries,
  readWorkflowSummary,
  type AssetSlot,
  type ParamField,
  type SelectOption,
  type VisibleWhen,
  type WorkflowSummary,
} from './workflows';
export {
  bootstrapSession,
  login,
  notSignedInText,
  register,
  resetPassword,
  sendOtp,
  signOut,
  withSession,
  type SessionOverview,
} from './session';
export {
  createPaymentOrder,
  createTask,
  deleteTask,
  fetchArtifact,
  getPaymentOrder,
  isUploadCancelled,
  listLedger,
  listPackages,
  listPaymentOrders,
  listTasks,
  canWatchTaskList,
  redeemCoupon,
  stopWatchingTaskList,
  uploadAsset,
  watchTaskList,
} from './endpoints';
export type { TaskListWatchTiming } from './taskList/reader';
export type { TaskListWatchResult } from './taskList/source';
export type { GatewayBlob } from './request';
