// The native side's commands and the arguments each takes (commands.json, which the native tests hold
// against the command handler): the fake bridges note every call that does not keep to it.
import commands from "./commands.json";

export const COMMANDS: Record<string, string[]> = commands;

// Why the call does not keep to the table, or null when it does; the window's own calls are no commands.
export function contractBreach(name: string, args?: Record<string, unknown>): string | null {
  if (name.startsWith("window.")) return null;
  const expected = COMMANDS[name];
  if (!expected) return `no command "${name}"`;
  const given = Object.keys(args ?? {}).sort();
  const wanted = [...expected].sort();
  return given.join() === wanted.join() ? null : `"${name}" takes {${wanted.join()}}, was given {${given.join()}}`;
}

// The breaches noted since the last look.
export const contractBreaches: string[] = [];
