import { ArrowLeft, LoaderCircle, Video } from "lucide-react";
import { type ClipboardEvent, type FormEvent, type ReactNode, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "@/ui/Input";
import { isKeyringError, isSignInExpired, useAuthStore } from "./authStore";
import { APP_NAME } from "@/model/constants";

export const CODE_LENGTH = 6;

/** A performance mark set when the sign-in screen first stands ready; the launch benchmark reads it. */
export const SIGNIN_READY_MARK = "signin-ready";

/** What the code field keeps of any typed or pasted text: the first six digits. */
export function cleanCode(text: string): string {
  return text.replace(/\D/g, "").slice(0, CODE_LENGTH);
}

/** The code's lifetime as the screen states it: whole minutes, rounded up. */
export function expiryMinutes(expiresInSec: number): number {
  return Math.ceil(expiresInSec / 60);
}

type Step = "email" | "code";

function SubmitButton({ busy, disabled, children }: { busy: boolean; disabled: boolean; children: ReactNode }) {
  return (
    <button
      type="submit"
      disabled={disabled}
      className="mt-5 flex h-10 w-full items-center justify-center gap-2 rounded-[10px] bg-teal-500 text-sm font-semibold text-white hover:bg-teal-600 disabled:opacity-40"
    >
      {busy && <LoaderCircle className="size-4 animate-spin" aria-hidden />}
      {children}
    </button>
  );
}

/** Two steps: the e-mail address, then the six-digit code the web API mailed to it. */
export function LoginScreen({ serviceName = APP_NAME }: { serviceName?: string }) {
  const { t } = useTranslation();
  const { isLoading, error, sendCode, verifyCode, clearError } = useAuthStore();
  const [step, setStep] = useState<Step>("email");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [lifetimeSec, setLifetimeSec] = useState<number | null>(null);
  // The web API accepted the code before the keyring refused the token, so
  // that code is spent: the field waits for a new one.
  const [codeSpent, setCodeSpent] = useState(false);

  useEffect(() => {
    if (performance.getEntriesByName(SIGNIN_READY_MARK).length === 0) performance.mark(SIGNIN_READY_MARK);
  }, []);

  // The store keeps the failure in `error`, which the alert shows; nothing more to do with it here.
  const requestCode = async (): Promise<boolean> => {
    try {
      const reply = await sendCode(email);
      setLifetimeSec(typeof reply?.expires_in === "number" ? reply.expires_in : null);
      setCodeSpent(false);
      return true;
    } catch {
      return false;
    }
  };

  const submitEmail = async (event: FormEvent) => {
    event.preventDefault();
    clearError();
    if (await requestCode()) setStep("code");
  };

  const submitCode = async (event: FormEvent) => {
    event.preventDefault();
    clearError();
    await verifyCode(email, code).catch(() => {
      if (isKeyringError(useAuthStore.getState().error)) {
        setCode("");
        setCodeSpent(true);
      }
    });
  };

  const resend = () => {
    clearError();
    setCode("");
    void requestCode();
  };

  // The field's length limit would cut a pasted "123 456" to "123 45" before it
  // could be cleaned, so a paste is cleaned here, in place of the selection.
  const pasteCode = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const field = event.currentTarget;
    const start = field.selectionStart ?? code.length;
    const end = field.selectionEnd ?? code.length;
    setCode(cleanCode(code.slice(0, start) + event.clipboardData.getData("text") + code.slice(end)));
  };

  const back = () => {
    clearError();
    setStep("email");
    setCode("");
    setLifetimeSec(null);
    setCodeSpent(false);
  };

  return (
    <>
      <div
        aria-hidden
        className="pointer-events-none fixed inset-0"
        style={{
          background: "radial-gradient(ellipse 60rem 40rem at 50% -10%, rgba(20, 184, 166, 0.1), transparent 70%)",
        }}
      />
      <div data-testid="login-screen" className="relative w-full max-w-sm rounded-[18px] border bg-background p-8 shadow-xl">
        <div className="mb-6 flex flex-col items-center gap-3 text-center">
          <div className="flex size-12 items-center justify-center rounded-[14px] bg-teal-500 shadow-lg shadow-teal-500/30">
            <Video className="size-6 text-white" aria-hidden />
          </div>
          <h1 className="text-xl font-bold text-zinc-900">{serviceName}</h1>
          <p className="text-sm text-muted-foreground">{t("auth.tagline")}</p>
        </div>

        {error !== null && (
          <div
            role="alert"
            data-testid="login-error"
            className="mb-4 rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-sm break-words text-destructive"
          >
            {isKeyringError(error) ? (
              <>
                <p data-testid="login-keyring-error">{t("auth.keyringUnavailable")}</p>
                <p className="mt-1 text-xs opacity-75">{error}</p>
              </>
            ) : isSignInExpired(error) ? (
              <p data-testid="login-expired">{t("auth.signInExpired")}</p>
            ) : (
              error
            )}
          </div>
        )}

        {step === "email" ? (
          <form
            key="email"
            onSubmit={(event) => void submitEmail(event)}
            className="animate-in duration-200 fade-in slide-in-from-left-2"
          >
            <label htmlFor="login-email" className="mb-1.5 block text-sm font-medium text-zinc-800">
              {t("auth.emailLabel")}
            </label>
            <Input
              id="login-email"
              type="email"
              className="h-10"
              placeholder={t("auth.emailPlaceholder")}
              required
              disabled={isLoading}
              autoFocus
              autoComplete="email"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
            <SubmitButton busy={isLoading} disabled={isLoading || email === ""}>
              {isLoading ? t("auth.sending") : t("auth.sendCode")}
            </SubmitButton>
          </form>
        ) : (
          <form
            key="code"
            onSubmit={(event) => void submitCode(event)}
            className="animate-in duration-200 fade-in slide-in-from-right-2"
          >
            <p className="text-sm text-muted-foreground">{t("auth.codeSent")}</p>
            {lifetimeSec !== null && (
              <p data-testid="login-code-expiry" className="mt-1 text-xs text-muted-foreground">
                {t("auth.codeExpiry", { minutes: expiryMinutes(lifetimeSec) })}
              </p>
            )}
            <label htmlFor="login-code" className="mt-4 mb-1.5 block text-sm font-medium text-zinc-800">
              {t("auth.codeLabel")}
            </label>
            <Input
              id="login-code"
              type="text"
              className="h-12 text-center text-lg font-semibold tracking-[0.4em] md:text-lg"
              placeholder={codeSpent ? t("auth.newCodePlaceholder") : t("auth.codePlaceholder")}
              required
              disabled={isLoading}
              autoFocus
              maxLength={CODE_LENGTH}
              pattern="\d{6}"
              inputMode="numeric"
              autoComplete="one-time-code"
              value={code}
              onChange={(event) => setCode(cleanCode(event.target.value))}
              onPaste={pasteCode}
            />
            <SubmitButton busy={isLoading} disabled={isLoading || code.length < CODE_LENGTH}>
              {isLoading ? t("auth.verifying") : t("auth.verifyCode")}
            </SubmitButton>
            <div className="mt-4 flex items-center justify-between text-sm">
              <button
                type="button"
                data-testid="login-back"
                disabled={isLoading}
                onClick={back}
                className="flex items-center gap-1 text-zinc-500 hover:text-zinc-700 disabled:opacity-40"
              >
                <ArrowLeft className="size-4" aria-hidden />
                {t("auth.emailLabel")}
              </button>
              <button
                type="button"
                data-testid="login-resend"
                disabled={isLoading}
                onClick={resend}
                className="text-teal-600 hover:text-teal-700 disabled:opacity-40"
              >
                {t("auth.resendCode")}
              </button>
            </div>
          </form>
        )}
      </div>
    </>
  );
}
