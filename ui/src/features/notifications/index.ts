export { useFinishNotifications, type FinishNotificationsOptions } from './hooks/useFinishNotifications';
export { activityLogRoute, resultLightboxParam, resultLightboxRoute, resultsRoute } from './routes';
