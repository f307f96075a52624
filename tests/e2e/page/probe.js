// The page side of the program's end-to-end test. In the application window it talks to the
// program over the bridge, checks what it gets, and saves its findings as a dashboard (the one
// request that leaves a file the test can read). Wallpaper pages only say they are ready.

const mode = new URLSearchParams(location.search).get("mode");
const pushes = [];
window.__morvi = { push: (event, data) => pushes.push({ event, data }) };

const bridge = (op, args) => window.webkit.messageHandlers.morvi.postMessage(args === undefined ? { op } : { op, args });

function eventually(test, milliseconds) {
  return new Promise((resolve) => {
    const deadline = Date.now() + milliseconds;
    const look = () => {
      if (test() || Date.now() > deadline) resolve(Boolean(test()));
      else setTimeout(look, 50);
    };
    look();
  });
}

async function served(path) {
  try {
    const response = await fetch(path, { cache: "no-store" });
    const body = await response.text();
    return {
      status: response.status,
      type: response.headers.get("content-type"),
      length: response.headers.get("content-length"),
      cacheControl: response.headers.get("cache-control"),
      bytes: new TextEncoder().encode(body).length,
    };
  } catch (error) {
    return { error: String(error) };
  }
}

async function run() {
  const failures = [];
  const expect = (name, ok) => {
    if (!ok) failures.push(name);
  };
  const findings = { mode };

  const ready = await bridge("ready");
  findings.ready = ready;
  expect("ready answers result null", JSON.stringify(ready) === '{"result":null}');
  // The window comes into sight once its page says it has drawn, as the real page says.
  expect("drawn is taken", (await bridge("drawn", {})).ok !== false);

  const state = await bridge("getState");
  findings.stateKeys = Object.keys(state.result ?? {}).sort();
  expect("getState answers ok", state.ok === true && state.result?.mode === "app");
  expect("the state has the dashboards", Array.isArray(state.result?.dashboards));

  const unknown = await bridge("noSuchRequest");
  findings.unknown = unknown;
  expect("an unknown request is refused", unknown.ok === false && unknown.error === "Unknown request.");

  // A settings change pushes the state to every ready page.
  const changed = await bridge("setSettings", { animate: false });
  findings.setSettings = changed;
  findings.statePushed = await eventually(() => pushes.some((p) => p.event === "state"), 20000);
  expect("state pushed after ready", findings.statePushed);
  expect("the pushed state is this page's", pushes.find((p) => p.event === "state")?.data?.mode === "app");

  expect("the stylesheet was served", getComputedStyle(document.body).getPropertyValue("--probe").trim() === "served");
  findings.page = await served("index.html");
  findings.script = await served("probe.js");
  expect("the page is served as html", findings.page.type === "text/html; charset=utf-8");
  expect("the script is served as javascript", findings.script.type === "text/javascript; charset=utf-8");
  expect("the length is told", findings.script.length === String(findings.script.bytes));
  expect("nothing is cached", findings.script.cacheControl === "no-cache");
  findings.missing = await served("no-such-file.js");
  expect("a missing file is 404", findings.missing.status === 404);

  findings.failures = failures;
  const saved = await bridge("saveDashboard", { id: "e2eprobe", name: "E2E probe", widgets: [], findings });
  document.getElementById("verdict").textContent = saved.ok
    ? failures.length === 0 ? "All checks passed." : `Failed: ${failures.join(", ")}`
    : `Could not save the findings: ${saved.error}`;
}

if (mode === "app") {
  run();
} else {
  bridge("ready");
}
