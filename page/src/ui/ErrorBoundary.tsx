import { TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { i18n } from "@/i18n";

interface ErrorBoundaryState {
  hasError: boolean;
  error: unknown;
}

/**
 * Replaces the whole interface when rendering fails. The fallback uses nothing
 * below the boundary, not even the confirm provider, and takes its texts
 * straight from the catalogue.
 */
export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { hasError: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[ErrorBoundary] uncaught render error:", error, info.componentStack);
  }

  render() {
    if (!this.state.hasError) return this.props.children;
    const message = this.state.error instanceof Error ? this.state.error.message : "";

    return (
      <div
        data-testid="error-boundary-fallback"
        className="flex min-h-screen flex-col items-center justify-center gap-4 bg-zinc-50 p-6 text-center"
      >
        <div className="flex size-14 items-center justify-center rounded-full bg-red-50">
          <TriangleAlert className="size-6 text-red-500" aria-hidden />
        </div>
        <h1 className="text-lg font-semibold text-zinc-900">{i18n.t("errorBoundary.title")}</h1>
        <p className="max-w-md text-sm text-zinc-600">{i18n.t("errorBoundary.description")}</p>
        {message && (
          <pre className="max-h-32 w-full max-w-md overflow-auto rounded-lg border border-zinc-200 bg-white p-3 text-left text-xs whitespace-pre-wrap break-words text-zinc-700">
            {message}
          </pre>
        )}
        <button
          type="button"
          data-testid="error-boundary-reload"
          onClick={() => window.location.reload()}
          className="rounded-lg bg-teal-500 px-4 py-2 text-sm font-semibold text-white hover:bg-teal-600"
        >
          {i18n.t("errorBoundary.reload")}
        </button>
      </div>
    );
  }
}
