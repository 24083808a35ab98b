import { useState } from "react";
import type { Action, AppConfig } from "./config";
import { toMacHotkey } from "./hotkeys";

export interface ActionEditor {
  editingActionId: string | null;
  draftAction: Action | null;
  pendingDeleteId: string | null;
  addAction: () => void;
  startEdit: (action: Action) => void;
  editDraft: (field: keyof Action, value: string) => void;
  cancelEdit: () => void;
  saveEdit: () => void;
  askDelete: (id: string) => void;
  cancelDelete: () => void;
  confirmDelete: () => void;
}

// The Actions tab's editing state. Every change goes to the general save as a new configuration;
// the list on screen changes only once that save has succeeded.
export function useActionEditor(
  workingConfig: AppConfig | null,
  isMac: boolean,
  saveAll: (config: AppConfig) => Promise<void>,
): ActionEditor {
  const [editingActionId, setEditingActionId] = useState<string | null>(null);
  const [draftAction, setDraftAction] = useState<Action | null>(null);
  const [pendingDeleteId, setPendingDeleteId] = useState<string | null>(null);

  const saveActions = (config: AppConfig, actions: Action[]) => void saveAll({ ...config, actions });

  return {
    editingActionId,
    draftAction,
    pendingDeleteId,
    addAction() {
      if (!workingConfig) return;
      const action: Action = {
        id: crypto.randomUUID(),
        name: "New Action",
        hotkey: isMac ? "Option+N" : "Ctrl+Alt+N",
        prompt: "Summarize this text.",
      };
      saveActions(workingConfig, [action, ...workingConfig.actions]);
      setEditingActionId(action.id);
      setDraftAction(action);
    },
    startEdit(action) {
      setEditingActionId(action.id);
      setDraftAction({ ...action, hotkey: toMacHotkey(action.hotkey, isMac) });
    },
    editDraft(field, value) {
      setDraftAction((draft) => draft && { ...draft, [field]: value });
    },
    cancelEdit() {
      setEditingActionId(null);
    },
    saveEdit() {
      if (!workingConfig || !draftAction) return;
      saveActions(
        workingConfig,
        workingConfig.actions.map((action) => (action.id === draftAction.id ? draftAction : action)),
      );
      setEditingActionId(null);
      setDraftAction(null);
    },
    askDelete(id) {
      setPendingDeleteId(id);
    },
    cancelDelete() {
      setPendingDeleteId(null);
    },
    confirmDelete() {
      if (!workingConfig || pendingDeleteId === null) return;
      saveActions(
        workingConfig,
        workingConfig.actions.filter((action) => action.id !== pendingDeleteId),
      );
      setPendingDeleteId(null);
    },
  };
}
