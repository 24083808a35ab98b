import { useEffect, useRef, useState } from "react";

const FOCUSABLE = "button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [href], [tabindex]";

// A dialog that holds the keyboard while everything behind it is inert: the focus moves to `start`
// when it opens, Tab and Shift+Tab go round its own controls, and the control that had the focus
// before it opened gets it back when it closes.
export function useDialogFocus<Start extends HTMLElement>() {
  const dialog = useRef<HTMLDivElement>(null);
  const start = useRef<Start>(null);
  // Taken while rendering, before the dialog's own controls exist.
  const [opener] = useState(() => document.activeElement);

  useEffect(() => {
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
      // Runs after the page has dropped the inert marks, so the opener can take the focus again.
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [opener]);

  return { dialog, start };
}
