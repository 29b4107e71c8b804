export * from './model';
export { builtinWorkflows } from './builtins';
export { workflowCopies } from './copies';
export {
  aspectRatioSize,
  fieldOffers,
  fieldStep,
  initialFormValues,
  matchesVisibleWhen,
  resolutionSize,
  songBpm,
  songDurationSeconds,
  songLanguageCode,
  speechLanguageName,
} from './forms';
export { complexityLevelLabels, resultKindLabels, taskTypeLabels } from './labels';
export { findBuiltinWorkflow, findWorkflowCopy, workflowKeyFromSlug, workflowRoute, workflowSlugOfPath } from './lookups';
export { buildTaskRequest } from './mapping';
export {
  creditCostText,
  estimateCreditCost,
  lowestCreditCost,
  underlyingCreditCosts,
  workflowComplexityText,
  workflowEyebrow,
  workflowPromise,
  workflowSummaryText,
} from './presentation';
export * from './presets';
export {
  buildWorkbenchSections,
  workbenchSectionLinks,
  workbenchSections,
  type WorkbenchSection,
  type WorkbenchSectionGroup,
  type WorkbenchSectionKey,
} from './sections';
