// A stand-in for the shell's page bridge (window.__PENDRA__) that answers commands from a table,
// records every command and window call in one log, and lets a test emit native events.
import { act } from "@testing-library/react";
import type { NativeEvent, PendraBridge } from "../bridge";
import type { AppConfig } from "../config";
import { COMMANDS, contractBreach, contractBreaches } from "./commandContract";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
  name: string;
  args?: Record<string, unknown>;
}

export interface FakeNative {
  calls: Call[];
  answers: Record<string, Answer>;
  // The calls of one name, in order.
  callsOf(name: string): Call[];
  // The names of all calls, in order.
  names(): string[];
  emit(event: string, payload: unknown): Promise<void>;
  listeners(event: string): number;
}

export function defaultConfig(): AppConfig {
  return {
    config_version: 2,
    provider: "openai",
    model: "gpt-4o",
    api_key: null,
    preview_before_paste: true,
    dark_mode: false,
    onboarding_completed: true,
    actions: [
      { id: "polish_professional", name: "Polish, Professional", hotkey: "Option+P", prompt: "Make it professional." },
      { id: "fix_grammar", name: "Fix Grammar", hotkey: "Option+G", prompt: "Fix the grammar." },
    ],
  };
}

export function installFakeNative(answers: Record<string, Answer> = {}): FakeNative {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<(event: NativeEvent<unknown>) => void>>();
  const table: Record<string, Answer> = {
    get_config: () => defaultConfig(),
    get_api_key: () => "",
    save_config: () => null,
    save_api_key: () => null,
    perform_paste: () => null,
    check_accessibility: () => false,
    open_accessibility_settings: () => null,
    ...answers,
  };
  for (const name of Object.keys(table)) {
    if (!name.startsWith("window.") && !(name in COMMANDS)) contractBreaches.push(`the fake answers "${name}", no command`);
  }
  const run = async (name: string, args?: Record<string, unknown>) => {
    calls.push(args === undefined ? { name } : { name, args });
    const breach = contractBreach(name, args);
    if (breach) contractBreaches.push(breach);
    const answer = table[name];
    if (!answer) throw `Command ${name} not found`;
    return answer(args ?? {});
  };
  const windowCall = (name: string) => async () => {
    await run(name);
  };

  const bridge: PendraBridge = {
    invoke: <T>(name: string, args?: Record<string, unknown>) => run(name, args) as Promise<T>,
    listen: async <T>(event: string, handler: (event: NativeEvent<T>) => void) => {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      const entry = handler as (event: NativeEvent<unknown>) => void;
      set.add(entry);
      return () => void set.delete(entry);
    },
    window: {
      hide: windowCall("window.hide"),
      show: windowCall("window.show"),
      setFocus: windowCall("window.setFocus"),
      startDragging: windowCall("window.startDragging"),
    },
  };
  table["window.hide"] ??= () => null;
  table["window.show"] ??= () => null;
  table["window.setFocus"] ??= () => null;
  table["window.startDragging"] ??= () => null;
  Object.defineProperty(window, "__PENDRA__", { value: bridge, configurable: true });

  return {
    calls,
    answers: table,
    callsOf: (name) => calls.filter((call) => call.name === name),
    names: () => calls.map((call) => call.name),
    async emit(event, payload) {
      await act(async () => {
        for (const handler of handlers.get(event) ?? []) handler({ event, id: 0, payload });
      });
    },
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };
}

// Lets a command's answer wait until the test settles it.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Makes the page take itself for macOS (user agent and platform) or for Linux.
export function pretendPlatform(mac: boolean) {
  Object.defineProperty(navigator, "userAgent", {
    value: mac
      ? "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15"
      : "Mozilla/5.0 (X11; Linux x86_64)",
    configurable: true,
  });
  Object.defineProperty(navigator, "platform", { value: mac ? "MacIntel" : "Linux x86_64", configurable: true });
}
