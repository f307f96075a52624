// The rows and columns of a table widget. Lists of one breakdown side by side (one column per
// query, rows joined by label), or figures of several projects (one row per project, one column
// per metric).
import type { MetricUnit, Query, QueryResult } from './types';

export interface TableCell {
  value: number | undefined;
  unit: MetricUnit;
  currency: string | undefined;
  query: Query;
}

export interface TableColumn {
  query: Query;
}

export interface TableRow {
  label: string;
  projectId?: string;
  cells: (TableCell | null)[];
}

export interface TableModel {
  byProject: boolean;
  columns: TableColumn[];
  rows: TableRow[];
}

type ResultOf = (q: Query) => QueryResult | undefined;

function cell(q: Query, r: QueryResult | undefined, value: number | undefined): TableCell | null {
  if (!r) return null;
  return { value, unit: r.unit, currency: r.currency, query: q };
}

function listTable(queries: Query[], resultOf: ResultOf): TableModel {
  const results = queries.map(resultOf);
  const labels: string[] = [];
  const seen = new Set<string>();
  for (const r of results) {
    for (const row of r?.rows ?? []) {
      if (seen.has(row.label)) continue;
      seen.add(row.label);
      labels.push(row.label);
    }
  }
  return {
    byProject: false,
    columns: queries.map((query) => ({ query })),
    rows: labels.map((label) => ({
      label,
      cells: queries.map((q, i) => {
        const r = results[i];
        return cell(q, r, r?.rows?.find((row) => row.label === label)?.value);
      }),
    })),
  };
}

function columnId(q: Query): string {
  return `${q.metric}|${q.kind}|${q.range}|${q.dimension ?? ''}`;
}

function projectTable(queries: Query[], resultOf: ResultOf): TableModel {
  const columns: TableColumn[] = [];
  const columnIds: string[] = [];
  const projectIds: string[] = [];
  for (const q of queries) {
    const id = columnId(q);
    if (!columnIds.includes(id)) {
      columnIds.push(id);
      columns.push({ query: q });
    }
    if (!projectIds.includes(q.projectId)) projectIds.push(q.projectId);
  }
  return {
    byProject: true,
    columns,
    rows: projectIds.map((projectId) => ({
      label: projectId,
      projectId,
      cells: columnIds.map((id) => {
        const q = queries.find((x) => x.projectId === projectId && columnId(x) === id);
        if (!q) return null;
        const r = resultOf(q);
        return cell(q, r, r?.value);
      }),
    })),
  };
}

export function buildTable(queries: Query[], resultOf: ResultOf): TableModel {
  if (queries.length > 0 && queries.every((q) => q.kind === 'list')) return listTable(queries, resultOf);
  return projectTable(queries, resultOf);
}
