import { Download, Ellipsis, Trash2, Video } from "lucide-react";
import { type KeyboardEvent, memo, type SyntheticEvent, useState } from "react";
import { useTranslation } from "react-i18next";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "@/ui/DropdownMenu";
import { formatListDateTime } from "./formatListDateTime";
import type { ProjectIndexEntry } from "./projectFormats";

export interface ProjectCardProps {
  entry: ProjectIndexEntry;
  /** Some flow of the list runs: the card takes no action. */
  busy: boolean;
  opening: boolean;
  exporting: boolean;
  deleting: boolean;
  onOpen(entry: ProjectIndexEntry): void;
  onExport(entry: ProjectIndexEntry): void;
  onDelete(entry: ProjectIndexEntry): void;
}

// The menu's popup lives in a portal, but its events still travel the React
// tree up to the card; they must not open the project.
const MENU_BUTTON_CLASSES =
  "rounded-md p-1 text-zinc-500 opacity-0 hover:bg-zinc-100 focus-visible:opacity-100 group-hover:opacity-100 data-popup-open:opacity-100";

const keepFromCard = (event: SyntheticEvent) => event.stopPropagation();

/** One saved project in the sidebar: a click or Enter opens it, its menu exports or deletes it. */
export const ProjectCard = memo(function ProjectCard({
  entry,
  busy,
  opening,
  exporting,
  deleting,
  onOpen,
  onExport,
  onDelete,
}: ProjectCardProps) {
  const { t, i18n } = useTranslation();
  // A menu per card costs more than the card itself in a list of a thousand:
  // a card gets its menu the first time its button is pressed.
  const [menuWanted, setMenuWanted] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);

  const open = () => {
    if (!busy) onOpen(entry);
  };
  const openByKey = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    open();
  };

  return (
    <li>
      <div
        role="button"
        data-testid={`project-card-${entry.id}`}
        tabIndex={busy ? -1 : 0}
        aria-disabled={busy || undefined}
        onClick={open}
        onKeyDown={openByKey}
        className="group flex cursor-pointer flex-col gap-1.5 rounded-xl border border-zinc-200 bg-background px-3.5 py-3 text-left outline-none transition-colors hover:border-teal-300 hover:bg-teal-50/40 focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-disabled:cursor-default aria-disabled:opacity-70"
      >
        <div className="flex items-center gap-2">
          <span className="min-w-0 flex-1 truncate text-sm font-semibold text-zinc-900">
            {opening ? t("common.loading") : entry.title}
          </span>
          <div onClick={keepFromCard} onKeyDown={keepFromCard}>
            {menuWanted ? (
              <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
                <DropdownMenuTrigger
                  data-testid={`project-menu-${entry.id}`}
                  aria-label={t("common.more")}
                  disabled={busy}
                  className={MENU_BUTTON_CLASSES}
                >
                  <Ellipsis className="size-4" />
                </DropdownMenuTrigger>
                <DropdownMenuContent>
                  <DropdownMenuItem
                    data-testid={`export-project-${entry.id}`}
                    disabled={exporting}
                    onClick={() => onExport(entry)}
                  >
                    <Download className="size-4" />
                    {t("project.export")}
                  </DropdownMenuItem>
                  <DropdownMenuSeparator />
                  <DropdownMenuItem
                    data-testid={`delete-project-${entry.id}`}
                    disabled={deleting}
                    onClick={() => onDelete(entry)}
                    className="text-destructive data-highlighted:bg-red-50"
                  >
                    <Trash2 className="size-4" />
                    {t("common.delete")}
                  </DropdownMenuItem>
                </DropdownMenuContent>
              </DropdownMenu>
            ) : (
              <button
                type="button"
                data-testid={`project-menu-${entry.id}`}
                aria-label={t("common.more")}
                aria-haspopup="menu"
                disabled={busy}
                onClick={() => {
                  setMenuWanted(true);
                  setMenuOpen(true);
                }}
                className={`${MENU_BUTTON_CLASSES} outline-none`}
              >
                <Ellipsis className="size-4" />
              </button>
            )}
          </div>
        </div>
        <div className="flex items-center gap-1.5 text-xs text-zinc-500">
          <Video className="size-3.5 shrink-0" aria-hidden />
          <span className="truncate">{entry.video_filename || t("common.unknown")}</span>
        </div>
        <div className="flex items-center justify-between text-xs text-zinc-400">
          <span>
            {t("common.chapters", { count: entry.chapter_count })} / {t("common.steps", { count: entry.step_count })}
          </span>
          <span>{formatListDateTime(entry.updated_at, i18n.language)}</span>
        </div>
      </div>
    </li>
  );
});
