import { queryOptions } from '@tanstack/react-query';
import { listLedger, listPaymentOrders, type Identifier } from '@/lib/gateway';

// The ledger key carries no user id: the root re-reads it itself after every sign-in.
export const activityKeys = {
  creditLedger: ['credit-ledger'] as const,
  paymentOrders: (userId: Identifier) => ['payment-orders', userId] as const,
};

export const creditLedgerQuery = () =>
  queryOptions({
    queryKey: activityKeys.creditLedger,
    queryFn: listLedger,
  });

/** Orders arrive already normalised: pages never see "pending". */
export const paymentOrdersQuery = (userId: Identifier) =>
  queryOptions({
    queryKey: activityKeys.paymentOrders(userId),
    queryFn: listPaymentOrders,
  });
