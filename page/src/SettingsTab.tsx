import type { AppConfig } from "./config";
import { ModelIcon } from "./icons";
import { PROVIDER_CATALOG, providerName } from "./providers";

const DEFAULT_COST_HINT = "Costs vary by model and provider. Most edits cost only cents.";

interface SettingsTabProps {
  config: AppConfig;
  apiKeyInput: string;
  onApiKeyInput: (key: string) => void;
  onSwitchProvider: (provider: string) => void;
  // Changes these settings on top of the newest working copy.
  onChange: (patch: Partial<AppConfig>) => void;
  onSave: () => void;
}

// Every control edits the working copy only; "Save Changes" (or any other save) stores it.
export function SettingsTab({
  config,
  apiKeyInput,
  onApiKeyInput,
  onSwitchProvider,
  onChange,
  onSave,
}: SettingsTabProps) {
  const provider = PROVIDER_CATALOG[config.provider];
  const hint = config.provider === "google" ? PROVIDER_CATALOG.google.helper : DEFAULT_COST_HINT;
  return (
    <section className="tab-pane">
      <h3>Global Settings</h3>
      <div className="form-group">
        <label id="provider-label">LLM Provider</label>
        <div className="provider-selector" role="group" aria-labelledby="provider-label">
          {Object.values(PROVIDER_CATALOG).map((entry) => (
            <button
              key={entry.id}
              type="button"
              aria-pressed={entry.id === config.provider}
              className={entry.id === config.provider ? "provider-card active" : "provider-card"}
              onClick={() => onSwitchProvider(entry.id)}
            >
              <div className="provider-name">{entry.name}</div>
              {entry.badge && <div className="provider-badge">{entry.badge}</div>}
            </button>
          ))}
        </div>
      </div>
      <div className="form-group">
        <label htmlFor="api-key">API Key ({providerName(config.provider)})</label>
        <input
          id="api-key"
          type="password"
          value={apiKeyInput}
          placeholder={provider?.placeholder ?? ""}
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => onApiKeyInput(event.target.value)}
        />
      </div>
      <div className="form-group">
        <label id="model-label">Model Selection</label>
        <div className="model-grid" role="group" aria-labelledby="model-label">
          {(provider?.models ?? []).map((model) => (
            <button
              key={model.id}
              type="button"
              aria-pressed={model.id === config.model}
              className={model.id === config.model ? "model-card active" : "model-card"}
              onClick={() => onChange({ model: model.id })}
            >
              <span className="model-icon" aria-hidden="true">
                <ModelIcon kind={model.icon} />
              </span>
              <span className="model-info">
                <span className="model-name">
                  {model.name} <span className="model-tag">{model.tag}</span>
                </span>
                <span className="model-desc">{model.desc}</span>
              </span>
            </button>
          ))}
        </div>
        <p className="hint">{hint}</p>
      </div>
      <div className="form-group-checkbox">
        <label>
          <input
            type="checkbox"
            checked={config.preview_before_paste}
            onChange={(event) => onChange({ preview_before_paste: event.target.checked })}
          />
          Show preview before pasting
        </label>
        <p className="hint">If unchecked, Pendra will paste the result immediately.</p>
      </div>
      <div className="save-row">
        <button type="button" className="primary-btn" onClick={onSave}>
          Save Changes
        </button>
      </div>
    </section>
  );
}
