import { useRef, useState } from "react";
import type { Action, AppConfig } from "./config";
import { toMacHotkey } from "./hotkeys";

// A change to the settings, made to their newest state when its save's turn comes.
export type ConfigChange = (config: AppConfig) => AppConfig;

// Where the keyboard focus goes once the list shows the outcome of a handler: the first field of an
// opened editor, the Edit of a card whose editor closed, or after a delete the Delete of a card next
// to the one removed ("New Action" when none is left).
export type FocusRequest =
  | { to: "editor" | "edit"; id: string }
  | { to: "neighbour"; id: string; order: string[] };

export interface ActionEditor {
  editingActionId: string | null;
  draftAction: Action | null;
  pendingDeleteId: string | null;
  focusRequest: { current: FocusRequest | null };
  addAction: () => void;
  startEdit: (action: Action) => void;
  editDraft: (field: keyof Action, value: string) => void;
  cancelEdit: () => void;
  saveEdit: () => void;
  askDelete: (id: string) => void;
  cancelDelete: () => void;
  confirmDelete: () => void;
}

const withActions = (change: (actions: Action[]) => Action[]): ConfigChange => (config) => ({
  ...config,
  actions: change(config.actions),
});

// The Actions tab's editing state. Every change goes to the general save, which makes it to the
// newest settings; the list on screen changes only once that save has succeeded.
export function useActionEditor(
  workingConfig: AppConfig | null,
  isMac: boolean,
  saveAll: (change: ConfigChange) => Promise<boolean>,
): ActionEditor {
  const [editingActionId, setEditingActionId] = useState<string | null>(null);
  const [draftAction, setDraftAction] = useState<Action | null>(null);
  const [pendingDeleteId, setPendingDeleteId] = useState<string | null>(null);
  const focusRequest = useRef<FocusRequest | null>(null);

  // A refused save leaves the list as it was, and the focus where it is.
  const saveActions = (change: (actions: Action[]) => Action[], focus: FocusRequest) => {
    focusRequest.current = focus;
    void saveAll(withActions(change)).then((stored) => {
      if (!stored && focusRequest.current === focus) focusRequest.current = null;
    });
  };

  return {
    editingActionId,
    draftAction,
    pendingDeleteId,
    focusRequest,
    addAction() {
      if (!workingConfig) return;
      const action: Action = {
        id: crypto.randomUUID(),
        name: "New Action",
        hotkey: isMac ? "Option+N" : "Ctrl+Alt+N",
        prompt: "Summarize this text.",
      };
      saveActions((actions) => [action, ...actions], { to: "editor", id: action.id });
      setEditingActionId(action.id);
      setDraftAction(action);
    },
    startEdit(action) {
      focusRequest.current = { to: "editor", id: action.id };
      setEditingActionId(action.id);
      setDraftAction({ ...action, hotkey: toMacHotkey(action.hotkey, isMac) });
    },
    editDraft(field, value) {
      setDraftAction((draft) => draft && { ...draft, [field]: value });
    },
    cancelEdit() {
      if (editingActionId !== null) focusRequest.current = { to: "edit", id: editingActionId };
      setEditingActionId(null);
    },
    saveEdit() {
      if (!workingConfig || !draftAction) return;
      const draft = draftAction;
      saveActions((actions) => actions.map((action) => (action.id === draft.id ? draft : action)), {
        to: "edit",
        id: draft.id,
      });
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
      const id = pendingDeleteId;
      saveActions((actions) => actions.filter((action) => action.id !== id), {
        to: "neighbour",
        id,
        order: workingConfig.actions.map((action) => action.id),
      });
      setPendingDeleteId(null);
    },
  };
}
