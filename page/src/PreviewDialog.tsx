import type { Preview } from "./config";

interface PreviewDialogProps {
  preview: Preview;
  onEdit: (rewritten: string) => void;
  onApply: () => void;
  onCancel: () => void;
}

export function PreviewDialog({ preview, onEdit, onApply, onCancel }: PreviewDialogProps) {
  return (
    <div className="preview-overlay">
      <div className="preview-modal" role="dialog" aria-modal="true" aria-labelledby="preview-title">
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
