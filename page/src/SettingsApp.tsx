import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { ActionsTab, DeleteConfirmDialog } from "./ActionsTab";
import { errorText, type AppConfig, type Preview } from "./config";
import { focusFirstControl, focusIsLost } from "./focus";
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
import { useActionEditor, type ConfigChange } from "./useActionEditor";
import { useLiveState } from "./useLiveState";
import { useSaveQueue } from "./useSaveQueue";
import { useStatusToast } from "./useStatusToast";

const FLAGS = ["preview_before_paste", "dark_mode", "onboarding_completed"] as const;

export function SettingsApp() {
  const [isMac] = useState(detectMac);
  const [activeTab, setActiveTab] = useState<Tab>("actions");
  const [loading, setLoading] = useState(true);
  const { statusText, showStatus } = useStatusToast();
  const [workingConfig, setWorkingConfig, liveConfig] = useLiveState<AppConfig | null>(null);
  const [apiKeyInput, setApiKeyInput, liveKeyInput] = useLiveState("");
  const [, setCachedKeys, liveCachedKeys] = useLiveState<ReadonlyMap<string, string>>(new Map());
  const [preview, setPreview] = useState<Preview | null>(null);
  const [processing, setProcessing] = useState(false);
  const enqueueSave = useSaveQueue(showStatus);
  // Changes the settings on screen, starting from their newest state.
  const changeWorking = (change: ConfigChange) => setWorkingConfig((config) => config && change(config));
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
        showStatus(LOAD_FAILED);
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

  // Stores the whole configuration with `change` made to it, then every key the page holds; the
  // change reaches the screen only when all of it succeeded, and then on top of whatever the user
  // changed meanwhile. Failures end on the toast, never at the caller.
  const saveAll = (change: ConfigChange) =>
    enqueueSave(async () => {
      if (!liveConfig.current) return;
      // One moment's state: the key field belongs to the provider of that moment.
      const config = change(liveConfig.current);
      const keys = keysToStore(liveCachedKeys.current, config.provider, liveKeyInput.current);
      await invoke("save_config", { newConfig: config });
      for (const [provider, key] of keys) await invoke("save_api_key", { provider, key: key.trim() });
      changeWorking(change);
    });

  const editor = useActionEditor(workingConfig, isMac, saveAll);

  // The theme flips at once and flips back when the save is refused (unless clicked again meanwhile).
  const toggleDarkMode = () => {
    if (!liveConfig.current) return;
    const dark = !liveConfig.current.dark_mode;
    changeWorking((config) => ({ ...config, dark_mode: dark }));
    void enqueueSave(async () => {
      try {
        await invoke("save_config", { newConfig: liveConfig.current });
      } catch (error) {
        if (liveConfig.current?.dark_mode === dark) changeWorking((config) => ({ ...config, dark_mode: !dark }));
        throw error;
      }
    }, true);
  };

  // A keychain answer can arrive after a later click: only the provider clicked last fills the field.
  const providerChosen = useRef<string | null>(null);
  // Counts the edits of the key field, so a late keychain answer never overwrites what was typed.
  const keyEdits = useRef(0);
  const typeKey = (key: string) => {
    keyEdits.current += 1;
    setApiKeyInput(key);
  };
  // Keeps the typed key of the provider left behind and fills the field from the cache or the
  // keychain; the first model of the chosen provider becomes the model.
  const switchProvider = async (provider: string) => {
    providerChosen.current = provider;
    const editsBefore = keyEdits.current;
    const cachedBefore = liveCachedKeys.current;
    const left = liveConfig.current?.provider;
    if (left !== undefined) setCachedKeys((keys) => new Map(keys).set(left, liveKeyInput.current));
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
    if (keyEdits.current === editsBefore) setApiKeyInput(key || "");
    const model = PROVIDER_CATALOG[provider].models[0].id;
    changeWorking((config) => ({ ...config, provider, model }));
  };

  const finishOnboarding = async () => {
    await saveAll((config) => ({ ...config, onboarding_completed: true }));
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
      showStatus(`Apply failed: ${errorText(error)}`);
    }
  };

  const cancelPreview = () => {
    setPreview(null);
    hideWindow().catch(() => {});
  };

  // The wizard's button goes with the wizard: the main view that follows takes the focus at its first
  // control (a preview held meanwhile opens over it and takes the focus itself).
  const wizardShown = !loading && workingConfig !== null && !workingConfig.onboarding_completed;
  const mainShown = !loading && workingConfig?.onboarding_completed === true && !processing;
  const wizardWasShown = useRef(false);
  const mainView = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (wizardWasShown.current && mainShown && focusIsLost()) focusFirstControl(mainView.current ?? undefined);
    wizardWasShown.current = wizardShown;
  });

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
    <div ref={mainView} className={`container ${workingConfig.dark_mode ? "theme-dark" : "theme-light"}`}>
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
            onApiKeyInput={typeKey}
            onSwitchProvider={(provider) => void switchProvider(provider)}
            onChange={(patch) => changeWorking((config) => ({ ...config, ...patch }))}
            onSave={() => void saveAll((config) => config)}
          />
        )}
      </main>
      {toast}
    </div>
  );
}
