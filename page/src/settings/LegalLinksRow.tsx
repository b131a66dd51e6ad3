import { Fragment, useState } from "react";
import { useTranslation } from "react-i18next";
import { privacyPolicyUrl } from "@/bridge";
import { EULA_TEXT, THIRD_PARTY_LICENSES_TEXT } from "./legalTexts";
import { openExternalUrl } from "@/services/openExternalUrl";
import { TextViewerModal, type TextViewerFormat } from "@/ui/TextViewerModal";

interface LegalDocument {
  title: string;
  content: string;
  format: TextViewerFormat;
}

/** Lives inside the dialog's content, so closing the dialog closes an open document with it. */
export function LegalLinksRow() {
  const { t } = useTranslation();
  const [openDocument, setOpenDocument] = useState<LegalDocument | null>(null);

  const links = [
    {
      key: "privacy",
      label: t("common.privacyPolicy"),
      open: () =>
        openExternalUrl(privacyPolicyUrl()).catch((error: unknown) =>
          console.warn("[license] failed to open privacy policy:", error),
        ),
    },
    {
      key: "eula",
      label: t("common.eula"),
      open: () => setOpenDocument({ title: t("common.eula"), content: EULA_TEXT, format: "plain" }),
    },
    {
      key: "licenses",
      label: t("common.thirdPartyLicenses"),
      open: () =>
        setOpenDocument({
          title: t("common.thirdPartyLicenses"),
          content: THIRD_PARTY_LICENSES_TEXT,
          format: "markdown",
        }),
    },
  ];

  return (
    <div className="flex items-center justify-center gap-2 border-t border-zinc-200 px-6 py-4">
      {links.map((link, index) => (
        <Fragment key={link.key}>
          {index > 0 && (
            <span aria-hidden className="text-xs text-zinc-300">
              ·
            </span>
          )}
          <button
            type="button"
            data-testid={`settings-legal-${link.key}`}
            onClick={() => void link.open()}
            className="text-xs text-zinc-500 underline hover:text-zinc-800"
          >
            {link.label}
          </button>
        </Fragment>
      ))}
      <TextViewerModal
        open={openDocument !== null}
        title={openDocument?.title ?? ""}
        content={openDocument?.content ?? ""}
        format={openDocument?.format ?? "plain"}
        onClose={() => setOpenDocument(null)}
      />
    </div>
  );
}
