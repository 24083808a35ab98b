import { useEffect, useRef, useState } from "react";

// The status toast's one text. A new message replaces the old one together with its timer, so a
// timer only ever clears the message it was set for.
export function useStatusToast() {
  const [statusText, setStatusText] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const showStatus = (text: string, clearAfterMs?: number) => {
    clearTimeout(timer.current);
    timer.current = clearAfterMs === undefined ? undefined : setTimeout(() => setStatusText(""), clearAfterMs);
    setStatusText(text);
  };
  return { statusText, showStatus };
}
