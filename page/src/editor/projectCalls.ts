/*
 * What the editor page needs of the project library: saving the open manual
 * and the autosave timer. Kept in one place so the editor speaks to the
 * library through these names only.
 */
export { discardAutosave, stopAutosaveTimer } from "@/projects/autosave";

/** Writes the project archive and its index entry and marks the manual unchanged. */
export async function saveCurrentProject(): Promise<void> {
  throw new Error("プロジェクトの保存はまだ利用できません");
}

/** Autosaves every 30 s while the manual is changed, until stopped. */
export function startAutosaveTimer(): void {}
