// The page's entry: reads its mode from the address, opens the bridge and draws the wallpaper of
// one screen or the application window.
import './locale-guard';
import { effect } from '@preact/signals';
import { render } from 'preact';
import { App } from './app/App';
import { isPageName } from './app/pages';
import { connect, onEvent } from './bridge';
import { reportFirstFrame } from './firstFrame';
import { paintGround, picturesDecoded } from './ground';
import { applySnapshot, applyState, bridgeError, cardsAwaitPictures, desktopPicture, look, page, state, visible } from './store';
import { followUnsavedEdits } from './editor/leaving';
import { Wallpaper } from './wallpaper/Wallpaper';
import './styles/base.css';
import './styles/dashboard.css';
import './styles/widgets.css';
import './styles/app.css';

const params = new URLSearchParams(location.search);
const mode = params.get('mode') === 'app' ? 'app' : 'wallpaper';
const root = document.documentElement;
root.dataset.mode = mode;

// Until the state document arrives the look is the system's, through the style sheet: the native
// side has already set the window's preference to the user's appearance.
effect(() => {
  if (state.value === null) return;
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

if (mode === 'wallpaper') {
  const displayKey = params.get('display') ?? '';
  effect(() => paintGround(root, displayKey, desktopPicture.value));
}

onEvent('state', applyState);
onEvent('snapshot', applySnapshot);
onEvent('visible', (v) => {
  visible.value = v !== false;
});
// The version comes before the state document, so the pictures are usually decoded by the time
// the cards can be drawn. The first cards wait for them however long that takes on a busy machine:
// their first report uncovers the page, and its ground must show the picture then, never its dark
// fill. The native side shows the desktop picture meanwhile, so a wait costs nothing on screen.
function holdFirstCards(): void {
  cardsAwaitPictures.value = true;
  void picturesDecoded().then(() => {
    cardsAwaitPictures.value = false;
  });
}

onEvent('desktopPicture', (picture) => {
  const version = picture?.version;
  if (typeof version !== 'number' || !Number.isFinite(version)) return;
  desktopPicture.value = version;
  if (state.value === null) holdFirstCards();
});
onEvent('navigate', (name) => {
  if (isPageName(name)) page.value = name;
});
if (mode === 'app') followUnsavedEdits();

// This script runs from the head: the page's body is drawn into once it has been read.
function draw(): void {
  const container = document.getElementById('root');
  if (container) render(mode === 'app' ? <App /> : <Wallpaper displayKey={params.get('display') ?? ''} />, container);
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', draw, { once: true });
else draw();

connect()
  .then(applyState)
  .catch((err: unknown) => {
    const message = err instanceof Error ? err.message : String(err);
    bridgeError.value = message;
    console.error('Morvilane could not be reached:', message);
  })
  .finally(() => {
    // With its state, or its failure, the window's page is worth showing.
    if (mode === 'app') reportFirstFrame();
  });
