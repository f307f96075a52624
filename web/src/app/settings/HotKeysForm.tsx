// The two global hot keys as texts. A text that gives no combination is explained before it is
// saved; an empty one switches that hot key off.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import type { Settings } from '../../types';
import { Button, Field, useRequest } from './controls';
import { hotKeyLabel, hotKeyProblem } from './hotkeys';

function HotKeyField(props: { member: 'hotkeyReveal' | 'hotkeyPrivacy'; stored: string; label: string }) {
  const [text, setText] = useState(props.stored);
  const [touched, setTouched] = useState(false);
  const save = useRequest();
  const value = touched ? text : props.stored;
  const problem = hotKeyProblem(value);
  const changed = value !== props.stored;
  const readable = hotKeyLabel(value);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (problem || !changed) return;
    const change: Partial<Settings> = { [props.member]: value.trim().toLowerCase() };
    const done = await save.run(() => call('setSettings', change));
    if (done !== undefined) setTouched(false);
  };

  return (
    <form class="hotkey" onSubmit={submit}>
      <Field
        label={props.label}
        error={problem ?? save.error}
        hint={value.trim() === '' ? 'Off: no key combination is set.' : readable ? `Press ${readable}.` : undefined}
      >
        {({ id, describedBy, invalid }) => (
          <div class="hotkey__row">
            <input
              id={id}
              class="ui-input hotkey__input"
              name={props.member}
              value={value}
              spellcheck={false}
              autocomplete="off"
              placeholder="ctrl+alt+cmd+d"
              aria-invalid={invalid ? 'true' : undefined}
              aria-describedby={describedBy}
              disabled={save.busy}
              onInput={(e) => {
                setTouched(true);
                setText((e.currentTarget as HTMLInputElement).value);
              }}
            />
            <Button type="submit" busy={save.busy} disabled={!changed || problem !== null}>
              Save
            </Button>
          </div>
        )}
      </Field>
    </form>
  );
}

export function HotKeysForm(props: { settings: Settings }) {
  return (
    <>
      <HotKeyField member="hotkeyReveal" stored={props.settings.hotkeyReveal} label="Show the desktop" />
      <HotKeyField member="hotkeyPrivacy" stored={props.settings.hotkeyPrivacy} label="Switch the privacy filter" />
    </>
  );
}
