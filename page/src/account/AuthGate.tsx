import { LoaderCircle } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useAuthStore } from "./authStore";
import { LoginScreen } from "./LoginScreen";

export interface AuthGateProps {
  /** True once the first status answer has arrived. */
  authChecked: boolean;
  children: ReactNode;
}

/** Nothing of the application shows before the first status answer, and only to a signed-in user. */
export function AuthGate({ authChecked, children }: AuthGateProps) {
  const { t } = useTranslation();
  const isAuthenticated = useAuthStore((state) => state.isAuthenticated);

  if (!authChecked) {
    return (
      <div data-testid="auth-gate-spinner" className="flex h-screen w-screen items-center justify-center">
        <LoaderCircle className="size-8 animate-spin text-muted-foreground" aria-hidden />
        <span className="sr-only">{t("common.loading")}</span>
      </div>
    );
  }
  if (!isAuthenticated) {
    return (
      <div className="flex min-h-screen w-screen items-center justify-center p-6">
        <LoginScreen />
      </div>
    );
  }
  return <>{children}</>;
}
