export { activityKeys, creditLedgerQuery, paymentOrdersQuery } from './api/queries';
export { ActivityLog, type ActivityLogProps } from './components/ActivityLog';
export { ActivityLogPage, type ActivityLogPageProps } from './components/ActivityLogPage';
