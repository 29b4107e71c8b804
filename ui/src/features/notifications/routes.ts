// Addresses a notification leads to. The results page reads the lightbox parameter to open the
// named result once its task is listed.

export const resultsRoute = '/results';
export const activityLogRoute = '/tasks';

/** The query parameter of "/results" that names the result to open in the lightbox. */
export const resultLightboxParam = 'open';

export const resultLightboxRoute = (taskId: string): string =>
  `${resultsRoute}?${new URLSearchParams([[resultLightboxParam, taskId]]).toString()}`;
