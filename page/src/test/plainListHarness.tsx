/**
 * A bare React list of plain text rows for the editor benchmark: the floor
 * that the editor's figures are read against, in the same web view. One
 * field edits one row's text and one button moves one row, through the same
 * DOM events the editor answers, so both pay React's event path; the rows
 * are memoised, so the floor is the cost of one changed row among many.
 * It is never part of the app.
 */
import { memo, useState } from "react";
import { hideOverlay, showOverlay } from "./harnessOverlay";

interface Row {
  id: string;
  text: string;
}

const PlainRow = memo(function PlainRow({ text }: { text: string }) {
  return <div style={{ padding: "6px 8px", border: "1px solid #ddd", borderRadius: 8, font: "14px sans-serif" }}>{text}</div>;
});

function PlainList({ initial, editedIndex }: { initial: Row[]; editedIndex: number }) {
  const [rows, setRows] = useState(initial);
  const [down, setDown] = useState(true);
  const edit = (text: string) => setRows((list) => list.map((row, index) => (index === editedIndex ? { ...row, text } : row)));
  const move = () => {
    setRows((list) => {
      const copy = list.slice();
      const [moved] = copy.splice(editedIndex, 1);
      copy.splice(down ? editedIndex + 1 : editedIndex - 1, 0, moved);
      return copy;
    });
    setDown(!down);
  };
  return (
    <div style={{ display: "flex", height: "100vh" }}>
      <div style={{ width: 440, overflowY: "auto", display: "flex", flexDirection: "column", gap: 4, padding: 16 }}>
        {rows.map((row) => (
          <PlainRow key={row.id} text={row.text} />
        ))}
      </div>
      <div style={{ padding: 24 }}>
        <input data-testid="plain-input" value={rows[editedIndex]?.text ?? ""} onChange={(event) => edit(event.currentTarget.value)} />
        <button type="button" data-testid="plain-move" onClick={move}>
          move
        </button>
      </div>
    </div>
  );
}

/** Shows the texts as rows over the whole window; the field and button act on the row at `editedIndex`. */
function mount(texts: string[], editedIndex: number) {
  showOverlay(<PlainList initial={texts.map((text, index) => ({ id: `row-${index}`, text }))} editedIndex={editedIndex} />);
}

Object.assign(window, { __qvPlainList: { mount, unmount: hideOverlay } });
