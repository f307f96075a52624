// The user's own words, as plain text.
import type { WidgetProps } from './common';

export function Note({ widget }: WidgetProps) {
  return <p class="note">{typeof widget.text === 'string' ? widget.text : ''}</p>;
}
