import { dictionary, lookup } from '@/lib/dictionary';
import type { Tone } from '@/shared';

export interface AccountStatusPill {
  label: string;
  tone: Tone;
}

const knownStatuses = dictionary<AccountStatusPill>([
  ['active', { label: '正常使用', tone: 'success' }],
  ['enabled', { label: '正常使用', tone: 'success' }],
  ['verified', { label: '正常使用', tone: 'success' }],
  ['pending', { label: '待完成', tone: 'warning' }],
  ['inactive', { label: '未激活', tone: 'warning' }],
  ['suspended', { label: '已暂停', tone: 'danger' }],
  ['disabled', { label: '已禁用', tone: 'danger' }],
  ['banned', { label: '已限制', tone: 'danger' }],
]);

/** The account's status in words and tone; a status the client does not know is shown as sent. */
export function accountStatusPill(status: string | null | undefined): AccountStatusPill {
  if (typeof status !== 'string' || status === '') return { label: '未知状态', tone: 'default' };
  return lookup(knownStatuses, status.toLowerCase()) ?? { label: status, tone: 'default' };
}
