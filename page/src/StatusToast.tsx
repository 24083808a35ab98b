import { useLayoutEffect, useRef } from "react";

const FAILURE_PREFIXES = ["Error saving: ", "Apply failed: "];

export const LOAD_FAILED = "Failed to load settings.";

// The gap kept between the toast and the scrolling content above it.
const ROOM_GAP_PX = 8;

export function isFailureText(text: string): boolean {
  return text === LOAD_FAILED || FAILURE_PREFIXES.some((prefix) => text.startsWith(prefix));
}

export function StatusToast({ text }: { text: string }) {
  const toast = useRef<HTMLDivElement>(null);
  // While the toast shows, the view around it learns how much room it takes at the window's foot
  // (--status-toast-room), so the scrolling content can end above it instead of passing beneath it.
  useLayoutEffect(() => {
    const element = toast.current;
    const view = element?.parentElement;
    if (!element || !view) return;
    const keepRoom = () =>
      view.style.setProperty(
        "--status-toast-room",
        `${Math.ceil(window.innerHeight - element.getBoundingClientRect().top) + ROOM_GAP_PX}px`,
      );
    keepRoom();
    // A longer text wraps onto more lines.
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(keepRoom) : null;
    resized?.observe(element);
    return () => {
      resized?.disconnect();
      view.style.removeProperty("--status-toast-room");
    };
  }, [text]);

  if (!text) return null;
  return (
    <div ref={toast} className={`status-toast ${isFailureText(text) ? "error" : "success"}`} role="status">
      {text}
    </div>
  );
}
