export { activityKeys, creditLedgerQuery, paymentOrdersQuery } from './api/queries';
export { ActivityLogPage, type ActivityLogPageProps } from './components/ActivityLogPage';
