import { cleanup, configure } from "@testing-library/react";
import { afterEach, expect, vi } from "vitest";
import { contractBreaches } from "./commandContract";

// Testing Library moves fake timers itself (while it waits, and after each user event) once it finds them
// through a global `jest`; without one it waits for its own zero-delay timers in real time, which fake
// timers never run. With this, fake time moves only when a test or Testing Library moves it.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

// Waits end as soon as their condition holds; the bound is for a machine busy with other work.
configure({ asyncUtilTimeout: 60_000 });

afterEach(() => {
  // Every command the page called, and every one a fake answered, is one the native side has, with its arguments.
  expect(contractBreaches.splice(0)).toEqual([]);
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});
