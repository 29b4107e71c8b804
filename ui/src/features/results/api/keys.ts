export const previewFamily = 'artifact-preview';

export const previewKeys = {
  all: [previewFamily] as const,
  task: (taskId: string | undefined) => [previewFamily, taskId] as const,
};

/** Keys of the page's actions, so that every result can tell whether its own save or deletion runs. */
export const actionKeys = {
  save: ['save-result'] as const,
  delete: ['delete-result'] as const,
};
