// The native bridge script in a DOM, with the script message channel played by the test, and the
// page's wrapper module on top of it.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import bridgeSource from "../../src/shell/bridge.js?raw";
import { dragRegion, hideWindow, invoke, listen } from "./native";

type Message = { cmd: string; args: Record<string, unknown> };
const answers: Record<string, (args: Record<string, unknown>) => unknown> = {};
// Answers travel as JSON text, as the native side sends them.
const postMessage = vi.fn(async (message: Message) => {
  const answer = answers[message.cmd];
  if (!answer) throw new Error(`Command ${message.cmd} not found`);
  return JSON.stringify(answer(message.args));
});

function deliver(event: string, ids: number[], payload: unknown) {
  window.dispatchEvent(new CustomEvent("pendra:event", { detail: { event, ids, payload } }));
}

beforeAll(() => {
  Object.assign(window, { webkit: { messageHandlers: { pendra: { postMessage } } } });
  new Function(bridgeSource)();
});

beforeEach(() => {
  postMessage.mockClear();
  for (const key of Object.keys(answers)) delete answers[key];
  answers["shell:event.listen"] = () => null;
  answers["shell:event.unlisten"] = () => null;
});

describe("commands", () => {
  it("resolve with the value and reject with the plain error text", async () => {
    answers.echo = (args) => args.value;
    await expect(invoke("echo", { value: [1, "two"] })).resolves.toEqual([1, "two"]);
    expect(postMessage).toHaveBeenCalledWith({ cmd: "echo", args: { value: [1, "two"] } });

    await expect(invoke("missing")).rejects.toBe("Command missing not found");
    expect(postMessage).toHaveBeenLastCalledWith({ cmd: "missing", args: {} });

    postMessage.mockImplementationOnce(() => {
      throw new DOMException("The object can not be cloned.", "DataCloneError");
    });
    await expect(invoke("echo", { value: () => 1 })).rejects.toBe("The object can not be cloned.");
  });

  it("reach the own window as shell operations", async () => {
    answers["shell:window.hide"] = () => null;
    await expect(hideWindow()).resolves.toBeUndefined();
    expect(postMessage).toHaveBeenCalledWith({ cmd: "shell:window.hide", args: {} });
  });

  it("keep the global's shape fixed", () => {
    const native = window.__PENDRA__!;
    expect(Object.keys(native).sort()).toEqual(["invoke", "listen", "window"]);
    expect(Object.keys(native.window).sort()).toEqual(["hide", "setFocus", "show", "startDragging"]);
    expect(Object.isFrozen(native)).toBe(true);
  });
});

describe("events", () => {
  it("reach each listener with the payload until it stops listening", async () => {
    const seen: unknown[] = [];
    const stop = await listen<{ original: string }>("preview-update", (event) => seen.push(event));
    const { id } = postMessage.mock.calls[0][0].args as { id: number };
    expect(postMessage.mock.calls[0][0]).toEqual({ cmd: "shell:event.listen", args: { event: "preview-update", id } });

    deliver("preview-update", [id], { original: "a" });
    expect(seen).toEqual([{ event: "preview-update", id, payload: { original: "a" } }]);

    stop();
    expect(postMessage).toHaveBeenLastCalledWith({ cmd: "shell:event.unlisten", args: { event: "preview-update", id } });
    deliver("preview-update", [id], { original: "b" });
    expect(seen).toHaveLength(1);
  });

  it("forget a listener the native side refused", async () => {
    answers["shell:event.listen"] = () => {
      throw new Error("not allowed");
    };
    await expect(listen("processing_start", () => {})).rejects.toBe("not allowed");
  });
});

describe("drag regions", () => {
  function press(target: Element, init: MouseEventInit) {
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, ...init }));
  }

  it("start a window move only from the marked element itself, with the primary button", () => {
    answers["shell:window.start_dragging"] = () => null;
    answers["shell:window.toggle_maximize"] = () => null;
    const header = document.createElement("header");
    Object.entries(dragRegion).forEach(([name, value]) => header.setAttribute(name, value));
    const title = header.appendChild(document.createElement("h1"));
    document.body.appendChild(header);

    press(title, { button: 0, detail: 1 });
    press(header, { button: 2, detail: 1 });
    expect(postMessage).not.toHaveBeenCalled();

    press(header, { button: 0, detail: 1 });
    press(header, { button: 0, detail: 2 });
    expect(postMessage.mock.calls.map(([message]) => message.cmd)).toEqual([
      "shell:window.start_dragging",
      "shell:window.toggle_maximize",
    ]);
  });
});
