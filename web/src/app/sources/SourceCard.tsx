// One connected source: how its refresh stands, its own interval, its projects, and the ways to
// refresh it, change its projects or remove it.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import { useMinuteClock } from '../../tick';
import type { Project, ProviderInfo, Source, SourceStatus } from '../../types';
import { shortText } from '../../widgets/common';
import { Button, ErrorText, Select, useRequest } from '../settings/controls';
import { asksToSignInAgain } from './connection';
import { ProjectRow } from './ProjectRow';
import { NOT_ON_A_DASHBOARD, generalIntervalLabel, intervalChoices, intervalText, statusView } from './status';

function capitalise(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function SourceCard(props: {
  source: Source;
  provider: ProviderInfo | undefined;
  status: SourceStatus | undefined;
  projects: Project[];
  generalMinutes: number;
  locale: string;
  onEditProjects: () => void;
  // Offered where the source's failure asks the user to sign in again.
  onSignInAgain?: () => void;
}) {
  const { source, provider, status } = props;
  const now = useMinuteClock();
  const refresh = useRequest();
  const interval = useRequest();
  const remove = useRequest();
  const view = statusView(status, now, props.locale);
  const name = provider?.name ?? source.provider;
  const own = typeof source.refreshMinutes === 'number' && source.refreshMinutes > 0 ? source.refreshMinutes : null;
  const minInterval = provider?.limits?.minIntervalMinutes ?? 1;
  const choices = [
    { value: 0, label: generalIntervalLabel(props.generalMinutes, minInterval) },
    ...intervalChoices(minInterval, own).map((m) => ({ value: m, label: capitalise(intervalText(m)) })),
  ];

  // Only figures a dashboard shows are read: refreshing a source with none on one reads nothing,
  // and the card says so rather than seeming to ignore the click.
  const [askedIdle, setAskedIdle] = useState(false);
  const idle = status?.message === NOT_ON_A_DASHBOARD;
  const refreshNow = async () => {
    setAskedIdle(idle);
    await refresh.run(() => call('refreshNow', { sourceId: source.id }));
  };

  const confirmRemove = async () => {
    const label = source.account ? `${name} (${source.account})` : name;
    if (!window.confirm(`Remove ${label}? Its projects and their figures are deleted with it; widgets that show them stay on your dashboards as no longer connected.`)) return;
    await remove.run(() => call('removeSource', { id: source.id }));
  };

  return (
    <li class="source" data-source={source.id}>
      <header class="source__head">
        <div class="source__title">
          <span class="source__name">{name}</span>
          {source.account && <span class="source__account">{source.account}</span>}
        </div>
        <span class={`ui-tag ui-tag--${view.tone}`} data-state={status?.state ?? 'pending'}>
          {view.label}
        </span>
      </header>
      {(view.details.length > 0 || view.message) && (
        <p class="source__status">
          {view.details.join(' \u00b7 ')}
          {view.message && (
            <span class="source__message" title={view.message}>
              {view.details.length > 0 ? ' \u2014 ' : ''}
              {shortText(view.message, 220)}
            </span>
          )}
        </p>
      )}
      {props.projects.length > 0 ? (
        <ul class="source__projects">
          {props.projects.map((p, i) => (
            <ProjectRow key={p.id} project={p} index={i} />
          ))}
        </ul>
      ) : (
        <p class="source__none">
          No projects are tracked yet.{' '}
          <Button small kind="primary" onClick={props.onEditProjects}>
            Choose projects
          </Button>
        </p>
      )}
      <div class="source__actions">
        {props.onSignInAgain && asksToSignInAgain(status) && (
          <Button small kind="primary" onClick={props.onSignInAgain}>
            Sign in again
          </Button>
        )}
        <Button small busy={refresh.busy} onClick={() => void refreshNow()}>
          Refresh now
        </Button>
        <label class="source__interval">
          <span class="muted">Refresh</span>
          <Select
            value={own ?? 0}
            choices={choices}
            busy={interval.busy}
            label={`Refresh interval of ${name}`}
            onChange={(m) => void interval.run(() => call('updateSource', { id: source.id, refreshMinutes: m > 0 ? m : null }))}
          />
        </label>
        <span class="source__spacer" />
        {props.projects.length > 0 && (
          <Button small onClick={props.onEditProjects}>
            Edit projects
          </Button>
        )}
        <Button small kind="danger" busy={remove.busy} onClick={() => void confirmRemove()}>
          Remove
        </Button>
      </div>
      {askedIdle && idle && (
        <p class="source__status" role="status">
          Nothing to refresh: none of its figures is on a dashboard yet, and only those are read.
        </p>
      )}
      <ErrorText error={refresh.error ?? interval.error ?? remove.error} />
    </li>
  );
}
