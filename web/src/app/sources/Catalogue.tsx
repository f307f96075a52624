// Every provider Morvilane can read, grouped by what it measures, and those still to come.
import { useState } from 'preact/hooks';
import type { ComingSoon, ProviderInfo, StateDocument } from '../../types';
import { Button } from '../settings/controls';
import { familyOf } from '../onboarding/templates';
import { access, NEEDS_CLIENT, reusableAccounts, route, unavailable } from './connection';
import { openGoogleClientSettings } from './googleClient';
import { markHue, monogram } from './monogram';

const GROUPS: readonly { family: string | null; title: string }[] = [
  { family: 'web', title: 'Web and product analytics' },
  { family: 'search', title: 'Search' },
  { family: 'revenue', title: 'Revenue and stores' },
  { family: 'ai', title: 'AI usage' },
  { family: null, title: 'More sources' },
];

const ACCESS_TAGS = { key: 'API key', open: 'No key needed', google: 'Google sign-in', local: 'On this computer' } as const;

function Initial(props: { name: string; id: string }) {
  return (
    <span class="catalogue__initial" aria-hidden="true" style={{ '--mark': `${markHue(props.id)}` }}>
      {monogram(props.name)}
    </span>
  );
}

function matches(needle: string, ...texts: string[]): boolean {
  return !needle || texts.some((t) => t.toLowerCase().includes(needle));
}

export function Catalogue(props: { doc: StateDocument; onConnect: (provider: ProviderInfo) => void }) {
  const { doc } = props;
  const [filter, setFilter] = useState('');
  const needle = filter.trim().toLowerCase();
  const providers = doc.providers.filter((p): p is ProviderInfo => p !== null && typeof p === 'object' && typeof p.id === 'string');
  const connected = new Set(doc.sources.map((s) => s.provider));
  const shown = providers.filter((p) => matches(needle, p.name, p.blurb, p.id));
  const soon = (Array.isArray(doc.comingSoon) ? doc.comingSoon : []).filter(
    (c): c is ComingSoon => c !== null && typeof c === 'object' && matches(needle, String(c.name), String(c.blurb)),
  );

  const card = (p: ProviderInfo) => {
    const kind = route(p);
    const local = kind === 'local';
    const reason = local ? unavailable(p, doc.system) : null;
    const already = local && connected.has(p.id);
    // A Google source without a client to sign in with, and no sign-in to reuse, says where to add one.
    const needsClient = kind === 'google' && reusableAccounts(doc, p.id).length === 0 ? unavailable(p, doc.system) : null;
    return (
      <li key={p.id} class="catalogue__item" data-provider={p.id}>
        <Initial name={p.name} id={p.id} />
        <div class="catalogue__text">
          <div class="catalogue__name">
            <span>{p.name}</span>
            <span class="ui-tag">{ACCESS_TAGS[access(p)]}</span>
            {connected.has(p.id) && <span class="ui-tag ui-tag--good">Connected</span>}
          </div>
          <p class="catalogue__blurb">{p.blurb}</p>
          {reason && !already && <p class="catalogue__reason">{reason}</p>}
          {needsClient && (
            <p class="catalogue__reason">
              {doc.settings.onboarded === false ? NEEDS_CLIENT : needsClient}
              {' '}
              {/* The introduction hides Settings: its connect step sets the client up instead. */}
              <button type="button" class="catalogue__link" onClick={doc.settings.onboarded === false ? () => props.onConnect(p) : openGoogleClientSettings}>
                Set up the Google client
              </button>
            </p>
          )}
        </div>
        {/* A local tool has one source at most. */}
        {!already && (
          <Button small disabled={reason !== null} onClick={() => props.onConnect(p)} label={`Connect ${p.name}`}>
            Connect
          </Button>
        )}
      </li>
    );
  };

  return (
    <div class="catalogue">
      <input
        class="ui-input catalogue__filter"
        type="search"
        placeholder="Find a source"
        aria-label="Find a source"
        value={filter}
        onInput={(e) => setFilter((e.currentTarget as HTMLInputElement).value)}
      />
      {GROUPS.map((g) => {
        const list = shown.filter((p) => familyOf(p.id) === g.family);
        if (list.length === 0) return null;
        return (
          <div key={g.title} class="catalogue__group">
            <h3 class="catalogue__group-title">{g.title}</h3>
            <ul class="catalogue__list">{list.map(card)}</ul>
          </div>
        );
      })}
      {soon.length > 0 && (
        <div class="catalogue__group">
          <h3 class="catalogue__group-title">Coming soon</h3>
          <ul class="catalogue__list">
            {soon.map((c) => (
              <li key={c.id} class="catalogue__item catalogue__item--soon" data-provider={c.id}>
                <Initial name={String(c.name)} id={String(c.id)} />
                <div class="catalogue__text">
                  <div class="catalogue__name">
                    <span>{c.name}</span>
                    <span class="ui-tag">Coming soon</span>
                  </div>
                  <p class="catalogue__blurb">{c.blurb}</p>
                </div>
              </li>
            ))}
          </ul>
        </div>
      )}
      {shown.length === 0 && soon.length === 0 && <p class="catalogue__none">No source matches {'\u201c'}{filter.trim()}{'\u201d'}.</p>}
    </div>
  );
}
