import type { Preview } from "./config";
import { useDialogFocus } from "./useDialogFocus";

interface PreviewDialogProps {
  preview: Preview;
  onEdit: (rewritten: string) => void;
  onApply: () => void;
  onCancel: () => void;
  // The delete confirmation, opened over it, holds the keyboard then.
  inert: boolean;
}

// Opens with the focus in the rewritten text, the part the user reviews and may edit.
export function PreviewDialog({ preview, onEdit, onApply, onCancel, inert }: PreviewDialogProps) {
  const { dialog, start } = useDialogFocus<HTMLTextAreaElement>();
  return (
    <div className="preview-overlay" inert={inert}>
      <div ref={dialog} className="preview-modal" role="dialog" aria-modal="true" aria-labelledby="preview-title">
        <div className="preview-header-row">
          <h3 id="preview-title">Review Changes</h3>
          <div className="btn-row">
            <button type="button" className="secondary-btn" onClick={onCancel}>
              Cancel
            </button>
            <button type="button" className="primary-btn" onClick={onApply}>
              Apply &amp; Paste
            </button>
          </div>
        </div>
        <div className="preview-cols">
          <div className="preview-col">
            <strong>Original</strong>
            <div className="preview-box">{preview.original}</div>
          </div>
          <div className="preview-arrow" aria-hidden="true">
            →
          </div>
          <label className="preview-col">
            <strong>Rewritten</strong>
            <textarea
              ref={start}
              className="preview-box editable"
              value={preview.rewritten}
              onChange={(event) => onEdit(event.target.value)}
            />
          </label>
        </div>
      </div>
    </div>
  );
}
