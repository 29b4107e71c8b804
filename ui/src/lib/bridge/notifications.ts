import { listen, type Unlisten } from './events';
import { invoke } from './invoke';

export interface DesktopNotification {
  /** A later notification with the same id replaces the earlier one. */
  id: string;
  title: string;
  body: string;
}

/** Answers null also where the desktop has no notification service. */
export const showNotification = ({ id, title, body }: DesktopNotification) => invoke<null>('show_notification', { id, title, body });

/** The user activated the notification with this id; the host has already raised the main window. */
export interface NotificationActivated {
  id: string;
}

export const onNotificationActivated = (handler: (event: NotificationActivated) => void): Unlisten =>
  listen<unknown>('notification-activated', (payload) => {
    const id: unknown = typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>).id : undefined;
    if (typeof id === 'string' && id !== '') handler({ id });
  });
