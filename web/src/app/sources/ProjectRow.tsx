// One tracked project: its colour, icon and name, renamed and recoloured in place, and a link to
// its page at the provider.
import { useEffect, useRef, useState } from 'preact/hooks';
import { call } from '../../bridge';
import { PALETTE, projectColor } from '../../theme';
import type { Project } from '../../types';
import { Favicon } from '../../widgets/Favicon';
import { Button, ErrorText, useRequest } from '../settings/controls';

export function ProjectRow(props: { project: Project; index: number }) {
  const { project } = props;
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(project.name);
  const [palette, setPalette] = useState(false);
  const rename = useRequest();
  const recolour = useRequest();
  const open = useRequest();
  const color = projectColor(project.color, props.index);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);

  const saveName = async (e: Event) => {
    e.preventDefault();
    const next = name.trim();
    if (!next || next === project.name) {
      setEditing(false);
      return;
    }
    const done = await rename.run(() => call('updateProject', { id: project.id, name: next }));
    if (done !== undefined) setEditing(false);
  };

  const pick = async (c: string) => {
    const done = await recolour.run(() => call('updateProject', { id: project.id, color: c }));
    if (done !== undefined) setPalette(false);
  };

  return (
    <li class="project" data-project={project.id}>
      <div class="project__main">
        <button
          type="button"
          class="project__swatch"
          style={{ background: color }}
          aria-label={`Colour of ${project.name}`}
          aria-expanded={palette}
          onClick={() => setPalette((v) => !v)}
        />
        <Favicon icon={project.icon} />
        {editing ? (
          <form class="project__rename" onSubmit={saveName}>
            <input
              class="ui-input"
              value={name}
              maxLength={60}
              aria-label={`New name for ${project.name}`}
              disabled={rename.busy}
              ref={input}
              onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
              onKeyDown={(e) => {
                if (e.key === 'Escape') {
                  e.stopPropagation();
                  setName(project.name);
                  setEditing(false);
                  rename.setError(null);
                }
              }}
            />
            <Button small type="submit" kind="primary" busy={rename.busy}>
              Save
            </Button>
          </form>
        ) : (
          <span class="project__name">
            {project.name}
            {!project.enabled && <span class="ui-tag">Not tracked</span>}
          </span>
        )}
        {!editing && (
          <span class="project__actions">
            <Button
              small
              kind="quiet"
              onClick={() => {
                setName(project.name);
                setEditing(true);
              }}
            >
              Rename
            </Button>
            {project.url && (
              <Button small kind="quiet" busy={open.busy} onClick={() => void open.run(() => call('openInSource', { projectId: project.id }))} title={project.url}>
                Open {'\u2197'}
              </Button>
            )}
          </span>
        )}
      </div>
      {palette && (
        <div class="project__palette" role="group" aria-label={`Colours for ${project.name}`}>
          {PALETTE.map((c) => {
            const on = c.toLowerCase() === color.toLowerCase();
            return (
              <button
                key={c}
                type="button"
                class={`project__colour${on ? ' project__colour--on' : ''}`}
                style={{ background: c }}
                aria-label={c}
                aria-pressed={on}
                disabled={recolour.busy}
                onClick={() => void pick(c)}
              />
            );
          })}
        </div>
      )}
      <ErrorText error={rename.error ?? recolour.error ?? open.error} />
    </li>
  );
}
