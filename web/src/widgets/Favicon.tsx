// A project's site icon, only ever as an image from the data folder's favicons.
import { useState } from 'preact/hooks';

export function Favicon(props: { icon: string | undefined; class?: string }) {
  const [failed, setFailed] = useState(false);
  if (!props.icon || failed) return null;
  return (
    <img
      class={`favicon ${props.class ?? ''}`}
      src={`/favicon/${encodeURIComponent(props.icon)}`}
      alt=""
      draggable={false}
      onError={() => setFailed(true)}
    />
  );
}
