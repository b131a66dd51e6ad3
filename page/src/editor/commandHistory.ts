type Listener = () => void;

/**
 * The editor's one undo and redo history. Until the editor subsystem lands it
 * records nothing, so clearing only tells the listeners.
 */
export class CommandHistory {
  private readonly listeners = new Set<Listener>();

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  canUndo(): boolean {
    return false;
  }

  canRedo(): boolean {
    return false;
  }

  clear(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export const commandHistory = new CommandHistory();
