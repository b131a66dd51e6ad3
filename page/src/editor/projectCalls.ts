/*
 * What the editor page needs of the project library: saving the open manual
 * and the autosave timer. Kept in one place so the editor speaks to the
 * library through these names only.
 */
export { discardAutosave, startAutosaveTimer, stopAutosaveTimer } from "@/projects/autosave";
export { saveCurrentProject } from "@/projects/projectFlows";
