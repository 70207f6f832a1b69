// A worklog's comment under its row, changed in place: a click on it (or the menu's "Edit
// comment") turns it into a field; Enter or leaving the field saves, Escape keeps the comment.
import { useRef, useState, type KeyboardEvent } from "react";

export interface CommentLineProps {
  comment: string | null;
  editing: boolean;
  /** No change can start: the row is locked, busy or confirming a removal. */
  disabled: boolean;
  saving: boolean;
  onOpen: () => void;
  onClose: () => void;
  /** Saves the new text ("" clears the comment); the field stays open when it fails. */
  onSave: (text: string) => Promise<unknown>;
}

/** The text a person means: what they typed without the spaces around it. */
export const commentText = (typed: string) => typed.trim();

function CommentField({ comment, saving, onClose, onSave }: CommentLineProps) {
  const [text, setText] = useState(comment ?? "");
  // Escape and Enter end the field themselves: the blur that follows must not save again.
  const ended = useRef(false);
  const commit = () => {
    if (ended.current || saving) return;
    const next = commentText(text);
    if (next === (comment ?? "")) {
      onClose();
      return;
    }
    ended.current = true;
    onSave(next).then(onClose, () => {
      ended.current = false;
    });
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      commit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      ended.current = true;
      onClose();
    }
  };
  return (
    <input
      className="timelog-field timelog-comment-field"
      aria-label="Comment"
      placeholder="Add a comment"
      // Opened by the person's own click or menu choice, to type in at once.
      autoFocus
      value={text}
      disabled={saving}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={commit}
    />
  );
}

export function CommentLine(p: CommentLineProps) {
  if (p.editing) return <CommentField {...p} />;
  if (!p.comment) return null;
  return (
    <button
      type="button"
      className="timelog-row-comment timelog-comment-button"
      title="Click to change the comment"
      disabled={p.disabled}
      onClick={p.onOpen}
    >
      {p.comment}
    </button>
  );
}
