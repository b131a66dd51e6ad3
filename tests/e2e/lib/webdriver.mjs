// A small W3C WebDriver client over plain HTTP, enough to drive our window.

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

/** The WebDriver code of the Enter key. */
export const ENTER = "\uE007";

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json().catch(() => ({}));
    if (!response.ok) throw new WebDriverError(response.status, json.value);
    return json.value;
  }

  /** Runs a function body in the page; `arguments` are the args. */
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  /** How long a script may run before the driver gives up on it (30 s unless set). */
  setScriptTimeout(ms) {
    return this.command("POST", "/timeouts", { script: ms });
  }

  /** Runs an async function body; call `arguments[arguments.length - 1](value)` to finish. */
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }

  /**
   * Runs a function body inside the frames the selectors find, each in the
   * one before (a frame of another origin too, which page script cannot
   * reach into), then goes back to the top document.
   */
  async executeInFrames(selectors, script, ...args) {
    try {
      for (const css of selectors) {
        const value = await this.command("POST", "/element", { using: "css selector", value: css });
        await this.command("POST", "/frame", { id: value });
      }
      return await this.execute(script, ...args);
    } finally {
      await this.command("POST", "/frame", { id: null });
    }
  }

  async find(css) {
    const value = await this.command("POST", "/element", { using: "css selector", value: css });
    return new Element(this, value[ELEMENT]);
  }

  async findAll(css) {
    const values = await this.command("POST", "/elements", { using: "css selector", value: css });
    return values.map((v) => new Element(this, v[ELEMENT]));
  }

  /** Waits until the element exists (and is displayed, when asked). */
  async waitFor(css, { timeout = 60000, visible = false } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    while (Date.now() < deadline) {
      try {
        const element = await this.find(css);
        if (!visible || (await element.displayed())) return element;
      } catch (error) {
        last = error;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${css}${last ? `: ${last.message}` : ""}`);
  }

  /**
   * Loads the page again and returns once the new document is there: right
   * after `location.reload()` the old one is still shown, and what a test
   * finds or asks of it then is lost with it.
   */
  async reload({ timeout = 30000 } = {}) {
    await this.execute("window.__qvLeaving = true; location.reload(); return true;");
    await this.waitUntil(`!window.__qvLeaving && document.readyState === "complete"`, { timeout });
  }

  /** Presses and lets go of each key in turn where the keyboard focus is, as the user would. */
  async press(...keys) {
    const actions = keys.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await this.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.command("DELETE", "/actions");
  }

  /** Polls a page expression until it is truthy; returns its value. */
  async waitUntil(expression, { timeout = 60000, args = [] } = {}) {
    const deadline = Date.now() + timeout;
    let value;
    while (Date.now() < deadline) {
      value = await this.execute(`return (${expression});`, ...args).catch(() => undefined);
      if (value) return value;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${expression} (last value ${JSON.stringify(value)})`);
  }

  /**
   * The window as a PNG. Where the web view paints without compositing, the
   * driver's picture waits for the page's next painted update, which a page
   * at rest never makes; a pixel in the top left corner that changes by one
   * level of grey every frame while the picture is taken makes one, without
   * showing in it.
   */
  async screenshot() {
    await this.execute(
      `const dot = document.createElement("div");
       dot.id = "qv-screenshot-tick";
       Object.assign(dot.style, { position: "fixed", left: "0", top: "0", width: "1px", height: "1px", zIndex: "2147483647", pointerEvents: "none", background: "rgba(0, 0, 0, 0)" });
       document.documentElement.appendChild(dot);
       let on = false;
       window.__qvScreenshotTick = setInterval(() => { on = !on; dot.style.background = on ? "rgba(0, 0, 0, 0.004)" : "rgba(0, 0, 0, 0)"; }, 16);
       return true;`,
    );
    try {
      return Buffer.from(await this.command("GET", "/screenshot"), "base64");
    } finally {
      await this.execute(`clearInterval(window.__qvScreenshotTick); document.getElementById("qv-screenshot-tick")?.remove(); return true;`);
    }
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  title() {
    return this.command("GET", "/title");
  }

  url() {
    return this.command("GET", "/url");
  }

  async delete() {
    await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" }).catch(() => {});
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  click() {
    return this.session.command("POST", `/element/${this.id}/click`, {});
  }

  type(text) {
    return this.session.command("POST", `/element/${this.id}/value`, { text });
  }

  clear() {
    return this.session.command("POST", `/element/${this.id}/clear`, {});
  }

  text() {
    return this.session.command("GET", `/element/${this.id}/text`);
  }

  attribute(name) {
    return this.session.command("GET", `/element/${this.id}/attribute/${name}`);
  }

  property(name) {
    return this.session.command("GET", `/element/${this.id}/property/${name}`);
  }

  displayed() {
    return this.session.command("GET", `/element/${this.id}/displayed`);
  }

  enabled() {
    return this.session.command("GET", `/element/${this.id}/enabled`);
  }
}

export async function createSession(base, capabilities) {
  const response = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ capabilities: { alwaysMatch: capabilities } }),
  });
  const json = await response.json();
  if (!response.ok) throw new WebDriverError(response.status, json.value);
  return new Session(base, json.value.sessionId);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
