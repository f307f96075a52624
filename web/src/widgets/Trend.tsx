// A metric's daily series, with the range's figure above it when the connector gives one.
import { projectById } from '../catalog';
import { emptyChartText } from '../emptyChart';
import { look } from '../store';
import { projectColor } from '../theme';
import { Chart } from './Chart';
import { Blocked, ChangeChip, Figure, blocker, useFormat, useMasked, useResult, type WidgetProps } from './common';

export function Trend({ queries, doc }: WidgetProps) {
  const q = queries[0];
  const r = useResult(q);
  const masked = useMasked(q);
  const ctx = useFormat();
  const blocked = blocker(doc, q, r);
  if (blocked || !q || !r) return <Blocked text={blocked ?? ''} result={r} />;
  const points = r.series ?? [];
  const color = projectColor(projectById(doc, q.projectId)?.color);
  return (
    <div class="trend">
      {r.value !== undefined && (
        <div class="trend__head">
          <Figure class="figure--lg" value={r.value} unit={r.unit} currency={r.currency} masked={masked} />
          <ChangeChip result={r} query={q} doc={doc} masked={masked} />
        </div>
      )}
      {points.length > 1 ? (
        <Chart points={points} unit={r.unit} currency={r.currency} color={color} masked={masked} ctx={ctx} look={look.value} />
      ) : (
        <div class="chart chart--empty muted">{emptyChartText(r)}</div>
      )}
    </div>
  );
}
