// A picture the user picked, or a quiet decoration.
import { useState } from 'preact/hooks';
import type { WidgetProps } from './common';

const DECORATIONS = ['glow', 'grid', 'dots'] as const;

export function Art({ widget }: WidgetProps) {
  const [failed, setFailed] = useState(false);
  if (typeof widget.image === 'string' && widget.image && !failed) {
    return (
      <img
        class="art__image"
        src={`/user-image/${encodeURIComponent(widget.image)}`}
        alt=""
        draggable={false}
        onError={() => setFailed(true)}
      />
    );
  }
  const decoration = DECORATIONS.includes(widget.decoration as (typeof DECORATIONS)[number]) ? widget.decoration : 'glow';
  return <div class={`art__decoration art__decoration--${decoration}`} aria-hidden="true" />;
}
