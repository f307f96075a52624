// Rows with several columns: one breakdown across metrics, or several projects across metrics.
import { useRef } from 'preact/hooks';
import { dimensionName, metricName, projectById } from '../catalog';
import { columnForm, type Form } from '../format';
import { queryKey } from '../query';
import { resultSignal } from '../store';
import { buildTable } from '../table';
import type { MetricUnit, Query } from '../types';
import { Favicon } from './Favicon';
import { rowsFor } from './List';
import { Figure, Message, useMasked, type WidgetProps } from './common';
import { useFitBox } from './fitBox';

function Cell(props: { q: Query; value: number | undefined; unit: MetricUnit; currency: string | undefined; form: Form }) {
  const masked = useMasked(props.q);
  return <Figure class="table__value" value={props.value} unit={props.unit} currency={props.currency} masked={masked} form={props.form} />;
}

export function Table({ widget, queries, doc }: WidgetProps) {
  const ref = useRef<HTMLTableElement>(null);
  useFitBox(ref);
  if (queries.length === 0) return <Message>Choose the metrics of this table.</Message>;
  // Reading the results while drawing ties the table to exactly these results.
  const model = buildTable(queries, (q) => resultSignal(queryKey(q)).value);
  const rows = model.rows.slice(0, Math.max(1, rowsFor(widget.h, widget.limit) - 1));
  if (rows.length === 0) return <Message>Waiting for the first figures{'\u2026'}</Message>;
  const first = queries[0]!;
  // Each column writes its figures one way.
  const forms = model.columns.map((_, i) => {
    const cells = rows.map((row) => row.cells[i]).filter((c) => c != null);
    return columnForm(cells.map((c) => c.value), cells[0]?.unit ?? 'count');
  });
  return (
    <table ref={ref} class="table" style={{ '--rows': String(rows.length + 1) }}>
      <thead>
        <tr>
          <th class="table__label">{model.byProject ? 'Project' : (dimensionName(doc, first) ?? '')}</th>
          {model.columns.map((c) => (
            <th key={queryKey(c.query)}>{metricName(doc, c.query)}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => {
          const project = row.projectId ? projectById(doc, row.projectId) : undefined;
          return (
            <tr key={row.label}>
              <td class="table__label">
                <div class="table__name">
                  {project && <Favicon icon={project.icon} />}
                  <span>{project ? project.name : row.label}</span>
                </div>
              </td>
              {row.cells.map((c, i) => (
                <td key={i}>
                  {c ? <Cell q={c.query} value={c.value} unit={c.unit} currency={c.currency} form={forms[i] ?? {}} /> : <span class="muted">{'\u2014'}</span>}
                </td>
              ))}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
