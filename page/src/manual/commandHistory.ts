/**
 * The editor's one undo and redo history. Every edit of the open manual is a
 * command handed to `commandHistory`, which runs it and records it; typing in
 * one field is merged into one entry while the keystrokes come less than
 * 300 ms apart.
 */

import type { EditCommand } from "./editCommand";

export type { EditCommand } from "./editCommand";

type Listener = () => void;

export const MAX_HISTORY_ENTRIES = 50;
export const TEXT_MERGE_DELAY_MS = 300;

export class CommandHistory {
  history: EditCommand[] = [];
  /** Index of the last command in effect; -1 when none is. Entries after it are the redo tail. */
  position = -1;
  private readonly listeners = new Set<Listener>();
  /** The text edit being merged: already applied to the store, not yet recorded. */
  private pendingTextCommand: EditCommand | null = null;
  private pendingTextKey: string | null = null;
  private debounceTimer: ReturnType<typeof setTimeout> | null = null;

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  execute(command: EditCommand): void {
    this.flushPendingText();
    this.dropRedoTail();
    command.execute();
    this.record(command);
    this.notify();
  }

  executeDebouncedText(key: string, command: EditCommand): void {
    if (this.pendingTextCommand && this.pendingTextKey !== key) this.flushPendingText();
    this.cancelTimer();
    const pending = this.pendingTextCommand;
    if (pending) {
      command.execute();
      // The run undoes to the value from before its first keystroke and redoes to its latest.
      this.pendingTextCommand = { execute: () => command.execute(), undo: () => pending.undo() };
    } else {
      this.dropRedoTail();
      command.execute();
      this.pendingTextCommand = command;
      this.pendingTextKey = key;
    }
    this.debounceTimer = setTimeout(() => this.flushPendingText(), TEXT_MERGE_DELAY_MS);
  }

  flushPendingText(): void {
    this.cancelTimer();
    const pending = this.pendingTextCommand;
    if (!pending) return;
    this.pendingTextCommand = null;
    this.pendingTextKey = null;
    this.record(pending);
    this.notify();
  }

  undo(): void {
    this.flushPendingText();
    if (this.position < 0) return;
    this.history[this.position].undo();
    this.position -= 1;
    this.notify();
  }

  redo(): void {
    this.flushPendingText();
    if (this.position >= this.history.length - 1) return;
    this.position += 1;
    this.history[this.position].execute();
    this.notify();
  }

  canUndo(): boolean {
    return this.position >= 0 || this.pendingTextCommand !== null;
  }

  canRedo(): boolean {
    return this.position < this.history.length - 1;
  }

  /** Forgets everything; a pending text edit stays in the store but is not recorded. */
  clear(): void {
    this.cancelTimer();
    this.pendingTextCommand = null;
    this.pendingTextKey = null;
    this.history = [];
    this.position = -1;
    this.notify();
  }

  private dropRedoTail(): void {
    this.history.length = this.position + 1;
  }

  private record(command: EditCommand): void {
    this.history.push(command);
    if (this.history.length > MAX_HISTORY_ENTRIES) {
      this.history.shift();
    } else {
      this.position += 1;
    }
  }

  private cancelTimer(): void {
    if (this.debounceTimer === null) return;
    clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export const commandHistory = new CommandHistory();

export * from "./editCommands";
