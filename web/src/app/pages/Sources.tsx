// The connected sources with their projects and refresh state, and the catalogue of everything
// that can be connected.
import { useRef, useState } from 'preact/hooks';
import { call } from '../../bridge';
import { formatContext, sourceStatuses, state } from '../../store';
import type { ProviderInfo } from '../../types';
import { Button, ErrorText, Sheet, useRequest } from '../settings/controls';
import { Catalogue } from '../sources/Catalogue';
import { ConnectFlow } from '../sources/ConnectFlow';
import { EditProjects } from '../sources/EditProjects';
import { SHARED_SIGN_IN } from '../sources/connection';
import { SourceCard } from '../sources/SourceCard';
import '../sources/sources.css';

type Open = { kind: 'connect'; provider: ProviderInfo; account?: string } | { kind: 'projects'; sourceId: string; title: string } | null;

export function SourcesPage() {
  const doc = state.value;
  const [open, setOpen] = useState<Open>(null);
  const refreshAll = useRequest();
  const closeConnect = useRef<(() => void) | null>(null);
  if (!doc) return null;
  const statuses = sourceStatuses.value;
  const providerOf = (id: string) => doc.providers.find((p): p is ProviderInfo => p !== null && p.id === id);

  return (
    <div class="app-page sources-page">
      <header class="app-page__head">
        <h1 class="app-page__title">Sources</h1>
        {doc.sources.length > 0 && (
          <Button busy={refreshAll.busy} onClick={() => void refreshAll.run(() => call('refreshNow', {}))}>
            Refresh all
          </Button>
        )}
      </header>
      <ErrorText error={refreshAll.error} />

      {doc.sources.length > 0 ? (
        <ul class="sources-page__list" aria-label="Connected sources">
          {doc.sources.map((s) => {
            const provider = providerOf(s.provider);
            return (
              <SourceCard
                key={s.id}
                source={s}
                provider={provider}
                status={statuses[s.id]}
                projects={doc.projects.filter((p) => p.sourceId === s.id)}
                generalMinutes={doc.settings.refreshMinutes}
                locale={formatContext.value.locale}
                onEditProjects={() =>
                  setOpen({ kind: 'projects', sourceId: s.id, title: `Projects of ${provider?.name ?? s.provider}` })
                }
                onSignInAgain={
                  provider && SHARED_SIGN_IN.includes(s.provider) && s.account
                    ? () => setOpen({ kind: 'connect', provider, account: s.account })
                    : undefined
                }
              />
            );
          })}
        </ul>
      ) : (
        <p class="sources-page__empty">Nothing is connected yet. Pick a source below to see its figures on your desktop.</p>
      )}

      <section class="sources-page__catalogue" aria-labelledby="catalogue-title">
        <h2 class="sources-page__subtitle" id="catalogue-title">
          Add a source
        </h2>
        <Catalogue doc={doc} onConnect={(provider) => setOpen({ kind: 'connect', provider })} />
      </section>

      {open?.kind === 'connect' && (
        <Sheet title={`Connect ${open.provider.name}`} onClose={() => closeConnect.current?.()} wide>
          <ConnectFlow
            provider={open.provider}
            account={open.account}
            closeRef={closeConnect}
            onConnected={() => setOpen(null)}
            onCancel={() => setOpen(null)}
          />
        </Sheet>
      )}
      {open?.kind === 'projects' && (
        <Sheet title={open.title} onClose={() => setOpen(null)} wide>
          <EditProjects sourceId={open.sourceId} onDone={() => setOpen(null)} />
        </Sheet>
      )}
    </div>
  );
}
