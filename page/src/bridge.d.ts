// The global that the native side injects into the page (see src/shell/bridge.js).

export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export interface PendraBridge {
  // Resolves with the command's value or rejects with its error text.
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  // Resolves with a function that stops listening.
  listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<() => void>;
  window: {
    hide(): Promise<void>;
    show(): Promise<void>;
    setFocus(): Promise<void>;
    startDragging(): Promise<void>;
  };
}

declare global {
  interface Window {
    __PENDRA__?: PendraBridge;
  }
}
