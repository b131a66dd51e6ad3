import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "@/app/errorText";
import { invoke } from "@/bridge";

export interface ProjectListProps {
  onProjectsLoaded?: (count: number) => void;
}

interface IndexEntry {
  id: string;
  title: string;
}

function entriesOf(indexJson: string): IndexEntry[] {
  const parsed: unknown = JSON.parse(indexJson);
  const projects = (parsed as { projects?: unknown })?.projects;
  return Array.isArray(projects) ? (projects as IndexEntry[]) : [];
}

/**
 * Stand-in for the project library's list: it reads the project index and
 * reports its size; search, import and opening come with the library.
 */
export function ProjectList({ onProjectsLoaded }: ProjectListProps) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<IndexEntry[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    invoke<string>("load_project_index")
      .then((text) => {
        const loaded = entriesOf(text);
        if (!current) return;
        setEntries(loaded);
        setError(null);
        onProjectsLoaded?.(loaded.length);
      })
      .catch((failure: unknown) => current && setError(errorText(failure)));
    return () => {
      current = false;
    };
    // The index is read once per mount; a new callback from the parent is no reason to read again.
  }, []);

  if (error !== null) return <p className="text-sm text-red-600">{error}</p>;
  if (entries.length === 0) return null;
  return (
    <ul data-testid="project-list" className="flex flex-col gap-2">
      {entries.map((entry) => (
        <li key={entry.id} className="truncate rounded-lg border border-zinc-200 px-3 py-2 text-sm text-zinc-800">
          {entry.title || t("editor.untitled")}
        </li>
      ))}
    </ul>
  );
}
