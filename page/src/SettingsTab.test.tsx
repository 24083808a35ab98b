import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "./test/fakeNative";
import { renderApp } from "./test/renderApp";

const keyField = () => document.querySelector<HTMLInputElement>("input[type=password]")!;
const activeCards = () =>
  [...document.querySelectorAll(".provider-card.active, .model-card.active")].map((card) => card.textContent);

async function openSettings(options: Parameters<typeof renderApp>[0] = {}) {
  const app = await renderApp({
    ...options,
    answers: { get_api_key: ({ provider }) => `${provider}-stored`, ...options.answers },
  });
  await app.user.click(screen.getByRole("tab", { name: "Settings" }));
  return app;
}

describe("the provider switch", () => {
  it("keeps each provider's typed key in the cache and asks the keychain only on a first visit", async () => {
    const { native, user } = await openSettings();
    await user.clear(keyField());
    await user.type(keyField(), "  sk-typed  ");

    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    expect(keyField().value).toBe("google-stored");
    expect(keyField().placeholder).toBe("AIza...");
    expect(screen.getByText("API Key (Google Gemini)")).toBeTruthy();
    expect(activeCards()).toEqual(["Google Gemini", "Gemini 2.5 Flash RecommendedGood balance of speed and quality"]);
    expect(screen.getByText(/Costs are set by Google Gemini API\./).className).toBe("hint");

    await user.type(keyField(), "-edited");
    await user.click(screen.getByRole("button", { name: /^OpenAI/ }));
    expect(keyField().value).toBe("  sk-typed  ");
    expect(native.callsOf("get_api_key").map((call) => call.args?.provider)).toEqual(["openai", "google"]);
    expect(screen.getByText("Costs vary by model and provider. Most edits cost only cents.")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(native.callsOf("save_config")[0].args?.newConfig).toMatchObject({ provider: "openai", model: "gpt-4o" });
    expect(native.callsOf("save_api_key").map((call) => call.args)).toEqual([
      { provider: "openai", key: "sk-typed" },
      { provider: "google", key: "google-stored-edited" },
    ]);
    expect(keyField().value).toBe("  sk-typed  ");
  });

  it("selects the provider's first model on every switch, also back to the provider already chosen", async () => {
    const { native, user } = await openSettings({ config: { provider: "google", model: "gemini-2.5-flash-lite" } });
    expect(activeCards()).toEqual(["Google Gemini", "Gemini 2.5 Flash-Lite Lower costFast and economical"]);

    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    expect(activeCards()[1]).toMatch(/^Gemini 2.5 Flash Recommended/);
    expect(keyField().value).toBe("google-stored");
    expect(native.callsOf("get_api_key")).toHaveLength(2);

    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    expect(native.callsOf("get_api_key")).toHaveLength(2);
  });

  it("drops a keychain answer that comes after the user chose another provider", async () => {
    let answerGoogle: (key: string) => void = () => {};
    const googleAnswered = new Promise<string>((resolve) => (answerGoogle = resolve));
    const { native, user } = await openSettings({
      answers: { get_api_key: ({ provider }) => (provider === "google" ? googleAnswered : "sk-stored") },
    });
    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    await user.click(screen.getByRole("button", { name: /^OpenAI/ }));
    expect(keyField().value).toBe("sk-stored");

    await act(async () => {
      answerGoogle("AIza-late");
      await googleAnswered;
    });
    expect(keyField().value).toBe("sk-stored");
    expect(activeCards()[0]).toBe("OpenAIRecommended");
    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(native.callsOf("save_config")[0].args?.newConfig).toMatchObject({ provider: "openai" });
    expect(native.callsOf("save_api_key").map((call) => call.args)).toEqual([{ provider: "openai", key: "sk-stored" }]);
  });

  it.each([
    [true, "AIza-typed"],
    [false, "AIza-stored"],
  ])("with a key typed (%s) while the keychain answers late, the field ends holding %j", async (types, kept) => {
    const google = deferred<string>();
    const { native, user } = await openSettings({
      answers: { get_api_key: ({ provider }) => (provider === "google" ? google.promise : "openai-stored") },
    });
    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    if (types) {
      await user.clear(keyField());
      await user.type(keyField(), "AIza-typed");
    }
    await act(async () => google.resolve("AIza-stored"));
    expect(keyField().value).toBe(kept);
    expect(screen.getByText("API Key (Google Gemini)")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(native.callsOf("save_api_key").map((call) => call.args)).toEqual([
      { provider: "openai", key: "openai-stored" },
      { provider: "google", key: kept },
    ]);
  });

  it("stores each key under its own provider when the switch comes while a save is out", async () => {
    const save = deferred();
    const { native, user } = await openSettings({ answers: { save_config: () => save.promise } });
    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    expect(keyField().value).toBe("google-stored");

    await act(async () => save.resolve(null));
    expect(native.callsOf("save_api_key").map((call) => call.args)).toEqual([
      { provider: "openai", key: "openai-stored" },
    ]);
    expect(screen.getByRole("button", { name: /Google Gemini/, pressed: true })).toBeTruthy();
  });

  it("changes nothing when the keychain cannot be asked", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { user } = await openSettings({
      answers: {
        get_api_key: ({ provider }) => {
          if (provider === "google") throw "no keychain";
          return "sk-stored";
        },
      },
    });
    await user.click(screen.getByRole("button", { name: /Google Gemini/ }));
    expect(activeCards()).toEqual(["OpenAIRecommended", "GPT-4o RecommendedOpenAI's latest and most capable model"]);
    expect(keyField().value).toBe("sk-stored");
    expect(logged).toHaveBeenCalledWith("no keychain");
    expect(document.querySelector(".status-toast")).toBeNull();
  });
});

describe("the other settings", () => {
  it("edits the model and the preview flag in the working copy and stores them with Save Changes", async () => {
    const { native, user } = await openSettings({ config: { model: "an-old-model", preview_before_paste: true } });
    expect(activeCards()).toEqual(["OpenAIRecommended"]);

    await user.click(screen.getByRole("button", { name: /GPT-4o-mini/ }));
    await user.click(screen.getByRole("checkbox", { name: "Show preview before pasting" }));
    expect(native.callsOf("save_config")).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(native.callsOf("save_config")[0].args?.newConfig).toMatchObject({
      model: "gpt-4o-mini",
      preview_before_paste: false,
    });
    expect(native.callsOf("save_api_key").map((call) => call.args)).toEqual([
      { provider: "openai", key: "openai-stored" },
    ]);
  });
});

describe("the chosen cards and the theme switch", () => {
  const pressed = () => screen.getAllByRole("button", { pressed: true }).map((card) => card.textContent);
  const dark = () => screen.getByRole("switch", { name: "Toggle dark mode" }).getAttribute("aria-checked");

  it("tell assistive technology which provider, model and theme are chosen", async () => {
    const { user } = await openSettings();
    const card = (name: RegExp) => () => screen.getByRole("button", { name });
    const gpt4o = "GPT-4o RecommendedOpenAI's latest and most capable model";
    const mini = "GPT-4o-mini Lower costLower cost and good for basic edits";
    const flash = "Gemini 2.5 Flash RecommendedGood balance of speed and quality";
    const steps: [string, (() => HTMLElement) | null, string[], string][] = [
      ["at the load", null, ["OpenAIRecommended", gpt4o], "false"],
      ["a model picked", card(/GPT-4o-mini/), ["OpenAIRecommended", mini], "false"],
      ["a provider switch", card(/Google Gemini/), ["Google Gemini", flash], "false"],
      ["dark mode on", () => screen.getByRole("switch"), ["Google Gemini", flash], "true"],
    ];
    for (const [step, control, cards, checked] of steps) {
      if (control) await user.click(control());
      expect([step, pressed(), dark()]).toEqual([step, cards, checked]);
    }
    // The cards not chosen say so too.
    expect(screen.getAllByRole("button", { pressed: false }).map((card) => card.textContent)).toHaveLength(3);
  });
});
