// Hotkey texts in the words of the native hotkey grammar ("Option+P", "ctrl+alt+n", ...).

// What the keyboard calls the key that "Alt" and "Option" in hotkey texts stand for.
export function altKeyLabel(isMac: boolean): string {
  return isMac ? "Option" : "Alt";
}

const isAltWord = (part: string) => ["alt", "option"].includes(part.toLowerCase());

// On macOS the Alt modifier is spelled "Option"; every other part keeps its own letter case.
export function toMacHotkey(hotkey: string, isMac: boolean): string {
  if (!isMac) return hotkey;
  return hotkey
    .split("+")
    .map((part) => part.trim())
    .map((part) => (isAltWord(part) ? "Option" : part))
    .join("+");
}

const MAC_KEY_NAMES: Record<string, string> = {
  cmd: "Command",
  meta: "Command",
  super: "Command",
  win: "Command",
  shift: "Shift",
  alt: "Option",
  option: "Option",
  ctrl: "Control",
  control: "Control",
};

// The badge form. On macOS: macOS modifier names and upper-case single keys, spaced out. Elsewhere
// the stored text with its Alt modifier (written "alt" or "option") named as the keyboard names it.
export function formatHotkey(hotkey: string, isMac: boolean): string {
  if (!isMac) {
    return hotkey
      .split("+")
      .map((part) => (isAltWord(part.trim()) ? part.replace(part.trim(), altKeyLabel(false)) : part))
      .join("+");
  }
  return hotkey
    .split("+")
    .map((part) => part.trim().toLowerCase())
    .filter((part) => part !== "")
    .map((part) => MAC_KEY_NAMES[part] ?? (part.length === 1 ? part.toUpperCase() : part))
    .join(" + ");
}
