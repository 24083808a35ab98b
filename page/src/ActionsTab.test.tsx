import { screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Action } from "./config";
import { defaultConfig } from "./test/fakeNative";
import { renderApp } from "./test/renderApp";

const NEW_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const cards = () => [...document.querySelectorAll(".action-card")];
const savedActions = (native: Awaited<ReturnType<typeof renderApp>>["native"]) =>
  native.callsOf("save_config").map((call) => (call.args?.newConfig as { actions: Action[] }).actions);

describe("new actions", () => {
  it.each([
    [true, "Option+N"],
    [false, "Ctrl+Alt+N"],
  ])("on macOS (%s) saves a new action first and opens its editor", async (mac, hotkey) => {
    vi.spyOn(crypto, "randomUUID").mockReturnValue(NEW_ID);
    const { native, user } = await renderApp({ mac });
    await user.click(screen.getByRole("button", { name: "New Action" }));

    const created = { id: NEW_ID, name: "New Action", hotkey, prompt: "Summarize this text." };
    expect(savedActions(native)).toEqual([[created, ...defaultConfig().actions]]);
    expect(cards()[0].className).toBe("action-card editing");
    expect((within(cards()[0] as HTMLElement).getByLabelText("Hotkey") as HTMLInputElement).value).toBe(hotkey);
  });

  it("leaves the list as it was when the save is refused", async () => {
    const { user } = await renderApp({
      answers: {
        save_config: () => {
          throw "Duplicate hotkey 'Ctrl+Alt+N' is assigned to both 'A' and 'New Action'.";
        },
      },
    });
    await user.click(screen.getByRole("button", { name: "New Action" }));
    expect(cards().map((card) => card.querySelector("h4")?.textContent)).toEqual([
      "Polish, Professional",
      "Fix Grammar",
    ]);
    expect(document.querySelector(".status-toast")?.textContent).toMatch(/^Error saving: Duplicate hotkey/);
  });
});

describe("the editor", () => {
  it("opens with the macOS hotkey form, saves the typed values in place and closes", async () => {
    const actions = [
      { id: "a", name: "A", hotkey: "Option+A", prompt: "first" },
      { id: "b", name: "B", hotkey: "Option+B", prompt: "second" },
    ];
    const { native, user } = await renderApp({ mac: true, config: { actions } });
    await user.click(within(cards()[1] as HTMLElement).getByRole("button", { name: "Edit" }));
    const form = within(cards()[1] as HTMLElement);
    await user.clear(form.getByLabelText("Name"));
    await user.type(form.getByLabelText("Name"), " Bee ");
    await user.clear(form.getByLabelText("Hotkey"));
    await user.type(form.getByLabelText("Hotkey"), "alt+shift+b");
    await user.click(form.getByRole("button", { name: "Save" }));

    expect(savedActions(native)).toEqual([
      [actions[0], { id: "b", name: " Bee ", hotkey: "alt+shift+b", prompt: "second" }],
    ]);
    expect(cards()[1].className).toBe("action-card");
    expect(within(cards()[1] as HTMLElement).getByText("Option + Shift + B")).toBeTruthy();
  });

  it("writes nothing on Cancel and moves to another card on its Edit", async () => {
    const { native, user } = await renderApp();
    await user.click(within(cards()[0] as HTMLElement).getByRole("button", { name: "Edit" }));
    await user.type(screen.getByLabelText("Name"), " changed");
    await user.click(within(cards()[1] as HTMLElement).getByRole("button", { name: "Edit" }));
    expect(cards().map((card) => card.className)).toEqual(["action-card", "action-card editing"]);
    await user.click(screen.getByRole("button", { name: "Cancel" }));

    expect(cards().map((card) => card.className)).toEqual(["action-card", "action-card"]);
    expect(screen.getByText("Polish, Professional")).toBeTruthy();
    expect(native.callsOf("save_config")).toEqual([]);
  });

  it.each([
    ["", "..."],
    ["x".repeat(84), `${"x".repeat(84)}...`],
    ["y".repeat(85), `${"y".repeat(84)}...`],
  ])("previews a prompt of %# by its first 84 code units and an ellipsis", async (prompt, shown) => {
    await renderApp({ config: { actions: [{ id: "a", name: "A", hotkey: "Option+A", prompt }] } });
    expect(document.querySelector(".prompt-preview")?.textContent).toBe(shown);
  });
});

describe("deleting", () => {
  it("asks first, writes nothing on Cancel and saves the list without the action on Delete", async () => {
    const { native, user } = await renderApp();
    await user.click(within(cards()[0] as HTMLElement).getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("alertdialog", { name: "Delete Action" });
    expect(within(dialog).getByText("This action will be removed immediately.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(native.callsOf("save_config")).toEqual([]);

    await user.click(within(cards()[0] as HTMLElement).getByRole("button", { name: "Delete" }));
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(savedActions(native)).toEqual([[defaultConfig().actions[1]]]);
    expect(cards()).toHaveLength(1);
  });
});
