// AI usage: token and cost figures, and limit windows as bars with the time left to their reset.
import { useRef } from 'preact/hooks';
import { metricName, projectById } from '../catalog';
import { headline } from '../figures';
import { formatCountdown, formatPercent, formatCompact, isFiniteNumber } from '../format';
import { MASK } from '../privacy';
import { useMinuteClock } from '../tick';
import type { LimitWindow, Query } from '../types';
import { Blocked, DayLabel, Figure, Message, blocker, useFormat, useMasked, useResult, type WidgetProps } from './common';
import { useWholeOrHidden } from './wholeOrHidden';

function FigureCell({ q, doc }: { q: Query; doc: WidgetProps['doc'] }) {
  const r = useResult(q);
  const masked = useMasked(q);
  const blocked = blocker(doc, q, r);
  const shown = headline(r);
  return (
    <div class="tokens__figure">
      <span class="tokens__name muted">{metricName(doc, q)}</span>
      {blocked || !r ? (
        <span class="muted">{'\u2014'}</span>
      ) : (
        <>
          <Figure class="figure--md" value={shown?.value} unit={r.unit} currency={r.currency} masked={masked} />
          {shown?.day !== undefined && <DayLabel day={shown.day} />}
        </>
      )}
    </div>
  );
}

function Reset({ at }: { at: number }) {
  const now = useMinuteClock();
  return <span class="limit__reset muted">{at > now ? `resets in ${formatCountdown(at - now)}` : 'resetting'}</span>;
}

function Limit({ w, masked }: { w: LimitWindow; masked: boolean }) {
  const ctx = useFormat();
  const used = isFiniteNumber(w.usedPercent) ? Math.min(100, Math.max(0, w.usedPercent)) : undefined;
  const level = used === undefined ? '' : used >= 90 ? ' limit--high' : used >= 70 ? ' limit--mid' : '';
  return (
    <li class={`limit${level}`}>
      <div class="limit__head">
        <span class="limit__name">{w.name}</span>
        <span class="limit__used">
          {masked ? MASK : used !== undefined ? formatPercent(used, ctx) : isFiniteNumber(w.tokens) ? formatCompact(w.tokens, ctx) : '\u2014'}
        </span>
      </div>
      <div class={`bar${masked ? ' bar--masked' : ''}`}>
        {!masked && used !== undefined && <span class="bar__fill" style={{ width: `${used}%` }} />}
      </div>
      {isFiniteNumber(w.resetsAt) && <Reset at={w.resetsAt} />}
    </li>
  );
}

function Limits({ q, doc }: { q: Query; doc: WidgetProps['doc'] }) {
  const r = useResult(q);
  const masked = useMasked(q);
  const blocked = blocker(doc, q, r);
  // Windows exist only while sessions run: none open is a fact to state, not a missing figure.
  if (r && r.status !== 'error' && (r.limits ?? []).length === 0 && projectById(doc, q.projectId)?.enabled) {
    return <Message>No limit window is open now. The next session starts one.</Message>;
  }
  if (blocked || !r) return <Blocked text={blocked ?? ''} result={r} />;
  return (
    <ul class="limits">
      {(r.limits ?? []).map((w, i) => (
        <Limit key={`${i}:${w.name}`} w={w} masked={masked} />
      ))}
    </ul>
  );
}

export function Tokens({ queries, doc }: WidgetProps) {
  const ref = useRef<HTMLDivElement>(null);
  useWholeOrHidden(ref, '.limit__head > *, .limit__reset, .tokens__figure > .day-label');
  if (queries.length === 0) return <Message>Choose an AI usage source for this widget.</Message>;
  const figures = queries.filter((q) => q.kind !== 'limit');
  const limits = queries.filter((q) => q.kind === 'limit');
  return (
    <div ref={ref} class="tokens">
      {figures.length > 0 && (
        <div class="tokens__figures">
          {figures.map((q, i) => (
            <FigureCell key={i} q={q} doc={doc} />
          ))}
        </div>
      )}
      {limits.map((q, i) => (
        <Limits key={i} q={q} doc={doc} />
      ))}
    </div>
  );
}
