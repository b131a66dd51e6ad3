import { Search, Upload } from "lucide-react";
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useConfirm } from "@/ui/ConfirmDialog";
import { errorText } from "@/services/errorText";
import { Button } from "@/ui/Button";
import { Input } from "@/ui/Input";
import { ProjectActionError } from "./ProjectActionError";
import { ProjectCard } from "./ProjectCard";
import { projectFailureText } from "./projectFailureText";
import type { ProjectIndexEntry } from "./projectFormats";
import { exportProjectArchive, fetchProjectIndex, importProjectArchive, openProject, removeProject } from "./projectFlows";
import { searchProjects, sortByUpdated } from "./projectListOrder";

export interface ProjectListProps {
  /** Told the number of all projects after each load, whatever the search. */
  onProjectsLoaded?: (count: number) => void;
}

/** Which flow of the list runs; while one does, the list takes no new action. */
type Running =
  | { kind: "open" | "export" | "delete"; id: string }
  | { kind: "import" }
  | null;

/** The saved projects in the main page's sidebar: newest first, searchable, opened, exported, deleted, imported. */
export function ProjectList({ onProjectsLoaded }: ProjectListProps) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const [projects, setProjects] = useState<ProjectIndexEntry[]>([]);
  const [searchText, setSearchText] = useState("");
  const [loading, setLoading] = useState(true);
  // A list that could not be read is shown as its error alone; a failed
  // action leaves the list in place, with its error above the cards.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [running, setRunning] = useState<Running>(null);
  // Filtering a long list must not hold up the typing in the field.
  const query = useDeferredValue(searchText);
  const reportCount = useRef(onProjectsLoaded);
  reportCount.current = onProjectsLoaded;
  // The handlers read this rather than `running`, so two clicks in one frame start one flow.
  const busyNow = useRef(false);

  const load = useCallback(async () => {
    setLoading(true);
    setLoadError(null);
    try {
      const sorted = sortByUpdated((await fetchProjectIndex()).projects);
      setProjects(sorted);
      reportCount.current?.(sorted.length);
    } catch (failure) {
      setLoadError(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  /** Runs one flow with its busy mark; a failure is shown above the cards until the next action. */
  const run = useCallback(async (mark: Running, flow: () => Promise<unknown>, failureText: (message: string) => string) => {
    if (busyNow.current) return;
    busyNow.current = true;
    setRunning(mark);
    setActionError(null);
    try {
      await flow();
    } catch (failure) {
      setActionError(failureText(projectFailureText(failure)));
    } finally {
      busyNow.current = false;
      setRunning(null);
    }
  }, []);

  const asIs = (message: string) => message;

  const open = useCallback(
    (entry: ProjectIndexEntry) => void run({ kind: "open", id: entry.id }, () => openProject(entry.id), asIs),
    [run],
  );

  const exportArchive = useCallback(
    (entry: ProjectIndexEntry) =>
      void run(
        { kind: "export", id: entry.id },
        () => exportProjectArchive(entry.id, entry.title),
        (message) => t("project.exportFailed", { message }),
      ),
    [run, t],
  );

  const remove = useCallback(
    async (entry: ProjectIndexEntry) => {
      if (busyNow.current) return;
      const accepted = await confirm(t("project.deleteConfirm", { title: entry.title }), {
        title: t("confirm.title"),
        kind: "warning",
        okLabel: t("common.delete"),
        cancelLabel: t("common.cancel"),
      });
      if (!accepted) return;
      await run(
        { kind: "delete", id: entry.id },
        async () => {
          await removeProject(entry.id);
          await load();
        },
        asIs,
      );
    },
    [confirm, load, run, t],
  );

  const importArchive = () =>
    void run(
      { kind: "import" },
      async () => {
        if (await importProjectArchive()) await load();
      },
      (message) => t("project.importFailed", { message }),
    );

  const shown = useMemo(() => searchProjects(projects, query), [projects, query]);
  const busy = running !== null;
  const runningId = running && running.kind !== "import" ? running.id : null;

  if (loading) return <p className="py-6 text-center text-sm text-muted-foreground">{t("project.loading")}</p>;
  if (loadError !== null) {
    return (
      <p data-testid="project-list-error" className="text-sm break-words text-destructive">
        {t("common.error")}: {loadError}
      </p>
    );
  }

  return (
    <div data-testid="project-list" className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <div className="relative min-w-0 flex-1">
          <Search className="pointer-events-none absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-zinc-400" />
          <Input
            type="search"
            data-testid="project-search-input"
            placeholder={t("main.search")}
            value={searchText}
            onChange={(event) => setSearchText(event.target.value)}
            className="pl-8"
          />
        </div>
        <Button
          variant="outline"
          size="icon"
          data-testid="import-project-button"
          title={t("project.import")}
          aria-label={t("project.import")}
          disabled={busy}
          onClick={importArchive}
        >
          <Upload />
        </Button>
      </div>
      {actionError !== null && <ProjectActionError message={actionError} onDismiss={() => setActionError(null)} />}
      {shown.length === 0 ? (
        projects.length > 0 && <p className="py-4 text-center text-sm text-muted-foreground">{t("main.noResults")}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {shown.map((entry) => (
            <ProjectCard
              key={entry.id}
              entry={entry}
              busy={busy}
              opening={running?.kind === "open" && runningId === entry.id}
              exporting={running?.kind === "export" && runningId === entry.id}
              deleting={running?.kind === "delete" && runningId === entry.id}
              onOpen={open}
              onExport={exportArchive}
              onDelete={(e) => void remove(e)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
