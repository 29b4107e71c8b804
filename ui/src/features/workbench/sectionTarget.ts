/** The id under which the workbench renders a section; the sidebar's scroll tracking looks for it too. */
export const sectionElementId = (sectionKey: string): string => `workflow-section-${sectionKey}`;
