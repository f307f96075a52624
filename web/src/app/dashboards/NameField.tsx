// The name field of the dashboard dialogs. It opens holding a proposed name, selected, so typing
// replaces it and an arrow key keeps it.
import { useRef } from 'preact/hooks';

export function NameField(props: { value: string; problem: string | null; onInput: (value: string) => void }) {
  const selected = useRef(false);
  return (
    <label class="ui-field">
      <span class="ui-field__label">Name</span>
      <input
        value={props.value}
        maxLength={80}
        onFocus={(e) => {
          if (selected.current) return;
          selected.current = true;
          e.currentTarget.select();
        }}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        aria-invalid={props.problem !== null}
      />
      {props.problem && <span class="ui-field__error">{props.problem}</span>}
    </label>
  );
}
