/*
 * Where a selected index goes when the list it points into changes. The same
 * rules serve the selected chapter among chapters and the selected step among
 * its chapter's steps. Deleting the selected item itself clears the selection;
 * the store handles that case, since it clears both indexes.
 */

/** The selected index after the item at `deleted` (not the selected one) was removed. */
export function selectionAfterDelete(selected: number | null, deleted: number): number | null {
  if (selected !== null && selected > deleted) return selected - 1;
  return selected;
}

/** The selected index after the item at `from` was moved to `to`, so it keeps naming the same item. */
export function selectionAfterMove(selected: number | null, from: number, to: number): number | null {
  if (selected === null) return null;
  if (selected === from) return to;
  if (from < selected && to >= selected) return selected - 1;
  if (from > selected && to <= selected) return selected + 1;
  return selected;
}

/** The selected index after an item was put back at `inserted`, so it keeps naming the same item. */
export function selectionAfterInsert(selected: number | null, inserted: number): number | null {
  if (selected !== null && selected >= inserted) return selected + 1;
  return selected;
}
