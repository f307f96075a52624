// The figure next to the status-bar mark: a project, one of its metrics, a kind and a range, with
// a caption.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import { metricName, projectChoiceLabel } from '../../catalog';
import { rangeLabel } from '../../query';
import type { QueryKind, StateDocument } from '../../types';
import { Button, ErrorText, Field, Hint, Select, useRequest } from './controls';
import { HEADLINE_RANGES, currentPick, defaultLabel, headlineChoices, headlineSetting, type HeadlinePick } from './headline';

const KIND_LABELS: Record<string, string> = { total: 'Total for a range', realtime: 'Live figure' };

export function HeadlinePicker(props: { doc: StateDocument }) {
  const choices = headlineChoices(props.doc);
  const stored = currentPick(props.doc.settings.headline);
  const storedValid = stored !== null && choices.some((c) => c.project.id === stored.projectId);
  const first = choices[0];
  const firstMetric = first?.metrics[0];
  const [draft, setDraft] = useState<HeadlinePick | null>(
    storedValid
      ? stored
      : first && firstMetric
        ? { projectId: first.project.id, metric: firstMetric.metric.id, kind: firstMetric.kinds[0]!, range: '7d', label: '' }
        : null,
  );
  const save = useRequest();
  const [saved, setSaved] = useState(false);

  if (!draft || choices.length === 0) {
    return <Hint>Connect a source to choose a figure for the status bar.</Hint>;
  }

  const project = choices.find((c) => c.project.id === draft.projectId) ?? choices[0]!;
  const metric = project.metrics.find((m) => m.metric.id === draft.metric) ?? project.metrics[0]!;
  const kind: QueryKind = metric.kinds.includes(draft.kind) ? draft.kind : metric.kinds[0]!;
  const change = (next: Partial<HeadlinePick>) => {
    setSaved(false);
    setDraft({ ...draft, ...next });
  };

  const submit = async (e: Event) => {
    e.preventDefault();
    const setting = headlineSetting({ ...draft, projectId: project.project.id, metric: metric.metric.id, kind }, metric.metric.name);
    const done = await save.run(() => call('setSettings', { headline: setting }));
    if (done !== undefined) setSaved(true);
  };
  const remove = async () => {
    const done = await save.run(() => call('setSettings', { headline: null }));
    if (done !== undefined) setSaved(false);
  };

  return (
    <form class="headline" onSubmit={submit}>
      <p class="headline__now">
        {storedValid && stored ? (
          <>
            Showing <strong>{stored.label || defaultLabel({ name: metricName(props.doc, stored) }, stored.kind, stored.range)}</strong> in the status bar.
          </>
        ) : (
          'No figure is shown in the status bar.'
        )}
      </p>
      <div class="ui-grid2">
        <Field label="Project">
          {({ id }) => (
            <Select
              id={id}
              value={project.project.id}
              choices={choices.map((c) => ({ value: c.project.id, label: projectChoiceLabel(props.doc, c.project) }))}
              onChange={(v) => change({ projectId: v, metric: '' })}
            />
          )}
        </Field>
        <Field label="Metric">
          {({ id }) => (
            <Select
              id={id}
              value={metric.metric.id}
              choices={project.metrics.map((m) => ({ value: m.metric.id, label: m.metric.name }))}
              onChange={(v) => change({ metric: v })}
            />
          )}
        </Field>
        {metric.kinds.length > 1 && (
          <Field label="Figure">
            {({ id }) => (
              <Select
                id={id}
                value={kind}
                choices={metric.kinds.map((k) => ({ value: k, label: KIND_LABELS[k] ?? k }))}
                onChange={(v) => change({ kind: v })}
              />
            )}
          </Field>
        )}
        {kind === 'total' && (
          <Field label="Range">
            {({ id }) => (
              <Select
                id={id}
                value={draft.range}
                choices={HEADLINE_RANGES.map((r) => ({ value: r as string, label: rangeLabel(r) }))}
                onChange={(v) => change({ range: v })}
              />
            )}
          </Field>
        )}
        <Field label="Caption">
          {({ id }) => (
            <input
              id={id}
              class="ui-input"
              value={draft.label}
              maxLength={40}
              placeholder={defaultLabel(metric.metric, kind, draft.range)}
              onInput={(e) => change({ label: (e.currentTarget as HTMLInputElement).value })}
            />
          )}
        </Field>
      </div>
      <ErrorText error={save.error} />
      {saved && (
        <p class="ui-ok" role="status">
          The status bar shows this figure now.
        </p>
      )}
      <div class="ui-row ui-row--end">
        {storedValid && (
          <Button onClick={() => void remove()} disabled={save.busy}>
            Show no figure
          </Button>
        )}
        <Button type="submit" kind="primary" busy={save.busy}>
          Show in the status bar
        </Button>
      </div>
    </form>
  );
}
