import logoSvg from './logo.svg?raw';

/** The product mark as a data URL, so the sidebar shows it without a separate request. */
export const logoDataUrl = `data:image/svg+xml,${encodeURIComponent(logoSvg.trim())}`;
