// Changing which projects of a connected source are tracked: the source is asked for its projects
// again, and the picker starts from the ones tracked now.
import { useEffect, useState } from 'preact/hooks';
import { call } from '../../bridge';
import { state } from '../../store';
import type { RemoteProject } from '../../types';
import { Button, ErrorText, useRequest } from '../settings/controls';
import { pickerRows, readRemoteProjects } from './connection';
import { ProjectPicker } from './ProjectPicker';

// The detail of a tracked project a list cut short did not show.
const NOT_SHOWN = 'Tracked; not among the projects shown';

export function EditProjects(props: { sourceId: string; onDone: () => void }) {
  const list = useRequest();
  const [projects, setProjects] = useState<RemoteProject[] | null>(null);
  const [listNote, setListNote] = useState('');

  const load = async () => {
    const answer = await list.run(() => call('listProjects', { sourceId: props.sourceId }));
    if (answer === undefined) return;
    if (!Array.isArray(answer?.projects)) {
      list.setError('The projects of this source could not be read.');
      return;
    }
    setListNote(typeof answer.listNote === 'string' ? answer.listNote : '');
    setProjects(readRemoteProjects(answer.projects));
  };

  useEffect(() => {
    void load();
  }, [props.sourceId]);

  if (projects === null) {
    return (
      <div class="connect">
        {list.busy && (
          <p class="connect__waiting" role="status">
            Asking the source for its projects{'\u2026'}
          </p>
        )}
        <ErrorText error={list.error} />
        <div class="ui-row ui-row--end">
          <Button onClick={props.onDone}>Cancel</Button>
          {list.error && (
            <Button kind="primary" onClick={() => void load()}>
              Try again
            </Button>
          )}
        </div>
      </div>
    );
  }

  const tracked = (state.value?.projects ?? []).filter((p) => p.sourceId === props.sourceId);
  const unlisted = tracked.filter((p) => !projects.some((r) => r.externalId === p.externalId));
  // A list cut short may leave out a project the source still has: it stays offered, and tracked,
  // as the user left it. A whole list that leaves one out says that saving drops it.
  const offered: RemoteProject[] = listNote
    ? [...projects, ...unlisted.map((p) => ({ externalId: p.externalId, name: p.name, detail: NOT_SHOWN, meta: {} }))]
    : projects;
  const gone = listNote ? [] : unlisted.map((p) => p.name);
  const note =
    gone.length === 0
      ? ''
      : `The source no longer offers ${gone.join(', ')}. Saving stops tracking ${gone.length === 1 ? 'it' : 'them'}.`;
  return (
    <ProjectPicker
      sourceId={props.sourceId}
      rows={pickerRows(offered, tracked, false)}
      note={note}
      listNote={listNote}
      requireOne={false}
      onSaved={props.onDone}
      cancelLabel="Cancel"
      onCancel={props.onDone}
    />
  );
}
