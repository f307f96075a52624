// A text field of the draft. While it has focus the field owns its text: every input goes to the
// draft at once, but a render never writes an older draft back over letters typed since, so no
// keystroke is lost however busy the page is. Away from focus it shows the draft (after an undo).
import type { JSX } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

export interface DraftTextProps {
  value: string;
  onCommit: (text: string) => void;
  maxLength: number;
  placeholder?: string;
  class?: string;
  // A text area of that many rows instead of a one-line field.
  rows?: number;
}

export function DraftText({ value, onCommit, rows, ...rest }: DraftTextProps) {
  const ref = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (el && el !== document.activeElement && el.value !== value) el.value = value;
  });
  const onInput = (e: JSX.TargetedEvent<HTMLInputElement | HTMLTextAreaElement>) => onCommit(e.currentTarget.value);
  return rows ? (
    <textarea {...rest} rows={rows} ref={ref} defaultValue={value} onInput={onInput} />
  ) : (
    <input {...rest} ref={ref} defaultValue={value} onInput={onInput} />
  );
}
