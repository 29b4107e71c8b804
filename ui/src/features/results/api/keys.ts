export const previewFamily = 'artifact-preview';

export const previewKeys = {
  all: [previewFamily] as const,
  task: (taskId: string | undefined) => [previewFamily, taskId] as const,
};
