// The running version, a waiting update and the last check, from the state document's updater
// block, and a check on request.
import { call } from '../../bridge';
import { dateFormat, isFiniteNumber } from '../../format';
import type { SystemInfo } from '../../types';
import { Button, ErrorText, Hint, useRequest } from './controls';

export interface UpdateState {
  enabled: boolean;
  current: string;
  available: string | null;
  checking: boolean;
  lastChecked: number | null;
}

export function readUpdate(system: SystemInfo | undefined): UpdateState {
  const u = (system?.update ?? {}) as Record<string, unknown>;
  return {
    enabled: u.enabled === true,
    current: typeof u.current === 'string' && u.current ? u.current : (system?.version ?? ''),
    available: typeof u.available === 'string' && u.available ? u.available : null,
    checking: u.checking === true,
    lastChecked: isFiniteNumber(u.lastChecked) && u.lastChecked > 0 ? u.lastChecked : null,
  };
}

export function UpdatesPanel(props: { system: SystemInfo | undefined; locale: string }) {
  const u = readUpdate(props.system);
  const check = useRequest();
  const last = u.lastChecked
    ? dateFormat(props.locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(u.lastChecked * 1000))
    : 'Never';
  return (
    <div class="updates">
      <dl class="ui-dl">
        <dt>This version</dt>
        <dd>{u.current || 'Unknown'}</dd>
        <dt>Last checked</dt>
        <dd>{u.checking ? 'Checking now\u2026' : last}</dd>
      </dl>
      {u.available && (
        <p class="ui-ok" role="status">
          Version {u.available} is ready to install.
        </p>
      )}
      {!u.enabled && <Hint>Automatic updates are not set up in this build. A check points you to the latest download.</Hint>}
      <ErrorText error={check.error} />
      <div class="ui-row">
        <Button busy={check.busy || u.checking} onClick={() => void check.run(() => call('checkForUpdates', {}))}>
          {u.available ? 'Install the update' : 'Check for updates'}
        </Button>
      </div>
    </div>
  );
}
