// Keyboard focus helpers: the page never leaves the focus on the document's body.
export const FOCUSABLE = "button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [href], [tabindex]";

// Whether the element took the focus (one that is gone, or behind an open dialog, cannot).
export function focusOn(element: Element | null | undefined): boolean {
  if (!(element instanceof HTMLElement) || !element.isConnected || element === document.body) return false;
  element.focus();
  return document.activeElement === element;
}

// The focus is lost when nothing holds it, or when what held it has just been removed.
export function focusIsLost(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

// Gives the focus to the first control in `root` that can take it.
export function focusFirstControl(root: ParentNode = document): boolean {
  return [...root.querySelectorAll(FOCUSABLE)].some(focusOn);
}
