import { useMemo } from 'react';
import { workflowDurationText } from '@/features/workbench';
import {
  workflowComplexityText,
  workflowEyebrow,
  workflowPromise,
  workflowSummaryText,
  type ParamField,
  type WorkflowSummary,
} from '@/lib/catalog';
import { lookup } from '@/lib/dictionary';
import { hostRunApi, type RunApi } from '../api/runApi';
import { useRunWizard } from '../hooks/useRunWizard';
import { stepFields, visibleSlots, type WizardStep } from '../wizard/rules';
import { AssetSlotCard } from './AssetSlotCard';
import { FormField } from './FormField';
import { SubmitCard } from './SubmitCard';

export interface RunWizardProps {
  workflow: WorkflowSummary;
  /** The gateway's list, over which prices are computed. */
  availableWorkflows: WorkflowSummary[];
  onRefreshOverview: () => Promise<void>;
  api?: RunApi;
  /** A task started earlier from this workflow: the wizard opens with its inputs, ready to start. */
  againTaskId?: string | null;
}

const steps: readonly WizardStep[] = [1, 2, 3];

export function RunWizard({ workflow, availableWorkflows, onRefreshOverview, api = hostRunApi, againTaskId = null }: RunWizardProps) {
  const wizard = useRunWizard({ workflow, availableWorkflows, api, onRefreshOverview, againTaskId });
  const { state, price } = wizard;
  const { values, step } = state;

  const slots = useMemo(() => visibleSlots(workflow, values), [workflow, values]);
  const firstFields = useMemo(() => stepFields(workflow, values, 1), [workflow, values]);
  const secondFields = useMemo(() => stepFields(workflow, values, 2), [workflow, values]);
  const summaryText = workflowSummaryText(workflow);

  const fields = (list: ParamField[]) =>
    list.map((field) => (
      <FormField key={field.key} field={field} value={lookup(values, field.key) ?? ''} onChange={(value) => wizard.edit(field.key, value)} />
    ));

  const messages = [state.message, state.uploadError, state.submitError].filter((text): text is string => Boolean(text));

  return (
    <section className="wizard-card">
      <header className="wizard-header">
        <div className="wizard-header-copy">
          <p className="eyebrow">{workflowEyebrow(workflow)}</p>
          <h2>{workflow.entry_title}</h2>
          <p className="muted">{summaryText}</p>
          <div className="workflow-meta-chips">
            <span className="meta-chip">{workflowComplexityText(workflow, availableWorkflows)}</span>
            <span className="meta-chip is-cost">{price}</span>
          </div>
        </div>
        <ol className="wizard-steps" aria-label="创作步骤">
          {steps.map((number) => (
            <li
              key={number}
              className={number === step ? 'step-chip is-current' : 'step-chip'}
              aria-current={number === step ? 'step' : undefined}
            >
              {number}
            </li>
          ))}
        </ol>
      </header>

      {step === 1 ? (
        <div className="wizard-step">
          {firstFields.length > 0 ? <div className="wizard-fields">{fields(firstFields)}</div> : null}
          <div className="wizard-grid">
            {slots.length === 0 ? (
              <article className="asset-slot-card is-empty">
                <div className="asset-slot-copy">
                  <strong>无需参考素材</strong>
                  <p className="muted">直接进入下一步。</p>
                </div>
              </article>
            ) : (
              slots.map(({ key, slot }) => (
                <AssetSlotCard
                  key={key}
                  slotKey={key}
                  slot={slot}
                  chosenPath={lookup(state.chosenPaths, key)}
                  uploadedAsset={lookup(state.uploadedAssets, key)}
                  progress={lookup(state.uploads, key)?.progress}
                  isDragOver={state.dragTarget === key}
                  onChoose={() => void wizard.choose(key)}
                  onCancel={() => wizard.cancel(key)}
                  onDragTarget={wizard.setDragTarget}
                  onDrop={(files) => wizard.dropOnSlot(key, files)}
                />
              ))
            )}
          </div>
        </div>
      ) : null}

      {step === 2 ? <div className="wizard-step wizard-fields">{fields(secondFields)}</div> : null}

      {step === 3 ? (
        <SubmitCard
          promise={workflowPromise(workflow)}
          summary={summaryText}
          figures={{
            assets: Object.keys(state.uploadedAssets).length,
            inputs: firstFields.length + secondFields.length,
            price,
            duration: workflowDurationText(workflow).replace(/^约 /, ''),
          }}
          submitting={state.submitting}
          created={state.createdTask !== null}
          onStart={() => void wizard.start()}
        />
      ) : null}

      {messages.map((text, index) => (
        <p key={index} className="message error" role="alert">
          {text}
        </p>
      ))}

      <footer className="wizard-footer">
        <button type="button" className="button-secondary" onClick={wizard.back}>
          上一步
        </button>
        {step < 3 ? (
          <button type="button" className="button-primary" onClick={wizard.next}>
            下一步
          </button>
        ) : null}
      </footer>
    </section>
  );
}
