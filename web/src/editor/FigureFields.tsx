// What a data widget shows: its project (or, for a table, its projects), metric, kind, range and
// breakdown, each offered only as far as the project answers it.
import { projectById, projectChoiceLabel } from '../catalog';
import { providerFor } from '../projectFigures';
import { RANGES, isRange, rangeLabel } from '../query';
import { rangeChoices } from '../stateFigures';
import type { MetricDef, Project, ProviderInfo, QueryKind, StateDocument, WidgetType } from '../types';
import {
  bindWidget,
  comparesProjects,
  dimensionChoices,
  fitFigure,
  kindChoices,
  MAX_FIGURES,
  MAX_TABLE_PROJECTS,
  metricChoices,
  widgetFigures,
  widgetProjects,
  type EditedWidget,
  type Figure,
} from './binding';
import { updateWidget } from './draft';
import { kindLabel } from './kindLabel';
import { DEFAULT_RANGE, fitFigures, projectChoices, startFigures } from './widgets';

function ProjectSelect(props: { doc: StateDocument; choices: Project[]; value: string | undefined; onChange: (id: string) => void }) {
  const { doc, choices, value } = props;
  const missing = value !== undefined && !choices.some((p) => p.id === value);
  return (
    <label class="ui-field">
      <span class="ui-field__label">Project</span>
      <select value={value ?? ''} onChange={(e) => props.onChange(e.currentTarget.value)}>
        {value === undefined && <option value="">Choose a project</option>}
        {missing && <option value={value}>{projectById(doc, value)?.name ?? 'A project no longer connected'}</option>}
        {choices.map((p) => (
          <option key={p.id} value={p.id}>
            {projectChoiceLabel(doc, p)}
          </option>
        ))}
      </select>
    </label>
  );
}

function RangeSelect(props: { value: string; onChange: (range: string) => void }) {
  return (
    <label class="ui-field">
      <span class="ui-field__label">Range</span>
      <select value={props.value} onChange={(e) => props.onChange(e.currentTarget.value)}>
        {!isRange(props.value) && <option value={props.value}>{rangeLabel(props.value)}</option>}
        {RANGES.map((r) => (
          <option key={r} value={r}>
            {rangeLabel(r)}
          </option>
        ))}
      </select>
    </label>
  );
}

// One figure: metric, kind, breakdown and range.
function OneFigure(props: { provider: ProviderInfo; type: WidgetType; figure: Figure | undefined; onChange: (f: Figure) => void }) {
  const { provider, type, figure } = props;
  const metrics = metricChoices(provider, type);
  if (metrics.length === 0) return <p class="muted">{provider.name} has nothing this widget can show.</p>;
  const kinds = figure ? kindChoices(provider, type, figure.metric) : [];
  const pickMetric = (metric: string) => {
    const offered = kindChoices(provider, type, metric);
    const kind = figure && offered.includes(figure.kind) ? figure.kind : offered[0];
    if (!kind) return;
    const next = fitFigure({ metric, kind, range: figure?.range ?? DEFAULT_RANGE[type], ...(figure?.dimension ? { dimension: figure.dimension } : {}) }, provider, type, DEFAULT_RANGE[type]);
    if (next) props.onChange(next);
  };
  return (
    <>
      <label class="ui-field">
        <span class="ui-field__label">Metric</span>
        <select value={figure?.metric ?? ''} onChange={(e) => pickMetric(e.currentTarget.value)}>
          {!figure && <option value="">Choose a metric</option>}
          {figure && !metrics.some((m) => m.id === figure.metric) && <option value={figure.metric}>{figure.metric}</option>}
          {metrics.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
      </label>
      {figure && kinds.length > 1 && (
        <label class="ui-field">
          <span class="ui-field__label">Show</span>
          <select
            value={figure.kind}
            onChange={(e) => {
              const next = fitFigure({ ...figure, kind: e.currentTarget.value as QueryKind }, provider, type, DEFAULT_RANGE[type]);
              if (next) props.onChange(next);
            }}
          >
            {kinds.map((k) => (
              <option key={k} value={k}>
                {kindLabel(k, metrics.find((m) => m.id === figure.metric), provider.id)}
              </option>
            ))}
          </select>
        </label>
      )}
      {figure?.kind === 'list' && (
        <label class="ui-field">
          <span class="ui-field__label">Broken down by</span>
          <select value={figure.dimension ?? ''} onChange={(e) => props.onChange({ ...figure, dimension: e.currentTarget.value })}>
            {dimensionChoices(provider, figure.metric).map((d) => (
              <option key={d.id} value={d.id}>
                {d.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {figure && figure.kind !== 'realtime' && figure.kind !== 'limit' && rangeChoices(provider.id, figure.metric).length > 0 && (
        <RangeSelect value={figure.range} onChange={(range) => props.onChange({ ...figure, range })} />
      )}
    </>
  );
}

// Several figures as check boxes; the range is shared by all of them.
function ManyFigures(props: {
  provider: ProviderInfo;
  metrics: MetricDef[];
  figures: Figure[];
  max: number;
  make: (m: MetricDef) => Figure | null;
  onChange: (f: Figure[]) => void;
}) {
  const { metrics, figures, max } = props;
  const range = figures.find((f) => f.kind !== 'limit')?.range ?? '7d';
  const hasRange = metrics.some((m) => figures.some((f) => f.metric === m.id && f.kind !== 'limit' && rangeChoices(props.provider.id, m.id).length > 0));
  const toggle = (m: MetricDef, on: boolean) => {
    if (!on) return props.onChange(figures.filter((f) => f.metric !== m.id));
    const f = props.make(m);
    if (f) props.onChange([...figures, f.kind === 'limit' ? f : { ...f, range }]);
  };
  return (
    <>
      <fieldset class="ui-field checks">
        <legend class="ui-field__label">Figures</legend>
        {metrics.map((m) => {
          const on = figures.some((f) => f.metric === m.id);
          return (
            <label class="check" key={m.id}>
              <input type="checkbox" checked={on} disabled={!on && figures.length >= max} onChange={(e) => toggle(m, e.currentTarget.checked)} />
              {m.name}
            </label>
          );
        })}
      </fieldset>
      {hasRange && <RangeSelect value={range} onChange={(r) => props.onChange(figures.map((f) => (f.kind === 'limit' ? f : { ...f, range: r })))} />}
    </>
  );
}

export function FigureFields({ widget, doc }: { widget: EditedWidget; doc: StateDocument }) {
  const { type } = widget;
  const id = widget.id ?? '';
  const projects = widgetProjects(widget);
  const figures = widgetFigures(widget);
  const compare = comparesProjects(widget);
  const provider = providerFor(doc, projectById(doc, projects[0]));
  const choices = projectChoices(doc, type);
  const bind = (p: string[], f: Figure[], c = compare, key: string | null = null) => updateWidget(id, (w) => bindWidget(w, p, f, c), key);

  if (choices.length === 0 && projects.length === 0) {
    return <p class="muted">Connect a source on the Sources page to show its figures here.</p>;
  }

  const pickProject = (projectId: string) => {
    const next = providerFor(doc, projectById(doc, projectId));
    const kept = fitFigures(figures, next, type);
    bind([projectId], kept.length > 0 ? kept : fitFigures(startFigures(type), next, type), false);
  };

  if (type === 'table') {
    // The projects whose provider breaks a figure down: those a top list could show.
    const breakdownChoices = projectChoices(doc, 'list');
    const setMode = (toCompare: boolean) => {
      if (toCompare === compare) return;
      const kind: QueryKind = toCompare ? 'total' : 'list';
      const range = figures[0]?.range ?? DEFAULT_RANGE.table;
      const first = projects[0];
      // A breakdown moves to a project that has one when the first compared project has none.
      const target = toCompare || breakdownChoices.some((p) => p.id === first) ? first : (breakdownChoices[0]?.id ?? first);
      const targets = target === undefined ? [] : [target];
      const next = providerFor(doc, projectById(doc, target));
      bind(targets, fitFigures([{ metric: '', kind, range }, { metric: '', kind, range }], next, type), toCompare);
    };
    const dimension = figures.find((f) => f.kind === 'list')?.dimension;
    const listMetrics = metricChoices(provider, type, 'list').filter((m) => !dimension || dimensionChoices(provider, m.id).some((d) => d.id === dimension));
    const dimensions = provider ? provider.dimensions.filter((d) => metricChoices(provider, type, 'list').some((m) => d.metrics.includes(m.id))) : [];
    // The figures that break down the same way stay; when none does, the first that can takes over.
    const changeDimension = (dim: string) => {
      const offers = (metric: string) => dimensionChoices(provider, metric).some((d) => d.id === dim);
      const range = figures[0]?.range ?? DEFAULT_RANGE.table;
      const kept = figures.filter((f) => offers(f.metric)).map((f) => ({ ...f, dimension: dim }));
      const first = metricChoices(provider, type, 'list').find((m) => offers(m.id));
      bind(projects, kept.length > 0 ? kept : first ? [{ metric: first.id, kind: 'list', range, dimension: dim }] : []);
    };
    return (
      <>
        <fieldset class="ui-field checks">
          <legend class="ui-field__label">Rows</legend>
          <label class="check">
            <input type="radio" name={`mode-${id}`} checked={compare} onChange={() => setMode(true)} />
            One row per project
          </label>
          {(breakdownChoices.length > 0 || !compare) && (
            <label class="check">
              <input type="radio" name={`mode-${id}`} checked={!compare} onChange={() => setMode(false)} />
              A breakdown of one project
            </label>
          )}
        </fieldset>
        {compare ? (
          <fieldset class="ui-field checks">
            <legend class="ui-field__label">Projects</legend>
            {choices
              .filter((p) => metricChoices(providerFor(doc, p), type, 'total').length > 0)
              .map((p) => {
                const on = projects.includes(p.id);
                return (
                  <label class="check" key={p.id}>
                    <input
                      type="checkbox"
                      checked={on}
                      disabled={!on && projects.length >= MAX_TABLE_PROJECTS}
                      onChange={(e) => {
                        const next = e.currentTarget.checked ? [...projects, p.id] : projects.filter((x) => x !== p.id);
                        const first = providerFor(doc, projectById(doc, next[0]));
                        bind(next, first === provider ? figures : fitFigures(figures, first, type), true);
                      }}
                    />
                    {projectChoiceLabel(doc, p)}
                  </label>
                );
              })}
          </fieldset>
        ) : (
          <ProjectSelect doc={doc} choices={breakdownChoices} value={projects[0]} onChange={pickProject} />
        )}
        {provider && !compare && dimensions.length > 0 && (
          <label class="ui-field">
            <span class="ui-field__label">Broken down by</span>
            <select value={dimension ?? ''} onChange={(e) => changeDimension(e.currentTarget.value)}>
              {dimensions.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.name}
                </option>
              ))}
            </select>
          </label>
        )}
        {provider && (
          <ManyFigures
            provider={provider}
            metrics={compare ? metricChoices(provider, type, 'total') : listMetrics}
            figures={figures}
            max={MAX_FIGURES.table}
            make={(m) => (compare ? { metric: m.id, kind: 'total', range: '30d' } : fitFigure({ metric: m.id, kind: 'list', range: '30d', ...(dimension ? { dimension } : {}) }, provider, type, '30d'))}
            onChange={(f) => bind(projects, f)}
          />
        )}
      </>
    );
  }

  return (
    <>
      <ProjectSelect doc={doc} choices={choices} value={projects[0]} onChange={pickProject} />
      {provider && type === 'tokens' && (
        <ManyFigures
          provider={provider}
          metrics={metricChoices(provider, type)}
          figures={figures}
          max={MAX_FIGURES.tokens}
          make={(m) => {
            const kind = kindChoices(provider, type, m.id)[0];
            return kind ? { metric: m.id, kind, range: kind === 'limit' ? 'today' : DEFAULT_RANGE.tokens } : null;
          }}
          onChange={(f) => bind(projects, f)}
        />
      )}
      {provider && type !== 'tokens' && (
        <OneFigure provider={provider} type={type} figure={figures[0]} onChange={(f) => bind(projects, [f])} />
      )}
    </>
  );
}
