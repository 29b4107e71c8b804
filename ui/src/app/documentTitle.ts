export function documentTitle(version: string | undefined): string {
  return version ? `Vantorel ${version}` : 'Vantorel';
}
