// The providers and models the page offers; "provider" and "model" of the settings hold their ids.
export type ModelIconKind = "balanced" | "economy" | "quality";

export interface ModelEntry {
  id: string;
  name: string;
  tag: string;
  desc: string;
  icon: ModelIconKind;
}

export interface ProviderEntry {
  id: string;
  name: string;
  badge: string;
  placeholder: string;
  helper?: string;
  models: ModelEntry[];
}

export const PROVIDER_CATALOG: Record<string, ProviderEntry> = {
  openai: {
    id: "openai",
    name: "OpenAI",
    badge: "Recommended",
    placeholder: "sk-...",
    models: [
      {
        id: "gpt-4o",
        name: "GPT-4o",
        tag: "Recommended",
        desc: "OpenAI's latest and most capable model",
        icon: "balanced",
      },
      {
        id: "gpt-4o-mini",
        name: "GPT-4o-mini",
        tag: "Lower cost",
        desc: "Lower cost and good for basic edits",
        icon: "economy",
      },
    ],
  },
  google: {
    id: "google",
    name: "Google Gemini",
    badge: "",
    placeholder: "AIza...",
    helper: "Models may vary in cost and response quality. Costs are set by Google Gemini API.",
    models: [
      {
        id: "gemini-2.5-flash",
        name: "Gemini 2.5 Flash",
        tag: "Recommended",
        desc: "Good balance of speed and quality",
        icon: "balanced",
      },
      {
        id: "gemini-2.5-pro",
        name: "Gemini 2.5 Pro",
        tag: "Higher quality",
        desc: "High quality. Requires billing for reliable uptime.",
        icon: "quality",
      },
      {
        id: "gemini-2.5-flash-lite",
        name: "Gemini 2.5 Flash-Lite",
        tag: "Lower cost",
        desc: "Fast and economical",
        icon: "economy",
      },
    ],
  },
};

// A provider outside the catalogue (a hand-edited settings file) is shown by its id.
export function providerName(id: string): string {
  return PROVIDER_CATALOG[id]?.name ?? id;
}
