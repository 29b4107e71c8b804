// Every cached read of the front end, by key. Keys with a user id keep one user's data from
// showing to the next after a change of account.

export type UserId = string | number;

export const queryKeys = {
  bootstrapSession: ['bootstrap-session'],
  clientVersion: ['client-version'],
  defaultDownloadDir: ['default-download-dir'],
  creditPackages: ['credit-packages'],
  creditLedger: ['credit-ledger'],
  paymentOrders: (userId: UserId) => ['payment-orders', userId] as const,
  accountTasks: (userId: UserId) => ['account-tasks', userId] as const,
  tasks: ['tasks'],
  desktopUpdate: ['desktop-update'],
} as const;
