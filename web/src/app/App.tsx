// The application window: title area, sidebar and the current page.
import { bridgeError, page, state } from '../store';
import { TitleBar } from './TitleBar';
import { notice } from './notice';
import { PAGES, pageDef } from './pages';
import { Onboarding, showOnboarding } from './pages/Onboarding';

export function App() {
  const current = pageDef(page.value);
  const Page = current.component;
  const error = bridgeError.value;
  // Nothing but the window's background until the state document says which page is the right
  // one: never an empty shell of another page first.
  if (!error && state.value === null) return null;
  const onboarding = !error && state.value !== null && showOnboarding(state.value);
  return (
    <div class={`app${onboarding ? ' app--onboarding' : ''}`}>
      <TitleBar title={onboarding ? 'Welcome to Morvilane' : `Morvilane \u2014 ${current.label}`} />
      {!onboarding && (
        <nav class="sidebar" aria-label="Pages">
          {PAGES.map((p) => (
            <button
              type="button"
              key={p.name}
              class={`sidebar__item${p.name === current.name ? ' sidebar__item--on' : ''}`}
              aria-current={p.name === current.name ? 'page' : undefined}
              data-page={p.name}
              onClick={() => (page.value = p.name)}
            >
              <span class="sidebar__icon" aria-hidden="true">
                {p.icon}
              </span>
              {p.label}
            </button>
          ))}
        </nav>
      )}
      <main class="page" data-page={onboarding ? 'onboarding' : current.name}>
        {error ? <p class="page__error">{error}</p> : onboarding ? <Onboarding /> : state.value ? <Page /> : null}
      </main>
      {notice.value && (
        <div class="notice" role="alert">
          <span>{notice.value}</span>
          <button type="button" class="notice__close" aria-label="Dismiss" onClick={() => (notice.value = null)}>
            {'\u2715'}
          </button>
        </div>
      )}
    </div>
  );
}
