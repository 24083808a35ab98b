import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "./test/fakeNative";
import { renderApp } from "./test/renderApp";

const stepButton = () => document.querySelector<HTMLButtonElement>(".controls button")!;
const progress = () => screen.getByRole("progressbar");
const segments = () => [...document.querySelectorAll(".progress-bar-segment")].map((segment) => segment.className);

async function renderWizard(options: Parameters<typeof renderApp>[0] = {}) {
  return renderApp({ ...options, config: { onboarding_completed: false } });
}

describe("on macOS", () => {
  it("holds the user on Permissions until a check answers true, checking every 2000 ms", async () => {
    let granted = false;
    const { native, user } = await renderWizard({
      mac: true,
      fakeTimers: true,
      answers: { check_accessibility: () => granted },
    });
    expect(progress().getAttribute("aria-valuemax")).toBe("4");
    await user.click(screen.getByRole("button", { name: "Get Started" }));

    expect(screen.getByRole("heading", { name: "Permissions" })).toBeTruthy();
    expect(segments()).toEqual([
      "progress-bar-segment active",
      "progress-bar-segment active",
      "progress-bar-segment",
      "progress-bar-segment",
    ]);
    expect(screen.getByText("Permission missing").closest(".status-box")?.className).toBe("status-box warning");
    expect(document.querySelector(".status-detail")?.textContent).toBe(
      "Open Privacy & Security → Accessibility and enable Pendra.",
    );
    expect(stepButton().className).toBe("secondary-btn");
    expect(stepButton().textContent).toBe("Check Again");

    const checks = native.callsOf("check_accessibility").length;
    await user.click(stepButton());
    expect(native.callsOf("check_accessibility")).toHaveLength(checks + 1);
    expect(screen.getByRole("heading", { name: "Permissions" })).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Open System Settings" }));
    expect(native.names().at(-1)).toBe("open_accessibility_settings");

    granted = true;
    await act(async () => vi.advanceTimersByTime(2000));
    expect(screen.getByText("Permission granted").closest(".status-box")?.className).toBe("status-box success");
    expect(screen.queryByRole("button", { name: "Open System Settings" })).toBeNull();
    expect(stepButton().className).toBe("primary-btn");
    expect(screen.getByRole("heading", { name: "Permissions" })).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByRole("heading", { name: "How it Works" })).toBeTruthy();
    expect([...document.querySelectorAll(".feature-list strong")].map((key) => key.textContent)).toEqual([
      "Option+P",
      "Option+F",
      "Option+G",
    ]);
    expect([...document.querySelectorAll(".key-cap")].map((key) => key.textContent)).toEqual([
      "Select Text",
      "Option",
      "P",
    ]);
  });

  it("shows ... on the button while a check is under way", async () => {
    const check = deferred<boolean>();
    await renderWizard({ mac: true, answers: { check_accessibility: () => check.promise } });
    expect(await screen.findByRole("button", { name: "Get Started..." })).toBe(stepButton());
    await act(async () => check.resolve(true));
    expect(stepButton().textContent).toBe("Get Started");
  });
});

describe("elsewhere", () => {
  it("has three steps with the Alt shortcuts the default hotkeys are on, and no repeated checks", async () => {
    const { native, user } = await renderWizard({ fakeTimers: true, answers: { check_accessibility: () => false } });
    expect(progress().getAttribute("aria-valuemax")).toBe("3");
    expect(progress().getAttribute("aria-valuenow")).toBe("1");
    await user.click(screen.getByRole("button", { name: "Get Started" }));

    expect(screen.getByRole("heading", { name: "How it Works" })).toBeTruthy();
    expect([...document.querySelectorAll(".feature-list li")].map((item) => item.textContent)).toEqual([
      "Alt+P Make it professional",
      "Alt+F Make it friendly",
      "Alt+G Fix grammar",
    ]);
    expect([...document.querySelectorAll(".key-cap")].map((key) => key.textContent)).toEqual([
      "Select Text",
      "Alt",
      "P",
    ]);
    const checks = native.callsOf("check_accessibility").length;
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(native.callsOf("check_accessibility")).toHaveLength(checks);
  });
});

describe("finishing", () => {
  it("saves onboarding as completed and opens the Settings tab with Saved", async () => {
    const { native, user } = await renderWizard();
    await user.click(screen.getByRole("button", { name: "Get Started" }));
    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByRole("heading", { name: "Almost Done" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Finish Setup" }));

    expect(native.callsOf("save_config")[0].args?.newConfig).toMatchObject({ onboarding_completed: true });
    expect(screen.getByRole("tab", { name: "Settings", selected: true })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Global Settings" })).toBeTruthy();
    expect(document.querySelector(".status-toast")?.textContent).toBe("Saved");
  });

  it("stays on Almost Done with the error when the save fails, and saves again on the next press", async () => {
    let refusals = 1;
    const { native, user } = await renderWizard({
      answers: {
        save_config: () => {
          if (refusals-- > 0) throw "Global hotkey manager unavailable. Please restart Pendra.";
          return null;
        },
      },
    });
    await user.click(screen.getByRole("button", { name: "Get Started" }));
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.click(screen.getByRole("button", { name: "Finish Setup" }));

    expect(screen.getByRole("heading", { name: "Almost Done" })).toBeTruthy();
    expect(document.querySelector(".status-toast")?.textContent).toBe(
      "Error saving: Global hotkey manager unavailable. Please restart Pendra.",
    );
    await user.click(screen.getByRole("button", { name: "Finish Setup" }));
    expect(native.callsOf("save_config")).toHaveLength(2);
    expect(screen.getByRole("heading", { name: "Global Settings" })).toBeTruthy();
  });
});
