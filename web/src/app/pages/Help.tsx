// Help: the maker's guides, a message to support, a diagnostics report to attach, and the version.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import { state } from '../../store';
import { LINKS, siteUrl } from '../help/links';
import { SupportForm } from '../help/SupportForm';
import { Button, ErrorText, Section, useRequest } from '../settings/controls';
import '../help/help.css';

function SiteLink(props: { path: string; label: string; text: string }) {
  const open = useRequest();
  return (
    <li class="help-links__item">
      <button type="button" class="help-links__button" disabled={open.busy} onClick={() => void open.run(() => call('openExternal', { url: siteUrl(props.path) }))}>
        <span class="help-links__label">
          {props.label} <span aria-hidden="true">{'\u2197'}</span>
        </span>
        <span class="help-links__text">{props.text}</span>
      </button>
      <ErrorText error={open.error} />
    </li>
  );
}

function Diagnostics() {
  const save = useRequest();
  const [saved, setSaved] = useState(false);
  const run = async () => {
    setSaved(false);
    const answer = await save.run(() => call('exportDiagnostics', {}));
    setSaved(answer?.saved === true);
  };
  return (
    <div class="help-diagnostics">
      <div class="ui-row">
        <Button busy={save.busy} onClick={() => void run()}>
          Save a diagnostics report{'\u2026'}
        </Button>
      </div>
      {saved && (
        <p class="ui-ok" role="status">
          The report is saved. Attach it to your message if we ask for it.
        </p>
      )}
      <ErrorText error={save.error} />
    </div>
  );
}

export function HelpPage() {
  const doc = state.value;
  return (
    <div class="app-page help-page">
      <header class="app-page__head">
        <h1 class="app-page__title">Help</h1>
        {doc?.system?.version && <span class="ui-tag">Version {doc.system.version}</span>}
      </header>

      <Section title="Guides" description="Morvilane shows the figures of your connected sources as dashboards on your desktop.">
        <ul class="help-links">
          {LINKS.map((l) => (
            <SiteLink key={l.path} {...l} />
          ))}
        </ul>
      </Section>

      <Section title="Contact support" description="Ask a question, report a problem or suggest an idea. A person reads every message.">
        <SupportForm />
      </Section>

      <Section
        title="Diagnostics"
        description="A plain-text report of the version, the system, your screens, settings and sources, and the recent log: provider ids, counts and timings, never keys or figures. You choose where it is saved and whether to share it."
      >
        <Diagnostics />
      </Section>
    </div>
  );
}
