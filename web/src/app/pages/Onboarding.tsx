// The first run: connect a source, pick its projects, turn a template into the first dashboard and
// make it the default. Every step can be skipped; finishing or skipping marks the introduction done.
import { effect, signal } from '@preact/signals';
import { useMemo, useState } from 'preact/hooks';
import { call } from '../../bridge';
import { page, state } from '../../store';
import type { ProviderInfo, StateDocument } from '../../types';
import { bindables as allBindables, bindableLabel, withSpecs } from '../dashboards/portable';
import { bindTemplate, defaultBinding, templateSlots, type Bindable, type Binding } from '../onboarding/binding';
import { TemplatePreview } from '../onboarding/TemplatePreview';
import { templatesFor, type Template } from '../onboarding/templates';
import { Button, ErrorText, Field, Select, useRequest } from '../settings/controls';
import { Catalogue } from '../sources/Catalogue';
import { ConnectFlow } from '../sources/ConnectFlow';
import { EditProjects } from '../sources/EditProjects';
import { selectedDashboard } from './Dashboards';
import '../onboarding/onboarding.css';
import '../sources/sources.css';

// Set when the introduction ends here before the native side has pushed settings that say so; a
// document that says so clears it, so a later reset of all data brings the introduction back.
const ended = signal(false);

effect(() => {
  if (state.value?.settings?.onboarded === true) ended.value = false;
});

export function showOnboarding(doc: StateDocument): boolean {
  return doc.settings?.onboarded === false && !ended.value;
}

// The native side pushes the new settings before it answers, so usually there is nothing to hold.
function endOnboarding(): void {
  if (state.value?.settings?.onboarded === false) ended.value = true;
}

type Step =
  | { kind: 'source' }
  // `known`: the sources there were before, so a new one tells that its projects are being picked.
  | { kind: 'connect'; provider: ProviderInfo; known: string[] }
  | { kind: 'projects'; sourceId: string }
  | { kind: 'template'; sourceId: string }
  | { kind: 'bind'; sourceId: string; template: Template };

const STEPS = ['Connect a source', 'Pick projects', 'Choose a layout'];

// The native side pushes the new source before it offers the source's projects.
function stepIndex(step: Step, doc: StateDocument): number {
  if (step.kind === 'connect') return doc.sources.some((s) => !step.known.includes(s.id)) ? 1 : 0;
  return step.kind === 'source' ? 0 : step.kind === 'projects' ? 1 : 2;
}

function ofSource(doc: StateDocument, sourceId: string): (b: Bindable) => boolean {
  return (b) => doc.projects.find((p) => p.id === b.projectId)?.sourceId === sourceId;
}

// The projects a template can show, those of the chosen source first.
function bindables(doc: StateDocument, sourceId: string): Bindable[] {
  const all = allBindables(doc);
  const own = ofSource(doc, sourceId);
  return [...all.filter(own), ...all.filter((b) => !own(b))];
}

function ownProjects(doc: StateDocument, sourceId: string): Bindable[] {
  return allBindables(doc).filter(ofSource(doc, sourceId));
}

function suggestedName(t: Template, binding: Binding, projects: readonly Bindable[]): string {
  const bound = [...new Set(Object.values(binding).filter((v): v is string => v !== null))];
  const only = bound.length === 1 ? projects.find((p) => p.projectId === bound[0]) : undefined;
  return only ? `${only.name}` : t.name;
}

function SourceStep(props: { doc: StateDocument; onConnect: (p: ProviderInfo) => void; onUse: (sourceId: string) => void }) {
  const { doc } = props;
  return (
    <>
      <p class="onboarding__lead">Your figures, calm and current, right on your desktop. Start by connecting the first place they come from.</p>
      {doc.sources.length > 0 && (
        <div class="onboarding__block">
          <h2 class="onboarding__subtitle">Continue with a connected source</h2>
          <ul class="onboarding__sources">
            {doc.sources.map((s) => {
              const name = doc.providers.find((p) => p?.id === s.provider)?.name ?? s.provider;
              const count = doc.projects.filter((p) => p.sourceId === s.id).length;
              return (
                <li key={s.id}>
                  <button type="button" class="onboarding__source" onClick={() => props.onUse(s.id)}>
                    <span class="onboarding__source-name">{name}</span>
                    <span class="muted">
                      {s.account}
                      {s.account ? ' \u00b7 ' : ''}
                      {count === 1 ? '1 project' : `${count} projects`}
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      <div class="onboarding__block">
        <h2 class="onboarding__subtitle">{doc.sources.length > 0 ? 'Or connect another source' : 'Connect a source'}</h2>
        <Catalogue doc={doc} onConnect={props.onConnect} />
      </div>
    </>
  );
}

function TemplateStep(props: { doc: StateDocument; sourceId: string; onPick: (t: Template) => void; onProjects: () => void }) {
  const { doc, sourceId } = props;
  const own = ownProjects(doc, sourceId);
  const all = bindables(doc, sourceId);
  const choices = useMemo(() => {
    const templates = templatesFor(
      own.map((p) => p.provider.id),
      Array.isArray(doc.userTemplates) ? doc.userTemplates : [],
    );
    return templates
      .map((t) => ({ t, preview: bindTemplate(t, defaultBinding(templateSlots(t), all), all, { name: t.name, id: 'preview' }).dashboard }))
      .filter(({ preview }) => preview.widgets.some((w) => Array.isArray(w.queries) && w.queries.length > 0));
  }, [doc, sourceId]);

  if (own.length === 0) {
    return (
      <div class="onboarding__block">
        <p class="onboarding__lead" role="status">
          Waiting for the projects of this source{'\u2026'}
        </p>
        <div class="ui-row">
          <Button onClick={props.onProjects}>Choose projects</Button>
        </div>
      </div>
    );
  }
  return (
    <>
      <p class="onboarding__lead">Pick a layout for your first dashboard. You can change every widget later.</p>
      <ul class="onboarding__templates">
        {choices.map(({ t, preview }) => (
          <li key={t.id}>
            <button type="button" class="template" data-template={t.id} onClick={() => props.onPick(t)}>
              <TemplatePreview dashboard={preview} doc={doc} />
              <span class="template__name">
                {t.name}
                {!t.builtIn && <span class="ui-tag">Yours</span>}
              </span>
              {t.description && <span class="template__text">{t.description}</span>}
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

function BindStep(props: { doc: StateDocument; sourceId: string; template: Template; onBack: () => void; onDone: (id: string) => void }) {
  const { doc, template } = props;
  const projects = bindables(doc, props.sourceId);
  const slots = templateSlots(template);
  const [binding, setBinding] = useState<Binding>(() => defaultBinding(slots, projects));
  const [name, setName] = useState(() => suggestedName(template, binding, projects));
  const [savedId, setSavedId] = useState<string | null>(null);
  const create = useRequest();
  const result = useMemo(
    () => bindTemplate(template, binding, projects, { name, id: savedId ?? 'preview' }),
    [template, binding, name, doc],
  );
  const choices = [{ value: '', label: 'None' }, ...projects.map((p) => ({ value: p.projectId, label: bindableLabel(doc, p) }))];

  const submit = async (e: Event) => {
    e.preventDefault();
    let id = savedId;
    if (!id) {
      // Each widget keeps what it shows as specs too, so an export of it can be bound again.
      const dashboard = withSpecs(bindTemplate(template, binding, projects, { name }).dashboard);
      const saved = await create.run(() => call('saveDashboard', dashboard));
      if (saved === undefined) return;
      id = dashboard.id;
      setSavedId(id);
    }
    const dashboardId = id;
    const done = await create.run(() => call('setSettings', { onboarded: true, defaultDashboard: dashboardId }));
    if (done !== undefined) props.onDone(dashboardId);
  };

  return (
    <form class="onboarding__bind" onSubmit={submit}>
      <div class="onboarding__bind-fields">
        <Field label="Dashboard name">
          {({ id }) => (
            <input
              id={id}
              class="ui-input"
              value={name}
              maxLength={80}
              disabled={create.busy || savedId !== null}
              onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
            />
          )}
        </Field>
        {slots.map((slot, i) => (
          <Field key={slot} label={slots.length === 1 ? 'Project' : `Project ${i + 1}`}>
            {({ id }) => (
              <Select
                id={id}
                value={binding[slot] ?? ''}
                choices={choices}
                disabled={create.busy || savedId !== null}
                onChange={(v) => setBinding((b) => ({ ...b, [slot]: v || null }))}
              />
            )}
          </Field>
        ))}
      </div>
      <TemplatePreview dashboard={result.dashboard} doc={doc} />
      {result.dashboard.widgets.length === 0 && <ErrorText error="Nothing of this layout fits these projects. Choose other projects or another layout." />}
      <ErrorText error={create.error} />
      <div class="ui-row ui-row--end">
        <Button onClick={props.onBack} disabled={create.busy || savedId !== null}>
          Back
        </Button>
        <Button type="submit" kind="primary" busy={create.busy} disabled={result.dashboard.widgets.length === 0}>
          {savedId ? 'Finish' : 'Create the dashboard'}
        </Button>
      </div>
    </form>
  );
}

export function Onboarding() {
  const doc = state.value;
  const [step, setStep] = useState<Step>({ kind: 'source' });
  const skip = useRequest();
  if (!doc) return null;

  const skipAll = async () => {
    const done = await skip.run(() => call('setSettings', { onboarded: true }));
    if (done !== undefined) endOnboarding();
  };
  const current = stepIndex(step, doc);

  let body;
  let title = 'Welcome to Morvilane';
  switch (step.kind) {
    case 'source':
      body = (
        <SourceStep
          doc={doc}
          onConnect={(provider) => setStep({ kind: 'connect', provider, known: doc.sources.map((s) => s.id) })}
          onUse={(sourceId) =>
            setStep(doc.projects.some((p) => p.sourceId === sourceId) ? { kind: 'template', sourceId } : { kind: 'projects', sourceId })
          }
        />
      );
      break;
    case 'connect':
      title = `Connect ${step.provider.name}`;
      body = (
        <ConnectFlow
          provider={step.provider}
          onConnected={(sourceId) => setStep({ kind: 'template', sourceId })}
          onCancel={() => setStep({ kind: 'source' })}
        />
      );
      break;
    case 'projects':
      title = 'Pick the projects to track';
      body = <EditProjects sourceId={step.sourceId} onDone={() => setStep({ kind: 'template', sourceId: step.sourceId })} />;
      break;
    case 'template':
      title = 'Choose a layout';
      body = (
        <TemplateStep
          doc={doc}
          sourceId={step.sourceId}
          onPick={(template) => setStep({ kind: 'bind', sourceId: step.sourceId, template })}
          onProjects={() => setStep({ kind: 'projects', sourceId: step.sourceId })}
        />
      );
      break;
    case 'bind':
      title = `Set up ${step.template.name}`;
      body = (
        <BindStep
          doc={doc}
          sourceId={step.sourceId}
          template={step.template}
          onBack={() => setStep({ kind: 'template', sourceId: step.sourceId })}
          onDone={(id) => {
            selectedDashboard.value = id;
            page.value = 'dashboard';
            endOnboarding();
          }}
        />
      );
      break;
  }

  return (
    <div class="onboarding">
      <header class="onboarding__head">
        <ol class="onboarding__steps" aria-label="Steps">
          {STEPS.map((s, i) => (
            <li key={s} class={i === current ? 'onboarding__step--on' : i < current ? 'onboarding__step--done' : ''} aria-current={i === current ? 'step' : undefined}>
              <span class="onboarding__step-number">{i + 1}</span>
              {s}
            </li>
          ))}
        </ol>
        <Button kind="quiet" busy={skip.busy} onClick={() => void skipAll()}>
          Skip for now
        </Button>
      </header>
      <ErrorText error={skip.error} />
      <h1 class="onboarding__title">{title}</h1>
      <div class="onboarding__body">{body}</div>
    </div>
  );
}
