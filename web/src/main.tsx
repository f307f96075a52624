// The page's entry: reads its mode from the address, opens the bridge and draws the wallpaper of
// one screen or the application window.
import './locale-guard';
import { effect } from '@preact/signals';
import { render } from 'preact';
import { App } from './app/App';
import { isPageName } from './app/pages';
import { connect, onEvent } from './bridge';
import { applySnapshot, applyState, bridgeError, look, page, visible } from './store';
import { Wallpaper } from './wallpaper/Wallpaper';
import './styles/base.css';
import './styles/dashboard.css';
import './styles/widgets.css';
import './styles/app.css';

const params = new URLSearchParams(location.search);
const mode = params.get('mode') === 'app' ? 'app' : 'wallpaper';
const root = document.documentElement;
root.dataset.mode = mode;

effect(() => {
  const l = look.value;
  root.classList.toggle('dark', l.dark);
  root.classList.toggle('light', !l.dark);
  root.classList.toggle('contrast', l.contrast);
  root.classList.toggle('still', l.reduceMotion);
  root.classList.toggle('opaque', l.reduceTransparency);
});

effect(() => {
  root.classList.toggle('unseen', !visible.value);
});

onEvent('state', applyState);
onEvent('snapshot', applySnapshot);
onEvent('visible', (v) => {
  visible.value = v !== false;
});
onEvent('navigate', (name) => {
  if (isPageName(name)) page.value = name;
});

const container = document.getElementById('root');
if (container) {
  render(mode === 'app' ? <App /> : <Wallpaper displayKey={params.get('display') ?? ''} />, container);
}

connect()
  .then(applyState)
  .catch((err: unknown) => {
    const message = err instanceof Error ? err.message : String(err);
    bridgeError.value = message;
    console.error('Morvilane could not be reached:', message);
  });
