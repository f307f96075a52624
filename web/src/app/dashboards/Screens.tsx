// Which dashboard each screen shows on its desktop: one of them, none ("off"), or the default; and
// a way to look at them there, as the reveal hot key does.
import { call } from '../../bridge';
import type { DisplayInfo, StateDocument } from '../../types';
import { act } from '../notice';
import { assignDisplay } from './actions';

function dashboardName(name: unknown): string {
  return typeof name === 'string' && name ? name : 'Untitled';
}

export function Screens({ doc }: { doc: StateDocument }) {
  const displays = doc.displays.filter((d): d is DisplayInfo => d !== null && typeof d.key === 'string');
  const map = doc.settings.displays ?? {};
  const fallback = doc.dashboards.find((d) => d.id === doc.settings.defaultDashboard);
  return (
    <section class="screens" aria-labelledby="screens-title">
      <h2 class="section-title" id="screens-title">
        Screens
      </h2>
      {displays.length === 0 && <p class="muted">No screen is connected.</p>}
      {displays.map((display) => {
        const entry = Object.prototype.hasOwnProperty.call(map, display.key) ? map[display.key] : '';
        const value = entry === 'off' || doc.dashboards.some((d) => d.id === entry) ? entry : '';
        return (
          <label class="ui-field" key={display.key}>
            <span class="ui-field__label">
              {display.name || display.key}
              {display.isMain && <span class="muted"> (main)</span>}
            </span>
            <select value={value} onChange={(e) => void assignDisplay(display.key, e.currentTarget.value)}>
              <option value="">Default{fallback ? ` (${dashboardName(fallback.name)})` : ''}</option>
              {doc.dashboards.map((d) => (
                <option key={d.id} value={d.id}>
                  {dashboardName(d.name)}
                </option>
              ))}
              <option value="off">Off</option>
            </select>
          </label>
        );
      })}
      {displays.length > 0 && (
        <button type="button" class="ui-btn screens__reveal" onClick={() => void act(() => call('revealDesktop'))}>
          Show the desktop
        </button>
      )}
    </section>
  );
}
