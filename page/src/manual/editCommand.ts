/** One undoable edit. `execute` must give the same result when run again after `undo`. */
export interface EditCommand {
  execute(): void;
  undo(): void;
}
