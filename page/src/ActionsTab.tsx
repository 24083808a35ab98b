import type { Action } from "./config";
import { formatHotkey } from "./hotkeys";
import type { ActionEditor } from "./useActionEditor";

const PROMPT_PREVIEW_LENGTH = 84;

interface ActionsTabProps {
  actions: Action[];
  isMac: boolean;
  editor: ActionEditor;
}

export function ActionsTab({ actions, isMac, editor }: ActionsTabProps) {
  return (
    <section className="tab-pane">
      <div className="header-row">
        <h3>Automation Actions</h3>
        <button type="button" className="primary-btn small" onClick={editor.addAction}>
          New Action
        </button>
      </div>
      <div className="actions-list">
        {actions.map((action) => {
          const editing = action.id === editor.editingActionId && editor.draftAction !== null;
          return (
            <div
              key={action.id}
              className={action.id === editor.editingActionId ? "action-card editing" : "action-card"}
            >
              {editing ? (
                <ActionForm draft={editor.draftAction!} editor={editor} />
              ) : (
                <ActionView action={action} isMac={isMac} editor={editor} />
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}

function ActionView({ action, isMac, editor }: { action: Action; isMac: boolean; editor: ActionEditor }) {
  return (
    <div className="view-mode">
      <div className="action-header">
        <h4>{action.name}</h4>
        <span className="hotkey-badge">{formatHotkey(action.hotkey, isMac)}</span>
      </div>
      <p className="prompt-preview">{action.prompt.slice(0, PROMPT_PREVIEW_LENGTH)}...</p>
      <div className="btn-row small">
        <button type="button" className="secondary-btn small" onClick={() => editor.startEdit(action)}>
          Edit
        </button>
        <button type="button" className="danger-btn small" onClick={() => editor.askDelete(action.id)}>
          Delete
        </button>
      </div>
    </div>
  );
}

function ActionForm({ draft, editor }: { draft: Action; editor: ActionEditor }) {
  const id = (field: keyof Action) => `${field}-${draft.id}`;
  return (
    <div className="edit-form">
      <div className="form-group">
        <label htmlFor={id("name")}>Name</label>
        <input
          id={id("name")}
          type="text"
          value={draft.name}
          onChange={(event) => editor.editDraft("name", event.target.value)}
        />
      </div>
      <div className="form-group">
        <label htmlFor={id("hotkey")}>Hotkey</label>
        <input
          id={id("hotkey")}
          type="text"
          spellCheck={false}
          value={draft.hotkey}
          onChange={(event) => editor.editDraft("hotkey", event.target.value)}
        />
      </div>
      <div className="form-group">
        <label htmlFor={id("prompt")}>Prompt</label>
        <textarea
          id={id("prompt")}
          rows={4}
          value={draft.prompt}
          onChange={(event) => editor.editDraft("prompt", event.target.value)}
        />
      </div>
      <div className="btn-row">
        <button type="button" className="secondary-btn" onClick={editor.cancelEdit}>
          Cancel
        </button>
        <button type="button" className="primary-btn" onClick={editor.saveEdit}>
          Save
        </button>
      </div>
    </div>
  );
}

export function DeleteConfirmDialog({ editor }: { editor: ActionEditor }) {
  return (
    <div className="preview-overlay">
      <div className="confirm-modal" role="alertdialog" aria-modal="true" aria-labelledby="delete-title">
        <h3 id="delete-title">Delete Action</h3>
        <p className="confirm-text">This action will be removed immediately.</p>
        <div className="btn-row">
          <button type="button" className="secondary-btn" onClick={editor.cancelDelete}>
            Cancel
          </button>
          <button type="button" className="danger-btn" onClick={editor.confirmDelete}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
