/**
 * The one React root of a benchmark harness, drawn over the whole window
 * above the app. Showing a new view takes the previous one away.
 */
import type { ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

let root: Root | null = null;
let host: HTMLDivElement | null = null;

/** Takes the harness's view off the window. */
export function hideOverlay() {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

/** Shows `view` over the whole window on a white ground. */
export function showOverlay(view: ReactNode) {
  hideOverlay();
  host = document.createElement("div");
  Object.assign(host.style, { position: "fixed", inset: "0", zIndex: "60", background: "#fff" });
  document.body.appendChild(host);
  root = createRoot(host);
  root.render(view);
}
