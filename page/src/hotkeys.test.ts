import { describe, expect, it } from "vitest";
import { formatHotkey, toMacHotkey } from "./hotkeys";

describe("toMacHotkey", () => {
  it.each([
    ["alt+shift+p", "Option+shift+p"],
    ["ctrl + OPTION + k", "ctrl+Option+k"],
    ["Cmd++P", "Cmd++P"],
    ["Option+P", "Option+P"],
    [" Alt + F5 ", "Option+F5"],
    ["", ""],
  ])("on macOS turns %j into %j", (text, result) => {
    expect(toMacHotkey(text, true)).toBe(result);
  });

  it("leaves every text alone elsewhere", () => {
    expect(toMacHotkey("ctrl + alt + k", false)).toBe("ctrl + alt + k");
  });
});

describe("formatHotkey", () => {
  it.each([
    ["Option+P", "Option + P"],
    ["ctrl+alt+n", "Control + Option + N"],
    ["cmd+shift+f5", "Command + Shift + f5"],
    ["Cmd++P", "Command + P"],
    ["META+Super+win+Control+OPTION+x", "Command + Command + Command + Control + Option + X"],
    ["Alt+Space", "Option + space"],
    ["alt+shift+p", "Option + Shift + P"],
  ])("on macOS shows %j as %j", (text, badge) => {
    expect(formatHotkey(text, true)).toBe(badge);
  });

  it.each([
    ["Option+P", "Alt+P"],
    ["ctrl+alt+n", "ctrl+Alt+n"],
    ["ctrl + OPTION + k", "ctrl + Alt + k"],
    ["Cmd++P", "Cmd++P"],
    ["Optional+P", "Optional+P"],
    ["Ctrl+Shift+F5", "Ctrl+Shift+F5"],
  ])("elsewhere shows %j as %j", (text, badge) => {
    expect(formatHotkey(text, false)).toBe(badge);
  });
});
