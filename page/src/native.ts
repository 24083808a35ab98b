// The page's one road to the native side: commands, events and its own window.
import type { NativeEvent, PendraBridge } from "./bridge";

export type { NativeEvent };

// Spread onto an element to let a primary press on it (not on its children) move the window.
export const dragRegion = { "data-pendra-drag-region": "" } as const;

function bridge(): PendraBridge {
  const native = window.__PENDRA__;
  if (!native) throw "Pendra's native side is not available";
  return native;
}

export async function invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  return bridge().invoke<T>(name, args);
}

export async function listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void) {
  return bridge().listen<T>(event, handler);
}

export async function hideWindow() {
  return bridge().window.hide();
}

export async function showWindow() {
  return bridge().window.show();
}

export async function focusWindow() {
  return bridge().window.setFocus();
}
