import { useRef } from "react";
import { errorText } from "./config";

export const SAVED_TOAST_MS = 2000;

// Saves run one after another, and each builds what it sends when its turn comes, so no save drops
// a change made while an earlier one was out. The toast speaks for a run of saves that follow each
// other: "Saving..." while one is out, then the refusal if one was refused, else "Saved" once the
// last of them has stored everything. A quiet save (the dark-mode switch) reports only a refusal.
export function useSaveQueue(showStatus: (text: string, clearAfterMs?: number) => void) {
  const run = useRef({ tail: Promise.resolve(), waiting: 0, refusal: null as string | null, reported: false });

  // Resolves with whether this save stored everything; never rejects.
  return (save: () => Promise<void>, quiet = false): Promise<boolean> => {
    const queue = run.current;
    queue.waiting += 1;
    if (!quiet) {
      queue.reported = true;
      showStatus("Saving...");
    }
    const done = queue.tail.then(async () => {
      let stored = true;
      try {
        await save();
      } catch (error) {
        stored = false;
        queue.refusal = `Error saving: ${errorText(error)}`;
        showStatus(queue.refusal);
      }
      queue.waiting -= 1;
      if (queue.waiting === 0) {
        if (queue.refusal) showStatus(queue.refusal);
        else if (queue.reported) showStatus("Saved", SAVED_TOAST_MS);
        queue.refusal = null;
        queue.reported = false;
      }
      return stored;
    });
    queue.tail = done.then(() => {});
    return done;
  };
}
