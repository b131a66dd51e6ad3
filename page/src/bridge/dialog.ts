import { invokeFacility } from "./invoke";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

/** The open-file dialog: the chosen full path, or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokeFacility("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}

/** The save-file dialog: the chosen full path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invokeFacility("plugin:dialog|save", { options: Object.freeze({ ...options }) });
}

export function askDialog(message: string, title?: string): Promise<boolean> {
  return invokeFacility("plugin:dialog|ask", { message, title });
}

export function messageDialog(message: string, title?: string): Promise<void> {
  return invokeFacility("plugin:dialog|message", { message, title });
}
