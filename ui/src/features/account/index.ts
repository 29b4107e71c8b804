export { accountKeys, accountTasksQuery, creditPackagesQuery, defaultDownloadDirQuery } from './api/queries';
export { openPaymentWindow, paymentWindowLabel } from './api/paymentWindow';
// The root reads its queries and the payment window from here at start-up; the page itself comes
// through `page` on demand, so only its props are named here.
export type { AccountPageProps } from './components/AccountPage';
