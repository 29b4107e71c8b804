export { activityKeys, creditLedgerQuery, paymentOrdersQuery } from './api/queries';
// The root reads its queries from here at start-up; the page itself comes through `page` on
// demand, so only its props are named here.
export type { ActivityLogPageProps } from './components/ActivityLogPage';
