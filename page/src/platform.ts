// The page's macOS tests: the window chrome and hotkey forms use the first; the wizard its own.
export function detectMac(): boolean {
  return navigator.userAgent.includes("Mac") || navigator.platform.toUpperCase().includes("MAC");
}

export function userAgentIsMac(): boolean {
  return navigator.userAgent.includes("Mac");
}
