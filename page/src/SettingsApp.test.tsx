import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred, defaultConfig } from "./test/fakeNative";
import { renderApp } from "./test/renderApp";

const toast = () => document.querySelector(".status-toast");
const mainView = () => document.querySelector(".container.theme-light, .container.theme-dark");

describe("the load", () => {
  it("fills in a missing provider and missing flags, keeps unknown keys and sends them all back", async () => {
    const { provider: _, preview_before_paste, dark_mode, onboarding_completed, ...rest } = defaultConfig();
    const { native, user } = await renderApp({ answers: { get_config: () => ({ ...rest, extra: [1] }) } });

    expect(native.callsOf("get_api_key")).toEqual([{ name: "get_api_key", args: { provider: "openai" } }]);
    expect(screen.getByRole("heading", { name: "Welcome to Pendra" })).toBeTruthy();
    for (let step = 0; step < 3; step++)
      await user.click(screen.getByRole("button", { name: /Get Started|Next|Finish Setup/ }));

    const [{ args }] = native.callsOf("save_config");
    expect(args?.newConfig).toEqual({
      ...rest,
      extra: [1],
      provider: "openai",
      preview_before_paste: false,
      dark_mode: false,
      onboarding_completed: true,
    });
  });

  it("asks for the key of the configured provider and shows it in the key field", async () => {
    const { user } = await renderApp({
      config: { provider: "google", model: "gemini-2.5-pro" },
      answers: { get_api_key: ({ provider }) => (provider === "google" ? "AIza-stored" : "wrong") },
    });
    await user.click(screen.getByRole("tab", { name: "Settings" }));
    expect((screen.getByLabelText("API Key (Google Gemini)") as HTMLInputElement).value).toBe("AIza-stored");
  });

  it.each([
    [true, "Option+shift+p", "Option + Shift + P"],
    [false, "alt+shift+p", "Alt+shift+p"],
  ])("on macOS (%s) holds hotkeys in the macOS spelling from the load on", async (mac, stored, badge) => {
    const actions = [{ id: "a", name: "A", hotkey: "alt+shift+p", prompt: "p" }];
    const { native, user } = await renderApp({ mac, config: { actions } });
    expect(screen.getByText(badge, { selector: ".hotkey-badge" })).toBeTruthy();

    await user.click(screen.getByRole("switch", { name: "Toggle dark mode" }));
    expect(native.callsOf("save_config")[0].args?.newConfig).toMatchObject({ actions: [{ hotkey: stored }] });
  });

  it.each(["get_config", "get_api_key"])(
    "reports a failing %s on the toast and stays on the loading view",
    async (command) => {
      const logged = vi.spyOn(console, "error").mockImplementation(() => {});
      await renderApp({
        untilLoaded: false,
        answers: {
          [command]: () => {
            throw "keychain locked";
          },
        },
      });
      await waitFor(() => expect(toast()?.textContent).toBe("Failed to load settings."));
      expect(toast()?.className).toBe("status-toast error");
      expect(screen.getByText("Loading...").className).toBe("container app-loading");
      expect(logged).toHaveBeenCalledWith("keychain locked");
    },
  );
});

describe("the view choice and the native events", () => {
  it("shows the loading view until the settings arrive", async () => {
    const config = deferred();
    await renderApp({ untilLoaded: false, answers: { get_config: () => config.promise } });
    expect(screen.getByText("Loading...")).toBeTruthy();
    await act(async () => config.resolve(defaultConfig()));
    expect(screen.getByRole("tab", { name: "Actions", selected: true })).toBeTruthy();
  });

  it.each([
    ["openai", "Using OpenAI"],
    ["google", "Using Google Gemini"],
  ])("covers the main view with the processing view while a rewrite with %s runs", async (provider, hint) => {
    const { native } = await renderApp({ config: { provider } });
    await native.emit("processing_start", null);
    expect(screen.getByRole("heading", { name: "Refining text..." })).toBeTruthy();
    expect(screen.getByText(hint).className).toBe("hint");
    expect(mainView()).toBeNull();

    await native.emit("processing_complete", null);
    expect(screen.queryByText("Refining text...")).toBeNull();
    expect(mainView()).not.toBeNull();
  });

  it("opens the preview from the processing view, replaces it on a second one and drops it on a new rewrite", async () => {
    const { native, user } = await renderApp();
    await native.emit("processing_start", null);
    await native.emit("preview-update", { original: "teh text", rewritten: "The text." });
    expect(screen.getByText("teh text").className).toBe("preview-box");
    const field = screen.getByLabelText("Rewritten") as HTMLTextAreaElement;
    expect(field.value).toBe("The text.");

    await user.type(field, " Edited");
    await native.emit("preview-update", { original: "second", rewritten: "Second." });
    expect((screen.getByLabelText("Rewritten") as HTMLTextAreaElement).value).toBe("Second.");

    await native.emit("processing_start", null);
    await native.emit("processing_complete", null);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(native.callsOf("perform_paste")).toEqual([]);
  });

  it("keeps the wizard in view during a rewrite and opens its preview once setup is finished", async () => {
    const { native, user } = await renderApp({ config: { onboarding_completed: false } });
    await native.emit("processing_start", null);
    await native.emit("preview-update", { original: "a", rewritten: "b" });
    expect(screen.getByRole("heading", { name: "Welcome to Pendra" })).toBeTruthy();

    for (let step = 0; step < 3; step++)
      await user.click(screen.getByRole("button", { name: /Get Started|Next|Finish Setup/ }));
    expect(await screen.findByRole("dialog", { name: "Review Changes" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Settings", selected: true })).toBeTruthy();
  });

  it("stops listening to all three events when it goes away", async () => {
    const { native, unmount } = await renderApp();
    const events = ["preview-update", "processing_start", "processing_complete"];
    expect(events.map(native.listeners)).toEqual([1, 1, 1]);
    unmount();
    await waitFor(() => expect(events.map(native.listeners)).toEqual([0, 0, 0]));
  });
});

describe("the header", () => {
  it.each([
    [true, "titlebar mac-chrome", ".titlebar-drag"],
    [false, "titlebar", "h1.app-title"],
  ])(
    "on macOS (%s) is %j with the drag region on %s, and its tabs only switch the pane",
    async (mac, classes, drag) => {
      const { native, user } = await renderApp({ mac });
      expect(document.querySelector("header")?.className).toBe(classes);
      expect(document.querySelector("[data-pendra-drag-region]")).toBe(document.querySelector(drag));

      await user.click(screen.getByRole("tab", { name: "Settings" }));
      expect(screen.getByRole("tab", { name: "Actions" }).getAttribute("aria-selected")).toBe("false");
      expect(screen.getByRole("tab", { name: "Settings" }).className).toBe("segment active");
      expect(screen.getByRole("heading", { name: "Global Settings" })).toBeTruthy();
      expect(native.names()).toEqual(["get_config", "get_api_key"]);
    },
  );
});

describe("the preview dialog", () => {
  it("hides the window first and then pastes the edited text", async () => {
    const { native, user } = await renderApp();
    await native.emit("preview-update", { original: "hi", rewritten: "Hello." });
    const field = screen.getByLabelText("Rewritten");
    await user.clear(field);
    await user.type(field, "Hello there.");
    await user.click(screen.getByRole("button", { name: "Apply & Paste" }));

    expect(native.names().slice(-2)).toEqual(["window.hide", "perform_paste"]);
    expect(native.callsOf("perform_paste")[0].args).toEqual({ text: "Hello there." });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the dialog open and pastes nothing when the window cannot be hidden", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { native, user } = await renderApp({
      answers: {
        "window.hide": () => {
          throw "not allowed";
        },
      },
    });
    await native.emit("preview-update", { original: "hi", rewritten: "Hello." });
    await user.click(screen.getByRole("button", { name: "Apply & Paste" }));

    expect(native.callsOf("perform_paste")).toEqual([]);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(toast()?.textContent).toBe("Apply failed: not allowed");
    expect(toast()?.className).toBe("status-toast error");
  });

  it("drops the preview and hides the window on Cancel, quietly even when the hide fails", async () => {
    const { native, user } = await renderApp({
      answers: {
        "window.hide": () => {
          throw "not allowed";
        },
      },
    });
    await native.emit("preview-update", { original: "hi", rewritten: "Hello." });
    await user.click(screen.getByRole("button", { name: "Cancel" }));

    expect(screen.queryByRole("dialog")).toBeNull();
    expect(native.names().slice(-1)).toEqual(["window.hide"]);
    expect(native.callsOf("perform_paste")).toEqual([]);
    expect(toast()).toBeNull();
  });
});

describe("the dark-mode switch", () => {
  it("turns the main view dark at once and saves only the configuration", async () => {
    const save = deferred();
    const { native, user } = await renderApp({ answers: { save_config: () => save.promise } });
    const toggle = screen.getByRole("switch", { name: "Toggle dark mode" });
    await user.click(toggle);

    expect(mainView()?.className).toBe("container theme-dark");
    expect(toggle.className).toBe("theme-toggle active");
    expect(native.callsOf("save_config")[0].args?.newConfig).toEqual({ ...defaultConfig(), dark_mode: true });
    await act(async () => save.resolve(null));
    expect(native.callsOf("save_api_key")).toEqual([]);
    expect(toast()).toBeNull();
  });

  it("flips back and reports a refused save", async () => {
    const { user } = await renderApp({
      config: { dark_mode: true },
      answers: {
        save_config: () => {
          throw "Global hotkey manager unavailable. Please restart Pendra.";
        },
      },
    });
    await user.click(screen.getByRole("switch", { name: "Toggle dark mode" }));
    expect(mainView()?.className).toBe("container theme-dark");
    expect(toast()?.textContent).toBe("Error saving: Global hotkey manager unavailable. Please restart Pendra.");
  });
});

describe("the general save", () => {
  it("shows Saving..., then Saved, which goes 2000 ms later", async () => {
    const save = deferred();
    const { native, user } = await renderApp({ fakeTimers: true, answers: { save_config: () => save.promise } });
    await user.click(screen.getByRole("tab", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(toast()?.textContent).toBe("Saving...");
    expect(toast()?.className).toBe("status-toast success");

    await act(async () => save.resolve(null));
    expect(native.names().slice(-2)).toEqual(["save_config", "save_api_key"]);
    expect(toast()?.textContent).toBe("Saved");
    act(() => vi.advanceTimersByTime(1999));
    expect(toast()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(toast()).toBeNull();
  });

  it("leaves no timer behind when the page goes while Saved shows", async () => {
    const { user, unmount } = await renderApp({ fakeTimers: true });
    await user.click(screen.getByRole("tab", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(toast()?.textContent).toBe("Saved");
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("sends no key when the configuration is refused, and leaves the error on the toast", async () => {
    const { native, user } = await renderApp({
      fakeTimers: true,
      answers: {
        save_config: () => {
          throw new Error("Duplicate hotkey 'alt+p' is assigned to both 'A' and 'B'.");
        },
      },
    });
    await user.click(screen.getByRole("tab", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "Save Changes" }));

    expect(native.callsOf("save_api_key")).toEqual([]);
    act(() => vi.advanceTimersByTime(10_000));
    expect(toast()?.textContent).toBe("Error saving: Duplicate hotkey 'alt+p' is assigned to both 'A' and 'B'.");
    expect(toast()?.className).toBe("status-toast error");
  });

  it("stops at a failing key and keeps the working copy, while what was stored stays stored", async () => {
    const { native, user } = await renderApp({
      answers: {
        get_api_key: ({ provider }) => `${provider}-key`,
        save_api_key: ({ provider }) => {
          if (provider === "google") throw "Keychain is locked";
          return null;
        },
      },
    });
    await user.click(screen.getByRole("tab", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    await user.click(screen.getByRole("button", { name: /^OpenAI/ }));
    await user.click(screen.getByRole("tab", { name: "Actions" }));
    await user.click(screen.getByRole("button", { name: "New Action" }));

    expect(native.names().filter((name) => name.startsWith("save_"))).toEqual([
      "save_config",
      "save_api_key",
      "save_api_key",
    ]);
    expect(toast()?.textContent).toBe("Error saving: Keychain is locked");
    expect(screen.queryByLabelText("Name")).toBeNull();
    expect(document.querySelectorAll(".action-card")).toHaveLength(2);
  });

  it("deletes the configured provider's key when the key field is empty", async () => {
    const { native, user } = await renderApp({ answers: { get_api_key: () => "sk-old" } });
    await user.click(screen.getByRole("tab", { name: "Settings" }));
    await user.clear(screen.getByLabelText("API Key (OpenAI)"));
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() =>
      expect(native.callsOf("save_api_key")).toEqual([{ name: "save_api_key", args: { provider: "openai", key: "" } }]),
    );
  });
});

describe("changes made while a save is out", () => {
  const card = (name: string) => screen.getByRole("heading", { name }).closest(".action-card") as HTMLElement;
  const cardTexts = () => [...document.querySelectorAll(".action-card")].map((card) => card.textContent);
  const savedConfig = (native: Awaited<ReturnType<typeof renderApp>>["native"]) =>
    native.callsOf("save_config").at(-1)?.args?.newConfig as ReturnType<typeof defaultConfig>;
  // The first card's field edited and saved, then "Fix Grammar" deleted, while that save is out.
  const editThenDelete = async (user: UserEvent, field: string, text: string) => {
    await user.click(within(card("Polish, Professional")).getByRole("button", { name: "Edit" }));
    await user.clear(screen.getByLabelText(field));
    await user.type(screen.getByLabelText(field), text);
    await user.click(screen.getByRole("button", { name: "Save" }));
    await user.click(within(card("Fix Grammar")).getByRole("button", { name: "Delete" }));
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
  };

  it.each([
    {
      changes: "a prompt edit, then a delete",
      refuseFirst: false,
      make: (user: UserEvent) => editThenDelete(user, "Prompt", "MY CAREFUL NEW PROMPT"),
      stored: { actions: [{ ...defaultConfig().actions[0], prompt: "MY CAREFUL NEW PROMPT" }] },
      shown: () => expect(cardTexts()).toEqual(["Polish, ProfessionalAlt+PMY CAREFUL NEW PROMPT...EditDelete"]),
      toast: "Saved",
    },
    {
      changes: "a provider change, then dark mode",
      refuseFirst: false,
      async make(user: UserEvent) {
        await user.click(screen.getByRole("tab", { name: "Settings" }));
        await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
        await user.click(screen.getByRole("button", { name: "Save Changes" }));
        await user.click(screen.getByRole("switch", { name: "Toggle dark mode" }));
      },
      stored: { provider: "google", model: "gemini-2.5-flash", dark_mode: true },
      shown: () => {
        expect(mainView()?.className).toBe("container theme-dark");
        expect(screen.getByRole("button", { name: /Google Gemini/, pressed: true })).toBeTruthy();
      },
      toast: "Saved",
    },
    {
      changes: "a refused hotkey, then a delete",
      refuseFirst: true,
      make: (user: UserEvent) => editThenDelete(user, "Hotkey", "Option+Space"),
      stored: { actions: [defaultConfig().actions[0]] },
      shown: () => expect(cardTexts()).toEqual(["Polish, ProfessionalAlt+PMake it professional....EditDelete"]),
      // The later save stored its change, yet the refusal is what the user has to read.
      toast: "Error saving: Hotkey 'Option+Space' is invalid.",
    },
  ])("$changes: each stands, stored and on screen, when the saves answer late", async (row) => {
    const { make, refuseFirst, stored, shown, toast: said } = row;
    const held: ReturnType<typeof deferred>[] = [];
    const { native, user } = await renderApp({
      answers: {
        save_config: () => {
          held.push(deferred());
          return held.at(-1)!.promise;
        },
      },
    });
    await make(user);
    expect(toast()?.textContent).toBe("Saving...");

    for (let answered = 0; held.length > answered; answered++) {
      await act(async () => {
        if (refuseFirst && answered === 0) held[0].reject("Hotkey 'Option+Space' is invalid.");
        else held[answered].resolve(null);
      });
      if (held.length > answered + 1) expect(toast()?.textContent).not.toBe("Saved");
    }
    expect(savedConfig(native)).toMatchObject(stored);
    shown();
    expect(toast()?.textContent).toBe(said);
  });
});

describe("the toast's timers", () => {
  it.each([
    {
      next: "a refused dark-mode switch",
      async show(user: UserEvent) {
        await user.click(screen.getByRole("switch", { name: "Toggle dark mode" }));
      },
      text: "Error saving: Hotkey 'Option+F' is unavailable.",
      stays: 2500,
      goes: null,
    },
    {
      next: "a second Saved",
      async show(user: UserEvent) {
        await user.click(screen.getByRole("button", { name: "Save Changes" }));
      },
      text: "Saved",
      stays: 1999,
      goes: 1,
    },
  ])("give $next, shown 900 ms after a Saved, its own time", async ({ show, text, stays, goes }) => {
    let saves = 0;
    const { user } = await renderApp({
      fakeTimers: true,
      answers: {
        save_config: ({ newConfig }) => {
          saves += 1;
          if (saves > 1 && (newConfig as { dark_mode: boolean }).dark_mode) throw "Hotkey 'Option+F' is unavailable.";
          return null;
        },
      },
    });
    await user.click(screen.getByRole("tab", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(toast()?.textContent).toBe("Saved");
    await act(() => vi.advanceTimersByTimeAsync(900));

    await show(user);
    expect(toast()?.textContent).toBe(text);
    await act(() => vi.advanceTimersByTimeAsync(stays));
    expect(toast()?.textContent).toBe(text);
    if (goes === null) return;
    await act(() => vi.advanceTimersByTimeAsync(goes));
    expect(toast()).toBeNull();
  });
});
