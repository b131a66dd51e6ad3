import { Sparkles } from "lucide-react";
import { useTranslation } from "react-i18next";
import { privacyPolicyUrl } from "@/bridge";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/ui/Dialog";
import { openExternalUrl } from "@/services/openExternalUrl";

export interface AiConsentDialogProps {
  open: boolean;
  /** Called with false when the user declines or dismisses. */
  onOpenChange: (open: boolean) => void;
  /** The owner closes the dialog; it does not close itself. */
  onAgree: () => void;
}

/** Tells the user what goes to the outside AI services and reports the answer. */
export function AiConsentDialog({ open, onOpenChange, onAgree }: AiConsentDialogProps) {
  const { t } = useTranslation();

  const openPrivacyPolicy = () => {
    openExternalUrl(privacyPolicyUrl()).catch((error: unknown) =>
      console.warn("[consent] failed to open privacy policy:", error),
    );
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onOpenChange(false)}>
      <DialogContent
        data-testid="ai-consent-dialog"
        showCloseButton={false}
        align="center"
        className="max-w-[460px] gap-0 rounded-[18px] border p-0"
      >
        <div className="flex flex-col items-center gap-4 p-6">
          <div className="flex size-14 items-center justify-center rounded-full bg-teal-50">
            <Sparkles className="size-6 text-teal-600" aria-hidden />
          </div>
          <DialogTitle className="text-lg font-semibold">{t("aiConsent.title")}</DialogTitle>
          <DialogDescription className="text-left text-sm leading-relaxed text-zinc-700">
            {t("aiConsent.description")}
          </DialogDescription>
          <p className="text-left text-xs text-zinc-500">{t("aiConsent.privacyNotice")}</p>
          <button
            type="button"
            data-testid="ai-consent-privacy-policy"
            onClick={openPrivacyPolicy}
            className="text-xs text-teal-600 underline"
          >
            {t("common.privacyPolicy")}
          </button>
        </div>
        <div className="h-px bg-zinc-200" />
        <div className="flex justify-center gap-3 px-6 py-4">
          <button
            type="button"
            data-testid="ai-consent-cancel"
            onClick={() => onOpenChange(false)}
            className="rounded-lg border border-zinc-200 px-4 py-2 text-sm text-zinc-600 hover:bg-zinc-50"
          >
            {t("aiConsent.cancel")}
          </button>
          <button
            type="button"
            data-testid="ai-consent-agree"
            onClick={onAgree}
            className="rounded-lg bg-teal-500 px-4 py-2 text-sm font-semibold text-white hover:bg-teal-600"
          >
            {t("aiConsent.agree")}
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
