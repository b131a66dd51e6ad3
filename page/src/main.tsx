import "./index.css";
import "./i18n";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { ConfirmDialogProvider } from "./app/ConfirmDialog";

const root = document.getElementById("root");
if (!root) throw new Error("#root is missing from the entry document");

createRoot(root).render(
  <StrictMode>
    <ConfirmDialogProvider>
      <App />
    </ConfirmDialogProvider>
  </StrictMode>,
);
