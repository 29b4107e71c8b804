export { accountKeys, accountTasksQuery, creditPackagesQuery, defaultDownloadDirQuery } from './api/queries';
export { openPaymentWindow, paymentWindowLabel } from './api/paymentWindow';
export { AccountPage, type AccountPageProps } from './components/AccountPage';
