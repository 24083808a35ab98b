import { useEffect, useRef, useState } from "react";
import { FOCUSABLE, focusFirstControl, focusIsLost, focusOn } from "./focus";

interface OpenDialog {
  frame: { current: HTMLElement | null };
  start: { current: HTMLElement | null };
  returnTo: Element | null;
}

// The dialogs on screen, in the order they opened.
const openDialogs: OpenDialog[] = [];

// A dialog that holds the keyboard while everything behind it is inert: the focus moves to `start`
// when it opens, Tab and Shift+Tab go round its own controls, and the control that had the focus
// before it opened gets it back when it closes. When that control is gone, or lies behind another
// dialog still open, that dialog takes the focus (and later returns it there), else the first
// control of the view does.
export function useDialogFocus<Start extends HTMLElement>() {
  const dialog = useRef<HTMLDivElement>(null);
  const start = useRef<Start>(null);
  // Taken while rendering, before the dialog's own controls exist.
  const [opener] = useState(() => document.activeElement);

  useEffect(() => {
    const self: OpenDialog = { frame: dialog, start, returnTo: opener };
    openDialogs.push(self);
    start.current?.focus();
    const cycle = (event: KeyboardEvent) => {
      const frame = dialog.current;
      // A dialog shown behind another one (itself inert then) leaves the keys to that one.
      if (event.key !== "Tab" || !frame || frame.closest("[inert]")) return;
      const controls = [...frame.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (controls.length === 0) return;
      const at = controls.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? controls.length - 1 : at - 1) : (at + 1) % controls.length;
      event.preventDefault();
      controls[next].focus();
    };
    document.addEventListener("keydown", cycle);
    return () => {
      document.removeEventListener("keydown", cycle);
      openDialogs.splice(openDialogs.indexOf(self), 1);
      // Runs after the page has dropped the inert marks. The focus may have moved on already.
      if (!focusIsLost() || focusOn(self.returnTo)) return;
      const holder = [...openDialogs].reverse().find((other) => other.frame.current?.closest("[inert]") === null);
      if (holder) {
        if (!holder.returnTo?.isConnected) holder.returnTo = self.returnTo;
        if (focusOn(holder.start.current)) return;
      }
      focusFirstControl();
    };
  }, [opener]);

  return { dialog, start };
}
