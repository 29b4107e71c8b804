/**
 * The card the page shows while it starts. index.html carries the same card as plain markup, so it
 * is drawn as soon as the stylesheet arrives, before the script has run; React then takes its place
 * with identical markup.
 */
export const bootingTitle = '正在准备创作空间';
export const bootingDetail = '正在同步你的账号会话与本地设置。';
