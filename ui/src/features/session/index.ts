export { bootstrapSessionQuery, reconnectSessionQuery, sessionKeys } from './api/queries';
export { SignInPage, type SignInPageProps } from './components/SignInPage';
export type { OtpPurpose, SignInMode } from './signInForm';
export { signedInUserId } from './api/signedInUser';
