export { accountKeys, accountTasksQuery, creditPackagesQuery, defaultDownloadDirQuery } from './api/queries';
export { AccountPage, type AccountPageProps } from './components/AccountPage';
