import { render, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, vi } from "vitest";
import type { AppConfig } from "../config";
import { SettingsApp } from "../SettingsApp";
import { defaultConfig, installFakeNative, pretendPlatform, type Answer } from "./fakeNative";

interface Options {
  config?: Partial<AppConfig>;
  answers?: Record<string, Answer>;
  mac?: boolean;
  // Fake timers, so the test can jump over the page's pauses: their time moves only when moved.
  fakeTimers?: boolean;
  // Whether to wait until the loading view has gone.
  untilLoaded?: boolean;
}

// Mounts the page on a fake native side.
export async function renderApp({
  config = {},
  answers = {},
  mac = false,
  fakeTimers = false,
  untilLoaded = true,
}: Options = {}) {
  pretendPlatform(mac);
  if (fakeTimers) vi.useFakeTimers();
  const native = installFakeNative({ get_config: () => ({ ...defaultConfig(), ...config }), ...answers });
  const user = userEvent.setup(fakeTimers ? { advanceTimers: (ms) => vi.advanceTimersByTimeAsync(ms) } : {});
  const view = render(<SettingsApp />);
  if (untilLoaded) await waitFor(() => expect(view.container.querySelector(".app-loading")).toBeNull());
  return { native, user, ...view };
}
