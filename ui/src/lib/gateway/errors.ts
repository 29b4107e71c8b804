import type { GatewayTrace } from './trace';

export class GatewayError extends Error {
  override readonly name = 'GatewayError';
  readonly status: number;
  readonly detail: string;
  readonly debug?: GatewayTrace;

  constructor(status: number, detail: string, debug?: GatewayTrace) {
    super(detail);
    this.status = status;
    this.detail = detail;
    if (debug) this.debug = debug;
  }
}

/** How a failed connection is worded, whatever the engine's own words for it. */
export const connectionFailedText = 'Failed to fetch';

export const hasStatus = (error: unknown, ...statuses: number[]): error is GatewayError =>
  error instanceof GatewayError && statuses.includes(error.status);

function jsonText(value: unknown): string | undefined {
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

/** The plain text of any failure, for traces and for errors raised without an answer. */
export function rawErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return jsonText(error) ?? String(error);
}

const telltaleMembers = ['message', 'msg', 'error', 'details', 'detail', 'reason'] as const;

function findText(value: unknown, seen: Set<object>): string | undefined {
  if (typeof value === 'string') return value.trim() || undefined;
  if (typeof value !== 'object' || value === null || seen.has(value)) return undefined;
  seen.add(value);
  if (value instanceof Error) {
    return (typeof value.message === 'string' ? value.message.trim() : '') || findText(value.cause, seen);
  }
  for (const member of telltaleMembers) {
    const found = findText((value as Record<string, unknown>)[member], seen);
    if (found) return found;
  }
  const json = jsonText(value);
  return json && json !== '{}' ? json : undefined;
}

/** The most telling text inside any error value, or undefined when it holds none. */
export function errorText(error: unknown): string | undefined {
  return findText(error, new Set());
}

const codeSentences: Readonly<Record<string, string>> = {
  invalid_token: '登录状态已失效，请重新登录账号。',
  invalid_token_type: '登录状态已失效，请重新登录账号。',
  user_not_found: '当前账号不存在，请重新登录。',
  user_suspended: '当前账号已被冻结，请联系管理员处理。',
  concurrency_limit: '任务提交被服务端拒绝，请检查服务端并发配置后重试。',
  quota_exhausted: '当前积分不足，请先充值后再试。',
  gpu_resources_unavailable: '当前所需 GPU 型号暂时没有空闲资源，请稍后刷新或换个时间再试。',
  save_cancelled: '你已取消保存操作。',
};

/** The one sentence a page shows for any failure. */
export function describeError(error: unknown): string {
  const text = errorText(error);
  if (!text) return '发生未知错误，请稍后重试。';
  // Decoder wording: the stored session no longer fits the record the host expects.
  if (text.includes('missing field') || text.includes('at line') || text.includes('column')) {
    return '本地登录信息已过期或格式不兼容，请重新注册或登录账号。';
  }
  if (text === 'Failed to fetch' || text.includes('NetworkError')) {
    return '无法连接创作服务，请检查服务地址、网络连接或稍后重试。';
  }
  return (Object.hasOwn(codeSentences, text) ? codeSentences[text] : undefined) ?? text;
}
