// One widget as a card: its title line, its body by type, and quiet lines under it: what its
// connector says of the figures (a shorter range than asked, a partial count), and whether they are
// kept from an earlier refresh that failed.
import type { FunctionComponent, JSX } from 'preact';
import { dimensionName, metricName, projectById } from '../catalog';
import type { PixelRect } from '../grid';
import { noteLine } from '../notes';
import { widgetQueries } from '../query';
import { titleRange } from '../stateFigures';
import { projectColor } from '../theme';
import { breakdownTitle } from '../titles';
import type { StateDocument, Widget, WidgetType } from '../types';
import { Art } from './Art';
import { Clock } from './Clock';
import { Favicon } from './Favicon';
import { Goal } from './Goal';
import { List } from './List';
import { Live } from './Live';
import { Note } from './Note';
import { Stat } from './Stat';
import { Table } from './Table';
import { Tokens } from './Tokens';
import { Trend } from './Trend';
import { Message, hasFigures, shortText, useResult, type WidgetProps } from './common';

export const WIDGET_BODIES: Record<WidgetType, FunctionComponent<WidgetProps>> = {
  stat: Stat,
  trend: Trend,
  live: Live,
  list: List,
  table: Table,
  tokens: Tokens,
  goal: Goal,
  clock: Clock,
  note: Note,
  art: Art,
};

const FRAMELESS: ReadonlySet<WidgetType> = new Set(['clock', 'note', 'art']);

// Notes of results whose figures are drawn; a result without figures shows its note as its body.
function NoteLine({ widget, doc }: { widget: Widget; doc: StateDocument }) {
  const figures = widgetQueries(widget).map((q) => {
    const r = useResult(q);
    return { metric: metricName(doc, q), note: r && hasFigures(r) && r.note ? shortText(r.note) : undefined };
  });
  const text = noteLine(figures);
  if (!text) return null;
  return (
    <div class="card__note" title={text}>
      {text}
    </div>
  );
}

function StaleLine({ widget }: { widget: Widget }) {
  const queries = widgetQueries(widget);
  const stale = queries.map((q) => useResult(q)).find((r) => r?.stale === true);
  if (!stale) return null;
  return (
    <div class="card__stale" title={stale.error ?? ''}>
      <span class="card__stale-mark" aria-hidden="true">
        {'\u25F7'}
      </span>
      <span class="card__stale-text">{stale.error ? `Not updated: ${shortText(stale.error, 90)}` : 'Not updated'}</span>
    </div>
  );
}

function Title({ widget, doc }: { widget: Widget; doc: StateDocument }) {
  const queries = widgetQueries(widget);
  const q = queries[0];
  const project = projectById(doc, q?.projectId ?? widget.projectId);
  const dimension = q && widget.type === 'list' ? dimensionName(doc, q) : undefined;
  const metric = q ? metricName(doc, q) : '';
  const title = widget.title || (dimension ? breakdownTitle(metric, dimension) : metric);
  if (FRAMELESS.has(widget.type) && !widget.title) return null;
  // A table across projects names each in its rows; one of a single project names it here.
  const oneProject = widget.type !== 'table' || new Set(queries.map((x) => x.projectId)).size === 1;
  const parts = [project && oneProject && project.name !== title ? project.name : '', titleRange(doc, queries)].filter(Boolean);
  const sub = parts.join(' \u00b7 ');
  return (
    <header class="card__head">
      {project && <Favicon icon={project.icon} />}
      <span class="card__title" title={title}>
        {title}
      </span>
      {sub && (
        <span class="card__sub" title={sub}>
          {sub}
        </span>
      )}
    </header>
  );
}

// A card's size, also given to the card's own rules (its padding shrinks in a small card).
export function cardSize(r: PixelRect): JSX.CSSProperties {
  return { width: `${r.width}px`, height: `${r.height}px`, '--card-w': `${r.width}px`, '--card-h': `${r.height}px` };
}

export function WidgetCard(props: { widget: Widget; doc: StateDocument; style: JSX.CSSProperties }) {
  const { widget, doc } = props;
  const Body = WIDGET_BODIES[widget.type];
  const queries = widgetQueries(widget);
  const project = projectById(doc, queries[0]?.projectId ?? widget.projectId);
  const style: JSX.CSSProperties = { ...props.style };
  if (project) style['--accent'] = projectColor(project.color);
  return (
    <section class={`card card--${widget.type}`} data-card="" data-widget={widget.type} data-card-id={widget.id} style={style}>
      <Title widget={widget} doc={doc} />
      <div class="card__main">
        <div class="card__body">
          {Body ? <Body widget={widget} queries={queries} doc={doc} /> : <Message>This widget type is not known.</Message>}
        </div>
        <NoteLine widget={widget} doc={doc} />
      </div>
      <StaleLine widget={widget} />
    </section>
  );
}
