import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { ActionsTab, DeleteConfirmDialog } from "./ActionsTab";
import { errorText, type AppConfig, type Preview } from "./config";
import { Header, type Tab } from "./Header";
import { toMacHotkey } from "./hotkeys";
import { keysToStore } from "./keys";
import { hideWindow, invoke, listen } from "./native";
import { OnboardingWizard } from "./OnboardingWizard";
import { detectMac } from "./platform";
import { PreviewDialog } from "./PreviewDialog";
import { PROVIDER_CATALOG, providerName } from "./providers";
import { SettingsTab } from "./SettingsTab";
import { LOAD_FAILED, StatusToast } from "./StatusToast";
import { useActionEditor } from "./useActionEditor";

const SAVED_TOAST_MS = 2000;
const FLAGS = ["preview_before_paste", "dark_mode", "onboarding_completed"] as const;

export function SettingsApp() {
  const [isMac] = useState(detectMac);
  const [activeTab, setActiveTab] = useState<Tab>("actions");
  const [loading, setLoading] = useState(true);
  const [statusText, setStatusText] = useState("");
  const [workingConfig, setWorkingConfig] = useState<AppConfig | null>(null);
  const [apiKeyInput, setApiKeyInput] = useState("");
  const [cachedKeys, setCachedKeys] = useState<ReadonlyMap<string, string>>(new Map());
  const [preview, setPreview] = useState<Preview | null>(null);
  const [processing, setProcessing] = useState(false);
  // The pending end of the "Saved" toast: replaced by the next one, cancelled when the page goes.
  const savedToastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(savedToastTimer.current), []);
  // Both tabs share one scrolling area: each opens at its top, not where the other was left.
  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [activeTab]);

  useEffect(() => {
    const loadSettings = async () => {
      setLoading(true);
      try {
        const config = await invoke<AppConfig>("get_config");
        if (!config.provider) config.provider = "openai";
        const key = await invoke<string>("get_api_key", { provider: config.provider });
        for (const flag of FLAGS) config[flag] ??= false;
        // The macOS spelling stands in the working copy from now on, so the next save stores it.
        if (isMac)
          config.actions = config.actions.map((action) => ({ ...action, hotkey: toMacHotkey(action.hotkey, true) }));
        setWorkingConfig(config);
        setApiKeyInput(key ?? "");
      } catch (error) {
        console.error(error);
        setStatusText(LOAD_FAILED);
      }
      setLoading(false);
    };
    void loadSettings();

    const listenings = [
      listen<Preview>("preview-update", ({ payload }) => {
        setPreview(payload);
        setProcessing(false);
      }),
      listen("processing_start", () => {
        setProcessing(true);
        setPreview(null);
      }),
      listen("processing_complete", () => setProcessing(false)),
    ];
    for (const listening of listenings) listening.catch(console.error);
    return () => {
      for (const listening of listenings)
        listening.then(
          (stop) => stop(),
          () => {},
        );
    };
  }, [isMac]);

  // Stores the whole configuration, then every key the page holds; the working copy follows only
  // when all of it succeeded. Failures end on the toast, never at the caller.
  const saveAll = async (config: AppConfig) => {
    setStatusText("Saving...");
    try {
      await invoke("save_config", { newConfig: config });
      for (const [provider, key] of keysToStore(cachedKeys, config.provider, apiKeyInput)) {
        await invoke("save_api_key", { provider, key: key.trim() });
      }
      setWorkingConfig(config);
      setStatusText("Saved");
      clearTimeout(savedToastTimer.current);
      savedToastTimer.current = setTimeout(() => setStatusText(""), SAVED_TOAST_MS);
    } catch (error) {
      setStatusText(`Error saving: ${errorText(error)}`);
    }
  };

  const editor = useActionEditor(workingConfig, isMac, saveAll);

  // The theme flips at once and flips back when the save is refused.
  const toggleDarkMode = async () => {
    if (!workingConfig) return;
    const before = workingConfig;
    const next = { ...before, dark_mode: !before.dark_mode };
    setWorkingConfig(next);
    try {
      await invoke("save_config", { newConfig: next });
    } catch (error) {
      setStatusText(`Error saving: ${errorText(error)}`);
      setWorkingConfig(before);
    }
  };

  // A keychain answer can arrive after a later click: only the provider clicked last fills the field.
  const providerChosen = useRef<string | null>(null);
  // Keeps the typed key of the provider left behind and fills the field from the cache or the
  // keychain; the first model of the chosen provider becomes the model.
  const switchProvider = async (provider: string) => {
    providerChosen.current = provider;
    const cachedBefore = cachedKeys;
    if (workingConfig) {
      const left = workingConfig.provider;
      setCachedKeys((keys) => new Map(keys).set(left, apiKeyInput));
    }
    let key = cachedBefore.get(provider);
    if (key === undefined) {
      try {
        key = await invoke<string>("get_api_key", { provider });
      } catch (error) {
        console.error(error);
        return;
      }
      if (providerChosen.current !== provider) return;
    }
    setApiKeyInput(key || "");
    const model = PROVIDER_CATALOG[provider].models[0].id;
    setWorkingConfig((config) => config && { ...config, provider, model });
  };

  const finishOnboarding = async () => {
    if (!workingConfig) return;
    await saveAll({ ...workingConfig, onboarding_completed: true });
    setActiveTab("settings");
  };

  const applyPreview = async () => {
    if (!preview) return;
    try {
      await hideWindow();
      await invoke("perform_paste", { text: preview.rewritten });
      setPreview(null);
    } catch (error) {
      console.error(error);
      setStatusText(`Apply failed: ${errorText(error)}`);
    }
  };

  const cancelPreview = () => {
    setPreview(null);
    hideWindow().catch(() => {});
  };

  const toast = <StatusToast text={statusText} />;

  if (loading || !workingConfig) {
    return (
      <>
        <div className="container app-loading">Loading...</div>
        {toast}
      </>
    );
  }
  if (!workingConfig.onboarding_completed) {
    return (
      <>
        <OnboardingWizard onComplete={() => void finishOnboarding()} />
        {toast}
      </>
    );
  }
  if (processing) {
    return (
      <div className="container processing-view">
        <div className="spinner" />
        <h3>Refining text...</h3>
        <p className="hint">Using {providerName(workingConfig.provider)}</p>
      </div>
    );
  }
  const confirmingDelete = editor.pendingDeleteId !== null;
  // An open dialog holds the keyboard: what lies behind it takes no focus, click or key.
  const behindDialog = preview !== null || confirmingDelete;
  return (
    <div className={`container ${workingConfig.dark_mode ? "theme-dark" : "theme-light"}`}>
      {preview && (
        <PreviewDialog
          preview={preview}
          onEdit={(rewritten) => setPreview((held) => held && { ...held, rewritten })}
          onApply={() => void applyPreview()}
          onCancel={cancelPreview}
          inert={confirmingDelete}
        />
      )}
      {confirmingDelete && <DeleteConfirmDialog editor={editor} />}
      <Header
        isMac={isMac}
        darkMode={workingConfig.dark_mode}
        activeTab={activeTab}
        onToggleDarkMode={() => void toggleDarkMode()}
        onSelectTab={setActiveTab}
        inert={behindDialog}
      />
      <main ref={content} className="content" inert={behindDialog}>
        {activeTab === "actions" ? (
          <ActionsTab actions={workingConfig.actions} isMac={isMac} editor={editor} />
        ) : (
          <SettingsTab
            config={workingConfig}
            apiKeyInput={apiKeyInput}
            onApiKeyInput={setApiKeyInput}
            onSwitchProvider={(provider) => void switchProvider(provider)}
            onChange={setWorkingConfig}
            onSave={() => void saveAll(workingConfig)}
          />
        )}
      </main>
      {toast}
    </div>
  );
}
