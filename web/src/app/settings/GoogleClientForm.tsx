// The user's own Google OAuth client. The stored secret never reaches the page: a stored one shows
// as the mask, which is sent back only as "unchanged" (left out); clearing the field removes it.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import type { Settings, SystemInfo } from '../../types';
import { Button, ErrorText, Field, Hint, useRequest } from './controls';
import { MASKED_SECRET, textProblem } from './rules';

export function GoogleClientForm(props: { settings: Settings; system: SystemInfo | undefined }) {
  const storedSecret = props.settings.googleClientSecret === MASKED_SECRET ? MASKED_SECRET : '';
  const [id, setId] = useState<string | null>(null);
  const [secret, setSecret] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const save = useRequest();
  const idValue = id ?? props.settings.googleClientId;
  const secretValue = secret ?? storedSecret;
  const idProblem = textProblem('googleClientId', idValue.trim());
  const secretChanged = secretValue !== storedSecret;
  const secretProblem = secretChanged ? textProblem('googleClientSecret', secretValue.trim()) : null;
  const changed = idValue.trim() !== props.settings.googleClientId || secretChanged;
  // A copy of Morvilane may come with a client of its own: sign-in is ready without the user's.
  const own = props.settings.googleClientId !== '';
  const builtIn = !own && props.system?.googleReady === true;
  const idHint = builtIn
    ? 'Leave empty to use the client built into Morvilane.'
    : own
      ? 'Google sources sign in with this client.'
      : 'This copy of Morvilane has no client built in: Google sources sign in with the one you set here.';

  const submit = async (e: Event) => {
    e.preventDefault();
    if (!changed || idProblem || secretProblem) return;
    const change: Partial<Settings> = { googleClientId: idValue.trim() };
    if (secretChanged) change.googleClientSecret = secretValue.trim();
    const done = await save.run(() => call('setSettings', change));
    if (done !== undefined) {
      setId(null);
      setSecret(null);
      setSaved(true);
    }
  };

  return (
    <form class="google-client" onSubmit={submit}>
      <p class="google-client__state">
        {props.system?.googleReady ? (
          <span class="ui-tag ui-tag--good">Google sign-in is ready</span>
        ) : (
          <span class="ui-tag ui-tag--warn">Google sign-in needs a client</span>
        )}
      </p>
      <div class="ui-grid2">
        <Field label="Client ID" error={idProblem} hint={idHint}>
          {({ id: inputId, describedBy }) => (
            <input
              id={inputId}
              class="ui-input"
              name="googleClientId"
              value={idValue}
              spellcheck={false}
              autocomplete="off"
              placeholder="1234-abc.apps.googleusercontent.com"
              aria-describedby={describedBy}
              disabled={save.busy}
              onInput={(e) => {
                setSaved(false);
                setId((e.currentTarget as HTMLInputElement).value);
              }}
            />
          )}
        </Field>
        <Field label="Client secret" error={secretProblem} hint="Kept in the keyring, never shown again. Clear the field to remove it.">
          {({ id: inputId, describedBy }) => (
            <input
              id={inputId}
              class="ui-input"
              name="googleClientSecret"
              type="password"
              value={secretValue}
              autocomplete="off"
              aria-describedby={describedBy}
              disabled={save.busy}
              onFocus={(e) => {
                // The mask is no secret: start a new one from an empty field.
                if (secret === null && storedSecret) (e.currentTarget as HTMLInputElement).select();
              }}
              onInput={(e) => {
                setSaved(false);
                setSecret((e.currentTarget as HTMLInputElement).value);
              }}
            />
          )}
        </Field>
      </div>
      <Hint>
        {builtIn
          ? 'Use your own client when the built-in one is not available or your organisation requires it. The redirect goes to this computer only.'
          : 'Create an OAuth client of the type Desktop app in Google Cloud and paste its ID and secret here. The redirect goes to this computer only.'}
      </Hint>
      <ErrorText error={save.error} />
      {saved && (
        <p class="ui-ok" role="status">
          Saved.
        </p>
      )}
      <div class="ui-row ui-row--end">
        <Button type="submit" kind="primary" busy={save.busy} disabled={!changed || idProblem !== null || secretProblem !== null}>
          Save client
        </Button>
      </div>
    </form>
  );
}
