import "./index.css";
import "./i18n";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { useAuthStore } from "./account/authStore";
import { ConfirmDialogProvider } from "./ui/ConfirmDialog";
import { ErrorBoundary } from "./ui/ErrorBoundary";

const root = document.getElementById("root");
if (!root) throw new Error("#root is missing from the entry document");

// The sign-in status travels to the host and back while React renders and
// the first frame paints, instead of after them.
const firstAuthCheck = useAuthStore.getState().refreshAuthStatus();

// The boundary sits above the confirm provider, so a failure there is caught as well.
createRoot(root).render(
  <StrictMode>
    <ErrorBoundary>
      <ConfirmDialogProvider>
        <App firstAuthCheck={firstAuthCheck} />
      </ConfirmDialogProvider>
    </ErrorBoundary>
  </StrictMode>,
);
