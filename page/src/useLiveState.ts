import { useRef, useState, type RefObject } from "react";

// State whose newest value can be read at once, before React renders it: a save that waits its turn
// builds on what the user did meanwhile, not on the render it was started from.
export function useLiveState<T>(initial: T): [T, (next: T | ((now: T) => T)) => void, RefObject<T>] {
  const [value, setValue] = useState(initial);
  const live = useRef(initial);
  const set = (next: T | ((now: T) => T)) => {
    live.current = typeof next === "function" ? (next as (now: T) => T)(live.current) : next;
    setValue(live.current);
  };
  return [value, set, live];
}
