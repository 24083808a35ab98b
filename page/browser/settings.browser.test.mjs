// The built page (PENDRA_DIST_DIR, the build folder's page-dist/) in Debian's chromium, on a stand-in of the native bridge: what the layout
// and the stylesheet do, which jsdom cannot show. Run by ctest as page.browser.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { extname, join, resolve } from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { chromium } from "playwright-core";

const DIST = resolve(process.env.PENDRA_DIST_DIR ?? "dist");
// The native side's commands and their arguments, which the native tests hold against the command handler.
const COMMANDS = JSON.parse(await readFile(new URL("../src/test/commands.json", import.meta.url), "utf8"));
const ORIGIN = "http://pendra.localhost";
const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};
// How long a step waits for the page: generous, since the machine may be busy with other work; every
// wait ends as soon as its condition holds.
const PATIENCE_MS = 120_000;
const MAC_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// Runs in the page before its script: answers commands from a settings record, logs every call
// and lets the test emit native events through window.__emit. With holdSaves, a save never answers, so
// its toast stays however long the test takes (the "Saved" toast goes after 2 s of real time).
function fakeBridge({ config, holdSaves }) {
  const handlers = {};
  window.__calls = [];
  const answer = (name, args) => {
    window.__calls.push(args === undefined ? [name] : [name, args]);
    if (name === "get_config") return structuredClone(config);
    if (name === "get_api_key") return "sk-stored";
    if (name === "save_config" && holdSaves) return new Promise(() => {});
    return null;
  };
  window.__emit = (event, payload) => (handlers[event] ?? []).forEach((handler) => handler({ event, id: 0, payload }));
  window.__PENDRA__ = {
    invoke: async (name, args) => answer(name, args),
    listen: async (event, handler) => {
      (handlers[event] ??= []).push(handler);
      return () => {};
    },
    window: {
      hide: async () => void answer("window.hide"),
      show: async () => {},
      setFocus: async () => {},
      startDragging: async () => {},
    },
  };
}

const config = {
  config_version: 2,
  provider: "openai",
  model: "gpt-4o",
  api_key: null,
  preview_before_paste: true,
  dark_mode: false,
  onboarding_completed: true,
  actions: [
    { id: "long", name: "Long", hotkey: "Option+P", prompt: "word ".repeat(200) },
    { id: "short", name: "Short", hotkey: "alt+shift+f", prompt: "Fix it." },
  ],
};

let browser;
before(async () => {
  browser = await chromium.launch({
    timeout: PATIENCE_MS,
    executablePath: process.env.PENDRA_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-dev-shm-usage"],
  });
});
after(() => browser?.close());

// Every call the page made to the fake bridge names a command the native side has, with its arguments.
const opened = [];
afterEach(async () => {
  for (const page of opened.splice(0)) {
    for (const [name, args] of await page.evaluate(() => window.__calls)) {
      if (name.startsWith("window.")) continue;
      assert.ok(name in COMMANDS, `no command "${name}"`);
      assert.deepEqual(Object.keys(args ?? {}).sort(), [...COMMANDS[name]].sort(), `the arguments of "${name}"`);
    }
  }
});

async function openPage({ width = 850, mac = false, settings = config, holdSaves = false } = {}) {
  const context = await browser.newContext({
    viewport: { width, height: 600 },
    ...(mac ? { userAgent: MAC_AGENT } : {}),
  });
  context.setDefaultTimeout(PATIENCE_MS);
  // The page's files come from the built folder itself; nothing leaves the browser.
  await context.route(`${ORIGIN}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = path === "/" ? "index.html" : path.slice(1);
    try {
      const body = await readFile(join(DIST, file));
      await route.fulfill({ body, contentType: TYPES[extname(file)] ?? "application/octet-stream" });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.addInitScript(fakeBridge, { config: settings, holdSaves });
  await page.goto(`${ORIGIN}/`);
  await page.locator(".tab-pane").waitFor();
  opened.push(page);
  return { page, errors };
}

const style = (locator, property) => locator.evaluate((element, name) => getComputedStyle(element)[name], property);

describe("the built settings page", () => {
  it("loads with its stylesheet: macOS chrome, badges in macOS form, one-line prompt previews", async () => {
    const { page, errors } = await openPage({ mac: true });
    assert.equal(await style(page.locator(".titlebar"), "paddingLeft"), "72px");
    assert.deepEqual(await page.locator(".hotkey-badge").allTextContents(), ["Option + P", "Option + Shift + F"]);
    const preview = page.locator(".prompt-preview").first();
    assert.equal(await style(preview, "textOverflow"), "ellipsis");
    assert.ok((await preview.boundingBox()).height < 24, "the long prompt stays on one line");
    assert.deepEqual(errors, []);
  });

  it("shows the preview dark, keeps the toast above it and pastes the edited text after hiding", async () => {
    const { page } = await openPage({ holdSaves: true });
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Save Changes" }).click();
    await page.getByRole("button", { name: "Toggle dark mode" }).click();
    await page.evaluate(() => window.__emit("preview-update", { original: "teh text", rewritten: "The text." }));
    const box = page.locator(".preview-box").first();
    assert.equal(await style(box, "backgroundColor"), "rgba(28, 38, 52, 0.95)");
    assert.equal(await style(box, "color"), "rgb(227, 234, 245)");
    const toastOnTop = await page.locator(".status-toast").evaluate((toast) => {
      const { x, y, width, height } = toast.getBoundingClientRect();
      return toast.contains(document.elementFromPoint(x + width / 2, y + height / 2));
    });
    assert.ok(toastOnTop, "the toast stays above the open dialog");

    await page.getByLabel("Rewritten").fill("The edited text.");
    await page.getByRole("button", { name: "Apply & Paste" }).click();
    const calls = await page.evaluate(() => window.__calls.map(([name]) => name));
    assert.deepEqual(calls.slice(-2), ["window.hide", "perform_paste"]);
    assert.deepEqual(await page.evaluate(() => window.__calls.at(-1)), ["perform_paste", { text: "The edited text." }]);
    await page.locator(".preview-overlay").waitFor({ state: "detached" });
  });

  it("stacks the header, the preview columns and the provider cards in a narrow window", async () => {
    const { page } = await openPage({ width: 700 });
    assert.equal(await style(page.locator(".titlebar"), "flexDirection"), "column");
    await page.getByRole("tab", { name: "Settings" }).click();
    const [openai, google] = await page.locator(".provider-card").all();
    assert.ok((await google.boundingBox()).y > (await openai.boundingBox()).y, "the provider cards take one column");
    await page.evaluate(() => window.__emit("preview-update", { original: "a", rewritten: "b" }));
    assert.equal(await style(page.locator(".preview-cols"), "flexDirection"), "column");
    assert.match(await style(page.locator(".preview-arrow"), "transform"), /^matrix\(0, 1, -1, 0/);
  });
});
