import { type ReactNode, useState } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "@/ui/Input";
import { Textarea } from "@/ui/Textarea";
import { commandHistory, type StepTextField, UpdateStepFieldCommand } from "@/manual/commandHistory";
import { listToText, sameList, textToList } from "./listText";
import type { Step } from "@/model/manual";

export interface StepFormProps {
  chapterIndex: number;
  stepIndex: number;
  step: Step;
}

/** The step's four texts. Each keystroke is an edit; a run of typing in one field is one undo entry. */
export function StepForm({ chapterIndex, stepIndex, step }: StepFormProps) {
  const { t } = useTranslation();
  const edit = (field: StepTextField, value: string | string[]) =>
    commandHistory.executeDebouncedText(
      `step-${chapterIndex}-${stepIndex}-${field}`,
      new UpdateStepFieldCommand(chapterIndex, stepIndex, field, value),
    );

  return (
    <div className="flex flex-col gap-4">
      <Field label={t("stepDetail.stepTitle")}>
        <Input
          data-testid="step-title-input"
          value={step.stepTitle}
          onChange={(event) => edit("title", event.currentTarget.value)}
        />
      </Field>
      <Field label={t("stepDetail.goal")}>
        <Input data-testid="step-goal-input" value={step.goal} onChange={(event) => edit("goal", event.currentTarget.value)} />
      </Field>
      <Field label={t("stepDetail.actions")}>
        <ListField
          testId="step-actions-input"
          items={step.actions}
          placeholder={t("stepDetail.actionsPlaceholder")}
          onChange={(items) => edit("actions", items)}
        />
      </Field>
      <Field label={t("stepDetail.notes")}>
        <ListField
          testId="step-notes-input"
          items={step.notes}
          placeholder={t("stepDetail.notesPlaceholder")}
          onChange={(items) => edit("notes", items)}
        />
      </Field>
    </div>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1">
      <span className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">{label}</span>
      {children}
    </label>
  );
}

interface ListFieldProps {
  testId: string;
  items: string[];
  placeholder: string;
  onChange: (items: string[]) => void;
}

/**
 * A list edited as text, one item per line. The field keeps the text as typed,
 * blank lines included, so Enter can start a new line; the stored list is
 * always its non-blank lines. When the list changes from elsewhere (undo,
 * redo) the field shows the list instead, and on leaving it the text is tidied
 * to the list.
 */
function ListField({ testId, items, placeholder, onChange }: ListFieldProps) {
  const [typed, setTyped] = useState(() => listToText(items));
  const shown = sameList(textToList(typed), items) ? typed : listToText(items);

  return (
    <Textarea
      data-testid={testId}
      value={shown}
      placeholder={placeholder}
      onChange={(event) => {
        const text = event.currentTarget.value;
        setTyped(text);
        const list = textToList(text);
        if (!sameList(list, items)) onChange(list);
      }}
      onBlur={() => setTyped(listToText(items))}
    />
  );
}
