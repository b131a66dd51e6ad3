import { useTranslation } from "react-i18next";
import { resolveUiLanguage } from "@/i18n";
import { SectionHeading, type SelectOption, SettingsDivider, SettingsRow, SettingsSelect } from "@/ui/SettingsForm";
import { CANDIDATE_INTERVALS, type OutputLanguage, type Preferences, type UiLanguagePreference } from "@/model/settings";
import { useSettingsStore } from "./settingsStore";
import { UpdateSection } from "./UpdateSection";

// Each language is named in its own language, whatever the interface speaks.
const OUTPUT_LANGUAGE_NAMES: ReadonlyArray<[OutputLanguage, string]> = [
  ["ja", "日本語"],
  ["en", "English"],
  ["zh", "中文"],
  ["ko", "한국어"],
  ["fr", "Français"],
  ["it", "Italiano"],
  ["de", "Deutsch"],
  ["es", "Español"],
  ["pt", "Português"],
];

/** "1.0" for the stored 1: the option texts always carry one decimal. */
export function candidateIntervalText(seconds: number): string {
  return seconds.toFixed(1);
}

function save(part: Partial<Preferences>) {
  // The store keeps the value in memory at once; a failed write is shown by the page-wide settings notice.
  void useSettingsStore.getState().updatePreferences(part).catch(() => {});
}

export function GeneralSettingsTab() {
  const { t, i18n } = useTranslation();
  const preferences = useSettingsStore((store) => store.settings.preferences);

  const autoDetect: SelectOption = { value: "auto", label: t("settings.general.autoDetect") };
  const outputOptions = OUTPUT_LANGUAGE_NAMES.map(([value, label]) => ({ value, label }));
  const uiOptions = [autoDetect, { value: "ja", label: "日本語" }, { value: "en", label: "English" }];
  const intervalOptions = CANDIDATE_INTERVALS.map((seconds) => {
    const text = candidateIntervalText(seconds);
    return { value: text, label: t("settings.general.seconds", { value: text }) };
  });

  const changeUiLanguage = (value: string) => {
    save({ uiLanguage: value as UiLanguagePreference });
    void i18n.changeLanguage(resolveUiLanguage(value));
  };

  return (
    <div data-testid="settings-general-tab" className="flex flex-col gap-6 p-6">
      <div className="flex flex-col gap-4">
        <SectionHeading>{t("settings.general.languageSection")}</SectionHeading>
        <SettingsRow label={t("settings.general.uiLanguage")}>
          <SettingsSelect
            testId="settings-ui-language"
            value={preferences.uiLanguage}
            options={uiOptions}
            onChange={changeUiLanguage}
          />
        </SettingsRow>
        <SettingsRow label={t("settings.general.audioLanguage")}>
          <SettingsSelect
            testId="settings-audio-language"
            value={preferences.audioLanguage}
            options={[autoDetect, ...outputOptions]}
            onChange={(value) => save({ audioLanguage: value as Preferences["audioLanguage"] })}
          />
        </SettingsRow>
        <SettingsRow label={t("settings.general.outputLanguage")}>
          <SettingsSelect
            testId="settings-output-language"
            value={preferences.outputLanguage}
            options={outputOptions}
            onChange={(value) => save({ outputLanguage: value as OutputLanguage })}
          />
        </SettingsRow>
      </div>
      <SettingsDivider />
      <div className="flex flex-col gap-4">
        <SectionHeading>{t("settings.general.otherSection")}</SectionHeading>
        <SettingsRow label={t("settings.general.candidateInterval")}>
          <SettingsSelect
            testId="settings-candidate-interval"
            value={candidateIntervalText(preferences.candidateIntervalSec)}
            options={intervalOptions}
            onChange={(value) => save({ candidateIntervalSec: Number(value) })}
          />
        </SettingsRow>
      </div>
      <SettingsDivider />
      <UpdateSection />
    </div>
  );
}
