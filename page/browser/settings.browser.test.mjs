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
// its toast stays however long the test takes (the "Saved" toast goes after 2 s of real time). With
// refuseSaves, every save is refused with that text.
function fakeBridge({ config, holdSaves, refuseSaves }) {
  const handlers = {};
  window.__calls = [];
  const answer = (name, args) => {
    window.__calls.push(args === undefined ? [name] : [name, args]);
    if (name === "get_config") return structuredClone(config);
    if (name === "get_api_key") return "sk-stored";
    if (name === "save_config" && holdSaves) return new Promise(() => {});
    if (name === "save_config" && refuseSaves) throw new Error(refuseSaves);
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

async function openPage({
  width = 850,
  height = 600,
  mac = false,
  settings = config,
  holdSaves = false,
  refuseSaves = null,
  shows = ".tab-pane",
} = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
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
  await page.addInitScript(fakeBridge, { config: settings, holdSaves, refuseSaves });
  await page.goto(`${ORIGIN}/`);
  await page.locator(shows).waitFor();
  opened.push(page);
  return { page, errors };
}

// The default actions' names, as a first run has them.
const DEFAULT_ACTIONS = ["Polish, Professional", "Polish, Informal", "Fix Grammar", "Translate to English", "Shorten"];
const defaultActions = DEFAULT_ACTIONS.map((name, index) => ({
  id: `action-${index}`,
  name,
  hotkey: `Option+${"PFGTS"[index]}`,
  prompt: `Prompt of ${name}.`,
}));

// The text, and whether it lies inside the dialog, of what has the keyboard focus.
const focused = (page, dialog) =>
  page.evaluate((selector) => {
    const active = document.activeElement;
    return { text: active?.textContent ?? "", tag: active?.tagName, inDialog: !!active?.closest(selector) };
  }, dialog);

// Every button on screen is what a click at its centre reaches.
const buttonsUnderThePointer = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("button")]
      .filter((button) => {
        const { top, bottom, width } = button.getBoundingClientRect();
        return width > 0 && top >= 0 && bottom <= window.innerHeight;
      })
      .map((button) => {
        const { x, y, width, height } = button.getBoundingClientRect();
        const hit = document.elementFromPoint(x + width / 2, y + height / 2);
        return { button: button.textContent, reached: button.contains(hit) };
      }),
  );

const overlaps = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

const REFUSAL =
  "Hotkey 'Option+F' for action 'Polish, Informal' is unavailable: " +
  "BadAccess (attempt to access private resource denied)";

// The buttons whose visible part (inside the window and every scrolling box around them) shares
// pixels with the toast's box. Comparing boxes, since the toast lets the pointer through it.
const buttonsUnderTheToast = (page) =>
  page.evaluate(() => {
    const toast = document.querySelector(".status-toast").getBoundingClientRect();
    const clip = (a, b) => ({
      left: Math.max(a.left, b.left),
      top: Math.max(a.top, b.top),
      right: Math.min(a.right, b.right),
      bottom: Math.min(a.bottom, b.bottom),
    });
    return [...document.querySelectorAll("button")]
      .filter((button) => {
        let box = clip(button.getBoundingClientRect(), { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
        for (let around = button.parentElement; around; around = around.parentElement)
          if (getComputedStyle(around).overflowY !== "visible") box = clip(box, around.getBoundingClientRect());
        const shared = clip(box, toast);
        return shared.right > shared.left && shared.bottom > shared.top;
      })
      .map((button) => {
        const card = button.closest(".action-card");
        const name = card?.querySelector("h4")?.textContent ?? card?.querySelector("input")?.value;
        return card ? `${button.textContent} of ${name}` : button.textContent;
      });
  });

// The action card headed `name`.
const cardNamed = (page, name) =>
  page.locator(".action-card", { has: page.getByRole("heading", { name, exact: true }) });

async function assertFocused(page, locator, what) {
  const focused = await locator.evaluate((element) => element === document.activeElement);
  const instead = focused ? "" : await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 90));
  assert.ok(focused, `${what} has the focus, not ${instead}`);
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
    await page.getByRole("switch", { name: "Toggle dark mode" }).click();
    await page.evaluate(() => window.__emit("preview-update", { original: "teh text", rewritten: "The text." }));
    const box = page.locator(".preview-box").first();
    assert.equal(await style(box, "backgroundColor"), "rgba(28, 38, 52, 0.95)");
    assert.equal(await style(box, "color"), "rgb(227, 234, 245)");
    // Clicks pass through the toast; made hit-testable here, it is what lies on top.
    const toastOnTop = await page.locator(".status-toast").evaluate((toast) => {
      toast.style.pointerEvents = "auto";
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

  it("holds the keyboard in the delete dialog and deletes the action whose Delete was pressed", async () => {
    const { page } = await openPage({ settings: { ...config, actions: defaultActions } });
    const card = (name) => cardNamed(page, name);
    await card("Polish, Professional").getByRole("button", { name: "Delete" }).click();
    assert.deepEqual(await focused(page, ".confirm-modal"), { text: "Cancel", tag: "BUTTON", inDialog: true });
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.ok((await focused(page, ".confirm-modal")).inDialog, `${key} stays in the dialog`);
    }
    assert.equal(await page.locator("header").getAttribute("inert"), "");
    assert.equal(await page.locator("main").getAttribute("inert"), "");
    assert.equal((await focused(page, ".confirm-modal")).text, "Delete");
    await page.keyboard.press("Enter");
    await page.locator(".confirm-modal").waitFor({ state: "detached" });
    const saved = await page.evaluate(() => window.__calls.filter(([name]) => name === "save_config").at(-1)[1]);
    assert.deepEqual(
      saved.newConfig.actions.map((action) => action.name),
      DEFAULT_ACTIONS.filter((name) => name !== "Polish, Professional"),
    );
    await card("Polish, Professional").waitFor({ state: "detached" });

    // Closed by its Cancel, the dialog gives the focus back to the Delete that opened it.
    await card("Fix Grammar").getByRole("button", { name: "Delete" }).click();
    await page.keyboard.press("Enter");
    await page.locator(".confirm-modal").waitFor({ state: "detached" });
    const back = await page.evaluate(
      () => document.activeElement?.closest(".action-card")?.querySelector("h4")?.textContent,
    );
    assert.equal(back, "Fix Grammar");
    assert.equal((await focused(page, "main")).text, "Delete");
    assert.equal(await page.locator("main").getAttribute("inert"), null);
  });

  it("holds the keyboard in the preview dialog and gives the focus back when it closes", async () => {
    const { page } = await openPage();
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.evaluate(() => window.__emit("preview-update", { original: "teh text", rewritten: "The text." }));
    await page.locator(".preview-modal").waitFor();
    assert.deepEqual(await focused(page, ".preview-modal"), { text: "The text.", tag: "TEXTAREA", inDialog: true });
    const seen = new Set();
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press("Tab");
      const now = await focused(page, ".preview-modal");
      assert.ok(now.inDialog, `Tab ${i + 1} stays in the dialog, not on ${now.text}`);
      seen.add(now.text);
    }
    assert.deepEqual([...seen].sort(), ["Apply & Paste", "Cancel", "The text."]);
    await page.keyboard.press("Shift+Tab");
    assert.ok((await focused(page, ".preview-modal")).inDialog);
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.locator(".preview-modal").waitFor({ state: "detached" });
    assert.equal((await focused(page, "header")).text, "Settings");
  });

  it("keeps every button clear of an error toast, which reads as an error", async () => {
    const { page } = await openPage({ refuseSaves: REFUSAL });
    await page.getByRole("tab", { name: "Settings" }).click();
    const save = page.getByRole("button", { name: "Save Changes" });
    await save.click();
    const toast = page.locator(".status-toast.error");
    await toast.waitFor();
    assert.equal(await toast.textContent(), `Error saving: ${REFUSAL}`);
    assert.equal(await style(toast, "borderColor"), "rgb(226, 68, 68)");
    assert.match(await style(toast, "boxShadow"), /rgb\(226, 68, 68\)/);
    assert.ok(!overlaps(await toast.boundingBox(), await save.boundingBox()), "the toast is clear of Save Changes");
    for (const top of [false, true]) {
      await page.locator("main").evaluate((main, atTop) => (main.scrollTop = atTop ? 0 : main.scrollHeight), top);
      for (const { button, reached } of await buttonsUnderThePointer(page)) assert.ok(reached, `${button} is reached`);
    }
    await save.click();
    assert.equal((await page.evaluate(() => window.__calls.filter(([name]) => name === "save_config"))).length, 2);
  });

  it("lets a first run press Finish Setup again past an error toast", async () => {
    const { page } = await openPage({
      settings: { ...config, onboarding_completed: false },
      refuseSaves: REFUSAL,
      shows: ".onboarding-container",
    });
    await page.getByRole("button", { name: "Get Started" }).click();
    await page.getByRole("button", { name: "Next" }).click();
    const finish = page.getByRole("button", { name: "Finish Setup" });
    await finish.click();
    const toast = page.locator(".status-toast.error");
    await toast.waitFor();
    assert.ok(!overlaps(await toast.boundingBox(), await finish.boundingBox()), "the toast is clear of Finish Setup");
    for (const { button, reached } of await buttonsUnderThePointer(page)) assert.ok(reached, `${button} is reached`);
    await finish.click();
    assert.equal((await page.evaluate(() => window.__calls.filter(([name]) => name === "save_config"))).length, 2);
  });

  it("names Alt in the badges off macOS, opens each tab at its top and keeps an unnamed card's heading", async () => {
    const actions = [
      ...defaultActions,
      { id: "unnamed", name: "", hotkey: "ctrl+alt+n", prompt: "No name." },
      ...defaultActions.map((action) => ({ ...action, id: `${action.id}-again`, hotkey: `Ctrl+${action.hotkey}` })),
    ];
    const { page } = await openPage({ settings: { ...config, actions } });
    const badges = await page.locator(".hotkey-badge").allTextContents();
    assert.deepEqual(badges.slice(0, 6), ["Alt+P", "Alt+F", "Alt+G", "Alt+T", "Alt+S", "ctrl+Alt+n"]);
    const headings = page.locator(".action-header h4");
    const named = (await headings.nth(0).boundingBox()).height;
    assert.ok(named > 10);
    assert.equal((await headings.nth(5).boundingBox()).height, named, "the unnamed card keeps its heading's line");

    const content = page.locator("main");
    await content.evaluate((main) => (main.scrollTop = main.scrollHeight));
    assert.ok((await content.evaluate((main) => main.scrollTop)) > 0, "the Actions tab scrolls");
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Global Settings" }).waitFor();
    assert.equal(await content.evaluate((main) => main.scrollTop), 0);
    await content.evaluate((main) => (main.scrollTop = main.scrollHeight));
    await page.getByRole("tab", { name: "Actions" }).click();
    await page.getByRole("heading", { name: "Automation Actions" }).waitFor();
    assert.equal(await content.evaluate((main) => main.scrollTop), 0);
  });

  // The settings window cannot be resized and its content asks for 850x600, so that is also its least
  // size; the larger window stands for every size above it.
  const SIZES = [
    [850, 600],
    [1280, 800],
  ];
  const scrollTo = (page, at) =>
    page.locator("main").evaluate((main, part) => (main.scrollTop = part * main.scrollHeight), at);
  const lastCard = (page) => page.locator(".action-card").last();
  const refuseSettings = async (page) => {
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Save Changes" }).click();
  };
  // Each view with an error toast up, and where the scrolling content is looked at (parts of its height).
  const VIEWS = [
    { view: "the Settings tab", show: refuseSettings, scrolls: [0, 0.25, 0.5, 1] },
    {
      view: "the Actions tab with the last card's editor open",
      async show(page) {
        await lastCard(page).getByRole("button", { name: "Edit" }).click();
        await lastCard(page).getByRole("button", { name: "Save" }).click();
        await page.locator(".status-toast.error").waitFor();
        await lastCard(page).getByRole("button", { name: "Edit" }).click();
      },
      scrolls: [0, 0.25, 0.5, 0.75, 1],
    },
    {
      view: "the wizard",
      settings: { ...config, actions: defaultActions, onboarding_completed: false },
      shows: ".onboarding-container",
      async show(page) {
        await page.getByRole("button", { name: "Get Started" }).click();
        await page.getByRole("button", { name: "Next" }).click();
        await page.getByRole("button", { name: "Finish Setup" }).click();
      },
    },
    {
      view: "the delete dialog",
      async show(page) {
        await refuseSettings(page);
        await page.getByRole("tab", { name: "Actions" }).click();
        await lastCard(page).getByRole("button", { name: "Delete" }).click();
      },
    },
    {
      view: "the preview",
      async show(page) {
        await refuseSettings(page);
        const long = { original: "a ".repeat(900), rewritten: "b ".repeat(900) };
        await page.evaluate((payload) => window.__emit("preview-update", payload), long);
        await page.locator(".preview-modal").waitFor();
      },
    },
  ];
  for (const [width, height] of SIZES) {
    for (const { view, settings = { ...config, actions: defaultActions }, shows, show, scrolls = [null] } of VIEWS) {
      it(`keeps an error toast off every button of ${view} at ${width}x${height}`, async () => {
        const { page } = await openPage({ width, height, settings, shows, refuseSaves: REFUSAL });
        await show(page);
        await page.locator(".status-toast.error").waitFor();
        for (const at of scrolls) {
          if (at !== null) await scrollTo(page, at);
          assert.deepEqual(await buttonsUnderTheToast(page), [], `scrolled to ${at ?? "nowhere"}`);
        }
      });
    }
  }

  it("walks the Actions tab by keyboard without the focus falling to the page", async () => {
    const { page } = await openPage({ settings: { ...config, actions: defaultActions } });
    const editor = page.locator(".action-card.editing");
    const edit = (name) => () => cardNamed(page, name).getByRole("button", { name: "Edit" });
    const remove = (name) => () => cardNamed(page, name).getByRole("button", { name: "Delete" });
    const tabs = (count) => Array(count).fill("Tab");
    const confirm = ["Enter", "Tab", "Enter"];
    // Each step: where it starts (null: where the one before left the focus), the keys, the control
    // that has the focus then, and the card whose removal the step waits for.
    const steps = [
      ["Edit", edit("Polish, Professional"), ["Enter"], () => editor.getByLabel("Name")],
      ["the editor's Cancel", null, [...tabs(3), "Enter"], edit("Polish, Professional")],
      ["the editor's Save", null, ["Enter", "End", "!", ...tabs(4), "Enter"], edit("Polish, Professional!")],
      ["New Action", null, ["Shift+Tab", "Enter"], () => editor.getByLabel("Name")],
      ["the new action's Save", null, [...tabs(4), "Enter"], edit("New Action")],
      ["a delete in the list", null, ["Tab", ...confirm], remove("Polish, Professional!"), "New Action"],
      ["a delete of the last card", remove("Shorten"), confirm, remove("Translate to English"), "Shorten"],
    ];
    for (const [step, start, keys, target, removed] of steps) {
      if (start) await start().focus();
      for (const key of keys) await page.keyboard.press(key);
      if (removed) await cardNamed(page, removed).waitFor({ state: "detached" });
      await target().waitFor();
      await assertFocused(page, target(), `after ${step}, the control expected`);
    }
    const names = await page.locator(".action-header h4").allTextContents();
    assert.deepEqual(names, ["Polish, Professional!", "Polish, Informal", "Fix Grammar", "Translate to English"]);
  });

  it("moves the focus to New Action when the only card is deleted, and into the view after the wizard", async () => {
    const only = [{ id: "only", name: "Only", hotkey: "Option+O", prompt: "Only." }];
    const { page } = await openPage({ settings: { ...config, actions: only } });
    await page.getByRole("button", { name: "Delete" }).focus();
    for (const key of ["Enter", "Tab", "Enter"]) await page.keyboard.press(key);
    await page.locator(".action-card").waitFor({ state: "detached" });
    await assertFocused(page, page.getByRole("button", { name: "New Action" }), "New Action");

    const firstRun = { ...config, onboarding_completed: false };
    const { page: wizard } = await openPage({ settings: firstRun, shows: ".onboarding-container" });
    for (const key of ["Tab", "Enter", "Enter", "Enter"]) await wizard.keyboard.press(key);
    await wizard.getByRole("heading", { name: "Global Settings" }).waitFor();
    await assertFocused(wizard, wizard.getByRole("switch", { name: "Toggle dark mode" }), "the view's first control");
  });

  it("gives the focus to a preview that came while the delete dialog was answered, and back after it", async () => {
    const { page } = await openPage({ settings: { ...config, actions: defaultActions } });
    const remove = (name) => cardNamed(page, name).getByRole("button", { name: "Delete" });
    // Each row: the delete dialog's button pressed with the preview behind it, and the card whose Delete
    // has the focus once the preview is closed.
    for (const [answer, after] of [
      ["Cancel", "Fix Grammar"],
      ["Delete", "Translate to English"],
    ]) {
      await remove("Fix Grammar").focus();
      await page.keyboard.press("Enter");
      await page.evaluate(() => window.__emit("preview-update", { original: "teh text", rewritten: "The text." }));
      await page.locator(".preview-modal").waitFor();
      // The question on top is answered first: the preview takes nothing from under the user's fingers.
      const dialogCancel = page.locator(".confirm-modal").getByRole("button", { name: "Cancel" });
      await assertFocused(page, dialogCancel, "the dialog's Cancel");
      if (answer === "Delete") await page.keyboard.press("Tab");
      await page.keyboard.press("Enter");
      await page.locator(".confirm-modal").waitFor({ state: "detached" });
      await assertFocused(page, page.getByLabel("Rewritten"), `after the dialog's ${answer}, the preview's edit box`);
      for (const key of ["Tab", "Enter"]) await page.keyboard.press(key);
      await page.locator(".preview-modal").waitFor({ state: "detached" });
      await cardNamed(page, "Fix Grammar").waitFor({ state: answer === "Delete" ? "detached" : "attached" });
      await assertFocused(page, remove(after), `after the preview, the Delete of ${after}`);
    }
  });
});
