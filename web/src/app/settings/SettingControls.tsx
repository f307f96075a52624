// Controls bound to one settings member: a change is sent at once as "setSettings" with that member
// alone. The control shows the chosen value while the request runs and the stored one afterwards,
// so a refused change falls back visibly, with its error beside it.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import { state } from '../../store';
import type { Settings } from '../../types';
import { ErrorText, Field, Select, Toggle, useRequest } from './controls';
import { refusedMembers, type Choice } from './rules';

export type Member = keyof Settings;

export function useSettingChange<T>(stored: T) {
  const request = useRequest();
  const [chosen, setChosen] = useState<{ value: T } | null>(null);
  const send = async (change: Partial<Settings>, shown: T) => {
    // A value the native side would ignore is never sent, so it never looks saved.
    if (refusedMembers(change, (state.value?.dashboards ?? []).map((d) => d.id)).length > 0) {
      request.setError('This value cannot be saved.');
      return;
    }
    setChosen({ value: shown });
    await request.run(() => call('setSettings', change));
    setChosen(null);
  };
  return { value: chosen ? chosen.value : stored, send, busy: request.busy, error: request.error };
}

export function SettingToggle(props: { member: Member; stored: boolean; label: ComponentChildren; hint?: ComponentChildren }) {
  const s = useSettingChange(props.stored);
  return (
    <div class="setting">
      <Toggle
        label={props.label}
        hint={props.hint}
        name={props.member}
        checked={s.value}
        busy={s.busy}
        onChange={(on) => void s.send({ [props.member]: on } as Partial<Settings>, on)}
      />
      <ErrorText error={s.error} />
    </div>
  );
}

// A choice among fixed values. A stored value outside the list is shown as its own entry, so the
// control never claims a value that is not the one in effect.
export function SettingSelect<T extends string | number>(props: {
  member: Member;
  stored: T;
  choices: readonly Choice<T>[];
  label: ComponentChildren;
  hint?: ComponentChildren;
  unknownLabel?: (value: T) => string;
}) {
  const s = useSettingChange(props.stored);
  const choices = props.choices.some((c) => c.value === s.value)
    ? props.choices
    : [{ value: s.value, label: props.unknownLabel ? props.unknownLabel(s.value) : String(s.value) }, ...props.choices];
  return (
    <Field label={props.label} hint={props.hint} error={s.error}>
      {({ id, describedBy }) => (
        <Select
          id={id}
          name={props.member}
          value={s.value}
          choices={choices}
          busy={s.busy}
          describedBy={describedBy}
          onChange={(v) => void s.send({ [props.member]: v } as Partial<Settings>, v)}
        />
      )}
    </Field>
  );
}
