// The projects of a source to choose from, each with the name it should carry here. Saving sends
// "setProjects"; the picker stays open with the error when that fails.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import { Button, ErrorText, Hint, useRequest } from '../settings/controls';
import { setProjectsArgs, type PickRow } from './connection';

const FILTER_FROM = 9;

export function ProjectPicker(props: {
  sourceId: string;
  rows: PickRow[];
  note?: string;
  // Says the list is not all the source has.
  listNote?: string;
  // A new connection needs at least one project; an existing source may keep none.
  requireOne: boolean;
  onSaved: () => void;
  // The text and action of the way out without saving.
  cancelLabel: string;
  onCancel: () => void;
  cancelBusy?: boolean;
  cancelError?: string | null;
}) {
  const [rows, setRows] = useState<PickRow[]>(props.rows);
  const [filter, setFilter] = useState('');
  const save = useRequest();
  const count = rows.filter((r) => r.selected).length;
  const needle = filter.trim().toLowerCase();
  const shown = rows
    .map((row, index) => ({ row, index }))
    .filter(({ row }) => !needle || `${row.project.name} ${row.project.detail} ${row.name}`.toLowerCase().includes(needle));

  const update = (index: number, change: Partial<PickRow>) =>
    setRows((list) => list.map((r, i) => (i === index ? { ...r, ...change } : r)));
  const selectAll = (on: boolean) =>
    setRows((list) => list.map((r) => (shown.some((s) => s.row === r) ? { ...r, selected: on } : r)));

  const submit = async (e: Event) => {
    e.preventDefault();
    const args = setProjectsArgs(props.sourceId, rows);
    const done = await save.run(() => call('setProjects', args));
    if (done !== undefined) props.onSaved();
  };

  const busy = save.busy || props.cancelBusy === true;
  const saveLabel = count === 0 ? 'Track no projects' : count === 1 ? 'Track 1 project' : `Track ${count} projects`;

  return (
    <form class="picker" onSubmit={submit} aria-label="Projects to track">
      {props.note && <p class="picker__note">{props.note}</p>}
      {props.listNote && <p class="picker__note">{props.listNote}</p>}
      {rows.length === 0 ? (
        <p class="picker__empty">No projects were found for this account.</p>
      ) : (
        <>
          <div class="ui-row">
            {rows.length >= FILTER_FROM && (
              <input
                class="ui-input picker__filter"
                type="search"
                placeholder="Find a project"
                aria-label="Find a project"
                value={filter}
                onInput={(e) => setFilter((e.currentTarget as HTMLInputElement).value)}
              />
            )}
            <Button small kind="quiet" onClick={() => selectAll(true)} disabled={busy}>
              Select all
            </Button>
            <Button small kind="quiet" onClick={() => selectAll(false)} disabled={busy}>
              Select none
            </Button>
          </div>
          <ul class="picker__list">
            {shown.map(({ row, index }) => (
              <li key={row.project.externalId} class={`picker__row${row.selected ? ' picker__row--on' : ''}`}>
                <input
                  type="checkbox"
                  class="picker__check"
                  checked={row.selected}
                  disabled={busy}
                  aria-label={`Track ${row.project.name}`}
                  onChange={(e) => update(index, { selected: (e.currentTarget as HTMLInputElement).checked })}
                />
                <div class="picker__text">
                  <input
                    class="ui-input picker__name"
                    value={row.name}
                    maxLength={60}
                    disabled={busy || !row.selected}
                    aria-label={`Name for ${row.project.name}`}
                    placeholder={row.project.name}
                    onInput={(e) => update(index, { name: (e.currentTarget as HTMLInputElement).value })}
                  />
                  {row.project.detail && <span class="picker__detail">{row.project.detail}</span>}
                </div>
              </li>
            ))}
            {shown.length === 0 && <li class="picker__empty">No project matches.</li>}
          </ul>
          <Hint>Rename a project here to give it a shorter name on your dashboards.</Hint>
        </>
      )}
      <ErrorText error={save.error ?? props.cancelError} />
      <div class="ui-row ui-row--end">
        <Button onClick={props.onCancel} busy={props.cancelBusy} disabled={save.busy}>
          {props.cancelLabel}
        </Button>
        {(rows.length > 0 || !props.requireOne) && (
          <Button type="submit" kind="primary" busy={save.busy} disabled={busy || (props.requireOne && count === 0)}>
            {rows.length === 0 ? 'Keep the source' : saveLabel}
          </Button>
        )}
      </div>
    </form>
  );
}
