// A message to the people who make Morvilane, with technical details only when the user allows
// them, and a preview of exactly those details.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import { Button, ErrorText, Field, Select, Toggle, useRequest } from '../settings/controls';
import { characterCount } from '../settings/rules';
import { MAX_MESSAGE, TOPICS, metaLines, supportProblems, type SupportDraft, type SupportProblems } from './support';

const EMPTY: SupportDraft = { email: '', topic: '', message: '' };

export function SupportForm() {
  const [draft, setDraft] = useState<SupportDraft>(EMPTY);
  const [includeMeta, setIncludeMeta] = useState(true);
  const [problems, setProblems] = useState<SupportProblems>({});
  const [ticket, setTicket] = useState<string | null>(null);
  const [meta, setMeta] = useState<[string, string][] | null>(null);
  const send = useRequest();
  const preview = useRequest();

  const edit = (change: Partial<SupportDraft>) => {
    setDraft((d) => ({ ...d, ...change }));
    const keys = Object.keys(change) as (keyof SupportDraft)[];
    if (keys.some((k) => problems[k])) setProblems((p) => ({ ...p, ...Object.fromEntries(keys.map((k) => [k, undefined])) }));
  };

  const showMeta = async () => {
    if (meta) {
      setMeta(null);
      return;
    }
    const answer = await preview.run(() => call('supportMeta', {}));
    if (answer !== undefined) setMeta(metaLines(answer));
  };

  const submit = async (e: Event) => {
    e.preventDefault();
    const found = supportProblems(draft);
    setProblems(found);
    if (Object.keys(found).length > 0) return;
    const answer = await send.run(() =>
      call('supportSend', { email: draft.email.trim(), topic: draft.topic, message: draft.message.trim(), includeMeta }),
    );
    if (answer === undefined) return;
    setTicket(typeof answer?.ticket === 'string' ? answer.ticket : '');
    setDraft((d) => ({ ...EMPTY, email: d.email }));
  };

  if (ticket !== null) {
    return (
      <div class="support__sent" role="status">
        <p class="ui-ok">
          Thank you. Your message is on its way{ticket ? ` as ticket ${ticket}` : ''}, and the answer comes to {draft.email.trim()}.
        </p>
        <div class="ui-row">
          <Button onClick={() => setTicket(null)}>Write another message</Button>
        </div>
      </div>
    );
  }

  const length = characterCount(draft.message.trim());
  return (
    <form class="support" onSubmit={submit} noValidate aria-label="Contact support">
      <div class="ui-grid2">
        <Field label="Your email" required error={problems.email}>
          {({ id, describedBy, invalid }) => (
            <input
              id={id}
              class="ui-input"
              type="email"
              name="email"
              autocomplete="email"
              value={draft.email}
              disabled={send.busy}
              aria-invalid={invalid ? 'true' : undefined}
              aria-describedby={describedBy}
              onInput={(e) => edit({ email: (e.currentTarget as HTMLInputElement).value })}
            />
          )}
        </Field>
        <Field label="Topic" required error={problems.topic}>
          {({ id, describedBy }) => (
            <Select
              id={id}
              name="topic"
              value={draft.topic}
              choices={[{ value: '', label: 'Choose a topic' }, ...TOPICS]}
              disabled={send.busy}
              describedBy={describedBy}
              onChange={(topic) => edit({ topic })}
            />
          )}
        </Field>
      </div>
      <Field label="Message" required error={problems.message} hint={`${length} of ${MAX_MESSAGE} characters`}>
        {({ id, describedBy, invalid }) => (
          <textarea
            id={id}
            class="ui-input"
            name="message"
            value={draft.message}
            disabled={send.busy}
            aria-invalid={invalid ? 'true' : undefined}
            aria-describedby={describedBy}
            onInput={(e) => edit({ message: (e.currentTarget as HTMLTextAreaElement).value })}
          />
        )}
      </Field>
      <Toggle
        label="Include technical details"
        hint="The Morvilane version, the system, the kinds of sources connected, the number of screens and the locale. Never figures, keys or account names."
        checked={includeMeta}
        disabled={send.busy}
        onChange={setIncludeMeta}
      />
      <div class="ui-row">
        <Button small kind="quiet" busy={preview.busy} onClick={() => void showMeta()}>
          {meta ? 'Hide the details' : 'Show the details'}
        </Button>
      </div>
      <ErrorText error={preview.error} />
      {meta && (
        <dl class="ui-dl support__meta" aria-label="Technical details">
          {meta.map(([k, v]) => [<dt key={`${k}-k`}>{k}</dt>, <dd key={`${k}-v`}>{v}</dd>])}
        </dl>
      )}
      <ErrorText error={send.error} />
      <div class="ui-row ui-row--end">
        <Button type="submit" kind="primary" busy={send.busy}>
          Send message
        </Button>
      </div>
    </form>
  );
}
