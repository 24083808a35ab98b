// Inline line drawings in the current text colour; decorative, so hidden from assistive technology.
import type { ReactNode } from "react";
import type { ModelIconKind } from "./providers";

function LineIcon({ className, width, children }: { className: string; width: number; children: ReactNode }) {
  return (
    <svg
      className={className}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={width}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

const MODEL_ICONS: Record<ModelIconKind, ReactNode> = {
  balanced: (
    <>
      <path d="M3 6h7M14 6h7M3 12h2M9 12h12M3 18h12M19 18h2" />
      <circle cx="12" cy="6" r="2" />
      <circle cx="7" cy="12" r="2" />
      <circle cx="17" cy="18" r="2" />
    </>
  ),
  economy: (
    <>
      <ellipse cx="12" cy="6" rx="7" ry="3" />
      <path d="M5 6v4c0 1.7 3.1 3 7 3s7-1.3 7-3V6" />
      <path d="M5 10v4c0 1.7 3.1 3 7 3s7-1.3 7-3v-4" />
      <path d="M5 14v4c0 1.7 3.1 3 7 3s7-1.3 7-3v-4" />
    </>
  ),
  quality: (
    <>
      <path d="M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z" />
      <path d="M9 12l2 2 4-4" />
    </>
  ),
};

export function ModelIcon({ kind }: { kind: string }) {
  const drawing = MODEL_ICONS[kind as ModelIconKind] ?? MODEL_ICONS.balanced;
  return (
    <LineIcon className="model-icon-svg" width={2}>
      {drawing}
    </LineIcon>
  );
}

const WIZARD_ICONS = {
  sparkle: <path d="M12 3c.6 4.6 2.4 6.4 7 7-4.6.6-6.4 2.4-7 7-.6-4.6-2.4-6.4-7-7 4.6-.6 6.4-2.4 7-7z" />,
  accessibility: (
    <>
      <circle cx="12" cy="4.5" r="1.6" fill="currentColor" />
      <path d="M5 8.5l7 1.5 7-1.5M12 10v5M12 15l-3.5 5.5M12 15l3.5 5.5" />
    </>
  ),
  checkCircle: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M8 12.5l2.8 2.7L16 9.5" />
    </>
  ),
  exclamationCircle: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7.5v5.5M12 16.5v.01" />
    </>
  ),
};

export function WizardIcon({ name, className }: { name: keyof typeof WIZARD_ICONS; className: string }) {
  return (
    <LineIcon className={className} width={1.8}>
      {WIZARD_ICONS[name]}
    </LineIcon>
  );
}
