const FAILURE_PREFIXES = ["Error saving: ", "Apply failed: "];

export const LOAD_FAILED = "Failed to load settings.";

export function isFailureText(text: string): boolean {
  return text === LOAD_FAILED || FAILURE_PREFIXES.some((prefix) => text.startsWith(prefix));
}

export function StatusToast({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className={`status-toast ${isFailureText(text) ? "error" : "success"}`} role="status">
      {text}
    </div>
  );
}
