import { useEffect, useLayoutEffect, useRef } from "react";
import type { Action } from "./config";
import { focusOn } from "./focus";
import { formatHotkey } from "./hotkeys";
import type { ActionEditor, FocusRequest } from "./useActionEditor";
import { useDialogFocus } from "./useDialogFocus";

const PROMPT_PREVIEW_LENGTH = 84;

interface ActionsTabProps {
  actions: Action[];
  isMac: boolean;
  editor: ActionEditor;
}

export function ActionsTab({ actions, isMac, editor }: ActionsTabProps) {
  const newAction = useRef<HTMLButtonElement>(null);
  const cards = useRef(new Map<string, HTMLDivElement>());

  // The control a focus request asks for, null when there is none, undefined while the list does not
  // show the outcome yet (a new card or a removal waits for its save).
  const focusTarget = (request: FocusRequest): HTMLElement | null | undefined => {
    if (request.to !== "neighbour") {
      const card = cards.current.get(request.id);
      const editing = card?.querySelector<HTMLElement>(".edit-form input");
      if (request.to === "editor") return editing ?? undefined;
      return editing ? undefined : card?.querySelector<HTMLElement>(".view-mode .secondary-btn");
    }
    if (cards.current.has(request.id)) return undefined;
    const at = request.order.indexOf(request.id);
    const nearest = [...request.order.slice(at + 1), ...request.order.slice(0, at).reverse()];
    const neighbour = nearest.map((id) => cards.current.get(id)).find((card) => card !== undefined);
    return neighbour ? neighbour.querySelector<HTMLElement>(".danger-btn") : newAction.current;
  };
  // After every render: a request is done once its control holds the focus (a control behind an open
  // dialog cannot take it yet).
  useLayoutEffect(() => {
    const request = editor.focusRequest.current;
    if (request && focusOn(focusTarget(request))) editor.focusRequest.current = null;
  });
  // A request left when the tab goes would take the focus from wherever the user is when it comes back.
  useEffect(() => () => void (editor.focusRequest.current = null), [editor.focusRequest]);

  return (
    <section className="tab-pane">
      <div className="header-row">
        <h3>Automation Actions</h3>
        <button ref={newAction} type="button" className="primary-btn small" onClick={editor.addAction}>
          New Action
        </button>
      </div>
      <div className="actions-list">
        {actions.map((action) => {
          const editing = action.id === editor.editingActionId && editor.draftAction !== null;
          return (
            <div
              key={action.id}
              ref={(card) => {
                if (card) cards.current.set(action.id, card);
                else cards.current.delete(action.id);
              }}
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

type DraftFieldProps = { draft: Action; editor: ActionEditor; field: "name" | "hotkey" | "prompt"; label: string };

// One labelled field of the action being edited; the prompt is the one that takes several lines.
function DraftField({ draft, editor, field, label }: DraftFieldProps) {
  const props = {
    id: `${field}-${draft.id}`,
    value: draft[field],
    onChange: (event: { target: { value: string } }) => editor.editDraft(field, event.target.value),
  };
  return (
    <div className="form-group">
      <label htmlFor={props.id}>{label}</label>
      {field === "prompt" ? (
        <textarea rows={4} {...props} />
      ) : (
        <input type="text" spellCheck={field === "hotkey" ? false : undefined} {...props} />
      )}
    </div>
  );
}

function ActionForm({ draft, editor }: { draft: Action; editor: ActionEditor }) {
  return (
    <div className="edit-form">
      <DraftField draft={draft} editor={editor} field="name" label="Name" />
      <DraftField draft={draft} editor={editor} field="hotkey" label="Hotkey" />
      <DraftField draft={draft} editor={editor} field="prompt" label="Prompt" />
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

// Opens with the focus on "Cancel", the button that removes nothing.
export function DeleteConfirmDialog({ editor }: { editor: ActionEditor }) {
  const { dialog, start } = useDialogFocus<HTMLButtonElement>();
  return (
    <div className="preview-overlay">
      <div
        ref={dialog}
        className="confirm-modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="delete-title"
      >
        <h3 id="delete-title">Delete Action</h3>
        <p className="confirm-text">This action will be removed immediately.</p>
        <div className="btn-row">
          <button ref={start} type="button" className="secondary-btn" onClick={editor.cancelDelete}>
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
