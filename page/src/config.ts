// The settings record as the native side answers "get_config" and takes in "save_config".
export interface Action {
  id: string;
  name: string;
  hotkey: string;
  prompt: string;
}

export interface AppConfig {
  config_version?: number;
  provider: string;
  model: string;
  api_key?: string | null;
  preview_before_paste: boolean;
  dark_mode: boolean;
  onboarding_completed: boolean;
  actions: Action[];
  // Keys the page shows nowhere travel along unchanged.
  [key: string]: unknown;
}

// A rewrite waiting for review: the captured selection and the model's reply.
export interface Preview {
  original: string;
  rewritten: string;
}

// Command failures arrive as plain texts; anything else thrown is shown by its message.
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
