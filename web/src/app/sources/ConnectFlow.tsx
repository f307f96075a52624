// Connecting one provider: its form, a Google sign-in or the local logs, then the choice of
// projects. A connection the user abandons before choosing is removed again, unless the source was
// there before (a Google account connected earlier answers with its existing source).
import { useEffect, useRef, useState } from 'preact/hooks';
import { call, onEvent } from '../../bridge';
import { sourceStatuses, state } from '../../store';
import type { ConnectField, ProviderInfo } from '../../types';
import { Button, ErrorText, Field, Hint, useRequest } from '../settings/controls';
import { GoogleClientForm } from '../settings/GoogleClientForm';
import { checkForm, formFields } from './connectForm';
import { openGoogleClientSettings } from './googleClient';
import {
  access,
  accountsToSignInAgain,
  NEEDS_CLIENT_BELOW,
  pickerRows,
  readPending,
  reusableAccounts,
  route,
  unavailable,
  type Pending,
} from './connection';
import { ProjectPicker } from './ProjectPicker';

const ACCESS_TEXT = {
  key: 'Connects with a key you create at the provider.',
  open: 'Needs no account or key: only what the provider shows everyone is read.',
  google: 'Connects through Google sign-in in your browser. Access is read-only.',
  local: 'Reads the usage logs this tool writes on this computer.',
} as const;

// Sources read without signing in to anything: what they connected is no account.
const ACCOUNTLESS: ReadonlySet<string> = new Set(['open', 'local']);

function FormFields(props: {
  fields: ConnectField[];
  values: Record<string, string>;
  errors: Record<string, string>;
  // Read-only rather than disabled while the connection is checked: a disabled field drops the
  // focus, and the user would have to find the key field again after a refusal.
  busy: boolean;
  onInput: (id: string, value: string) => void;
  onFocus: (id: string) => void;
}) {
  return (
    <>
      {props.fields.map((f, i) => (
        <Field key={f.id} label={f.label} required={!f.optional} error={props.errors[f.id]}>
          {({ id, describedBy, invalid }) => (
            <input
              id={id}
              class="ui-input"
              name={f.id}
              type={f.secret ? 'password' : 'text'}
              autocomplete="off"
              spellcheck={false}
              placeholder={f.placeholder}
              value={props.values[f.id] ?? ''}
              readOnly={props.busy}
              required={!f.optional}
              aria-invalid={invalid ? 'true' : undefined}
              aria-describedby={describedBy}
              data-autofocus={i === 0 ? '' : undefined}
              onInput={(e) => props.onInput(f.id, (e.currentTarget as HTMLInputElement).value)}
              onFocus={() => props.onFocus(f.id)}
            />
          )}
        </Field>
      ))}
    </>
  );
}

export function ConnectFlow(props: {
  provider: ProviderInfo;
  // Called once the source is connected and its projects are chosen.
  onConnected: (sourceId: string) => void;
  onCancel: () => void;
  // The signed-in account to start with, one whose sources ask for a new sign-in.
  account?: string;
  // Filled with the flow's own way out, for a frame around it that can be closed (Escape, a close
  // button), so closing it abandons the connection the same way as Cancel.
  closeRef?: { current: (() => void) | null };
}) {
  const { provider } = props;
  const doc = state.value;
  const kind = route(provider);
  const fields = formFields(provider);
  const accounts = doc ? reusableAccounts(doc, provider.id) : [];
  const [values, setValues] = useState<Record<string, string>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const signInAgain = doc ? accountsToSignInAgain(doc, sourceStatuses.value) : new Set<string>();
  const [account, setAccount] = useState<string>(
    props.account !== undefined && accounts.includes(props.account) ? props.account : (accounts[0] ?? ''),
  );
  const [pending, setPending] = useState<{ pending: Pending; fresh: boolean } | null>(null);
  const connect = useRequest();
  const abandon = useRequest();
  // The address of the sign-in under way, to copy where no browser came up.
  const [address, setAddress] = useState<{ address: string; opened: boolean } | null>(null);
  // Connecting an account Google refused opens its consent page, as a new sign-in does; so does one
  // whose earlier grant lacks what this provider reads, which only the address coming shows.
  const signsIn = !account || signInAgain.has(account) || address !== null;
  useEffect(
    () =>
      onEvent('signInAddress', (a) =>
        setAddress(typeof a?.address === 'string' ? { address: a.address, opened: a.opened === true } : null),
      ),
    [],
  );
  const form = useRef<HTMLFormElement>(null);
  // The field the user was last in, which gets the focus back after a refused connection.
  const lastField = useRef<string | null>(null);
  // Without a Google client only a sign-in kept from earlier can connect.
  const noClient = kind === 'google' && doc?.system?.googleReady !== true;
  const blocked = noClient && accounts.length > 0 ? null : unavailable(provider, doc?.system);
  // The introduction hides the Settings page: there the client is set up beside the form.
  const clientHere = blocked !== null && kind === 'google' && doc?.settings.onboarded === false;

  const refocus = () => {
    const id = lastField.current ?? fields[0]?.id;
    const input = id ? form.current?.querySelector<HTMLInputElement>(`input[name="${CSS.escape(id)}"]`) : null;
    if (input && document.activeElement !== input) input.focus();
  };

  const submit = async (e: Event) => {
    e.preventDefault();
    if (connect.busy || blocked) return;
    const checked = checkForm(fields, values);
    setErrors(checked.errors);
    if (Object.keys(checked.errors).length > 0) return;
    const before = new Set((state.value?.sources ?? []).map((s) => s.id));
    if (kind === 'local') {
      const answer = await connect.run(() => call('connectLocal', { provider: provider.id }));
      if (answer === undefined) return;
      const id = answer?.source?.id;
      if (typeof id === 'string' && id) props.onConnected(id);
      else connect.setError('Morvilane did not say which source it connected.');
      return;
    }
    setAddress(null);
    const answer = await connect.run(() =>
      kind === 'key'
        ? call('connectKey', { provider: provider.id, fields: checked.values })
        : call('connectGoogle', {
            provider: provider.id,
            ...(account ? { account } : {}),
            ...(fields.length > 0 ? { fields: checked.values } : {}),
          }),
    );
    if (answer === undefined) {
      refocus();
      return;
    }
    const p = readPending(answer);
    if (!p) {
      connect.setError('Morvilane did not say which source it connected.');
      return;
    }
    setPending({ pending: p, fresh: !before.has(p.sourceId) });
  };

  const abandonPending = async (p: Pending, fresh: boolean) => {
    if (!fresh) {
      props.onCancel();
      return;
    }
    if (abandon.busy) return;
    const done = await abandon.run(() => call('removeSource', { id: p.sourceId }));
    if (done !== undefined) props.onCancel();
  };

  // Ends a Google sign-in that waits for the browser: its port closes and nothing of it is kept.
  const stopWaiting = () => {
    void call('stopSignIn', {}).catch(() => undefined);
    props.onCancel();
  };

  if (props.closeRef) {
    props.closeRef.current = () => {
      if (pending) void abandonPending(pending.pending, pending.fresh);
      else if (connect.busy && kind === 'google') stopWaiting();
      else if (!connect.busy) props.onCancel();
    };
  }

  if (pending) {
    const { pending: p, fresh } = pending;
    const tracked = (state.value?.projects ?? []).filter((x) => x.sourceId === p.sourceId);
    return (
      <div class="connect">
        <p class="connect__account">
          <span class="muted">{ACCOUNTLESS.has(access(provider)) ? 'Connected' : 'Connected account'}</span> <strong>{p.account || provider.name}</strong>
        </p>
        <ProjectPicker
          sourceId={p.sourceId}
          rows={pickerRows(p.projects, tracked, fresh)}
          note={p.note}
          listNote={p.listNote}
          requireOne={fresh}
          onSaved={() => props.onConnected(p.sourceId)}
          cancelLabel={fresh ? 'Cancel and remove' : 'Cancel'}
          onCancel={() => void abandonPending(p, fresh)}
          cancelBusy={abandon.busy}
          cancelError={abandon.error}
        />
      </div>
    );
  }

  const waiting =
    kind === 'google'
      ? signsIn
        ? 'Finish signing in with Google in your browser. This waits up to five minutes.'
        : 'Connecting with the account you are signed in with\u2026'
      : kind === 'local'
        ? 'Reading the logs\u2026'
        : `Checking with ${provider.name}\u2026`;

  const connectForm = (
    <form ref={form} class="connect" onSubmit={submit} noValidate aria-label={`Connect ${provider.name}`}>
      <p class="connect__blurb">{provider.blurb}</p>
      <Hint>{ACCESS_TEXT[access(provider)]}</Hint>
      {provider.help && <p class="connect__help">{provider.help}</p>}
      {blocked ? (
        <div class="connect__blocked">
          <ErrorText error={clientHere ? NEEDS_CLIENT_BELOW : blocked} />
          {kind === 'google' && !clientHere && (
            <Button small onClick={openGoogleClientSettings}>
              Set up the Google client
            </Button>
          )}
        </div>
      ) : (
        <>
          {kind === 'google' && accounts.length > 0 && (
            <fieldset class="connect__accounts" disabled={connect.busy}>
              <legend>Google account</legend>
              {[...accounts, ''].map((a) => (
                <label key={a || '-'} class="connect__account-choice">
                  <input type="radio" name="account" checked={account === a} disabled={(!a || signInAgain.has(a)) && noClient} onChange={() => { setAccount(a); setAddress(null); }} />
                  {a ? (
                    <span>
                      {a}
                      {signInAgain.has(a) && <span class="muted">{' \u00b7 Sign in again'}</span>}
                    </span>
                  ) : <span>Sign in with another account{noClient ? ' (needs a Google client in Settings)' : ''}</span>}
                </label>
              ))}
            </fieldset>
          )}
          <FormFields
            fields={fields}
            values={values}
            errors={errors}
            busy={connect.busy}
            onFocus={(id) => (lastField.current = id)}
            onInput={(id, v) => {
              setValues((old) => ({ ...old, [id]: v }));
              if (errors[id]) setErrors((old) => ({ ...old, [id]: '' }));
            }}
          />
          {connect.busy && kind === 'google' && address ? (
            <div class="connect__waiting" role="status">
              <p>
                {address.opened
                  ? `${waiting} If no browser came up, copy this address into one.`
                  : 'No browser opened. Copy this address into a browser to sign in with Google; this waits up to five minutes.'}
              </p>
              <input class="ui-input" readOnly value={address.address} aria-label="Sign-in address" onFocus={(e) => e.currentTarget.select()} />
            </div>
          ) : (
            connect.busy && (
              <p class="connect__waiting" role="status">
                {waiting}
              </p>
            )
          )}
          <ErrorText error={connect.error} />
          {kind === 'google' && connect.error?.includes('Settings under Google client') && (
            <Button small onClick={openGoogleClientSettings}>
              Set up the Google client
            </Button>
          )}
        </>
      )}
      <div class="ui-row ui-row--end">
        {/* A sign-in can wait on the browser for minutes; the user may stop waiting, which ends it. */}
        <Button onClick={connect.busy && kind === 'google' ? stopWaiting : props.onCancel} disabled={connect.busy && kind !== 'google'}>
          {connect.busy && kind === 'google' ? 'Stop waiting' : 'Cancel'}
        </Button>
        {!blocked && (
          <Button type="submit" kind="primary" busy={connect.busy}>
            {kind === 'google' ? (signsIn ? 'Sign in with Google' : 'Connect') : 'Connect'}
          </Button>
        )}
      </div>
    </form>
  );
  if (!clientHere || !doc) return connectForm;
  return (
    <>
      {connectForm}
      <section class="connect__client" aria-label="Google client">
        <GoogleClientForm settings={doc.settings} system={doc.system} />
      </section>
    </>
  );
}
