import { Menu as MenuPrimitive } from "@base-ui-components/react/menu";
import { ChevronDown, LogOut, Palette, Settings, SlidersHorizontal, Sparkles, UserRound, Video } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/ui/DropdownMenu";
import { useAppStore } from "@/state/appStore";
import { useAuthStore } from "./authStore";
import { APP_NAME } from "@/model/constants";
import type { SettingsTabId } from "@/settings/SettingsDialog";

export interface MainHeaderProps {
  onOpenSettings?: (tab: SettingsTabId) => void;
  onAnnotationSettingsClick?: () => void;
}

function GroupLabel({ children }: { children: ReactNode }) {
  return (
    <MenuPrimitive.GroupLabel className="px-2.5 pt-2 pb-1 text-[11px] font-semibold tracking-wider text-zinc-400 uppercase">
      {children}
    </MenuPrimitive.GroupLabel>
  );
}

/** The bar across the top of the main page: the product mark, the account menu and the settings menu. */
export function MainHeader({ onOpenSettings, onAnnotationSettingsClick }: MainHeaderProps) {
  const { t } = useTranslation();
  const isAuthenticated = useAuthStore((state) => state.isAuthenticated);
  const email = useAuthStore((state) => state.user?.email);
  const logout = useAuthStore((state) => state.logout);
  const openTemplateEditor = useAppStore((state) => state.openTemplateEditor);

  return (
    <header
      data-testid="main-header"
      className="flex h-14 shrink-0 items-center gap-3 border-b border-zinc-200 px-6"
    >
      <div className="flex items-center gap-2.5">
        <div className="flex size-8 items-center justify-center rounded-[10px] bg-teal-500">
          <Video className="size-[18px] text-white" aria-hidden />
        </div>
        <span className="text-lg font-bold text-zinc-900">{APP_NAME}</span>
      </div>
      <div className="flex-1" />

      {isAuthenticated && (
        <DropdownMenu>
          <DropdownMenuTrigger
            data-testid="header-account-menu"
            className="flex items-center gap-2 rounded-[10px] border border-zinc-200 px-3 py-1.5 text-[13px] text-zinc-700 hover:bg-zinc-50 data-popup-open:bg-zinc-50"
          >
            <UserRound className="size-4 text-zinc-500" aria-hidden />
            {email && <span className="max-w-56 truncate">{email}</span>}
            <ChevronDown className="size-3.5 text-zinc-400" aria-hidden />
          </DropdownMenuTrigger>
          <DropdownMenuContent className="min-w-[260px]">
            <DropdownMenuItem
              data-testid="header-logout"
              // The gate and the root component react to the signed-out state; a failure stays in the store.
              onClick={() => void logout().catch(() => {})}
              className="text-red-600 data-highlighted:bg-red-50"
            >
              <LogOut className="size-4 text-red-500" aria-hidden />
              <span className="flex-1">{t("auth.logout")}</span>
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      )}

      <DropdownMenu>
        <DropdownMenuTrigger
          data-testid="header-settings-menu"
          className="flex items-center gap-1.5 rounded-[10px] px-3 py-1.5 text-[13px] font-medium text-zinc-500 hover:bg-zinc-100 data-popup-open:bg-zinc-100"
        >
          <Settings className="size-4" aria-hidden />
          {t("header.menu")}
          <ChevronDown className="size-3.5 text-zinc-400" aria-hidden />
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <MenuPrimitive.Group>
            <GroupLabel>{t("header.groupCreate")}</GroupLabel>
            <DropdownMenuItem data-testid="header-open-template-editor" onClick={openTemplateEditor}>
              <Palette className="size-4 text-zinc-500" aria-hidden />
              <span className="flex-1">{t("templateEditor.open")}</span>
            </DropdownMenuItem>
            <DropdownMenuItem data-testid="header-open-annotation-settings" onClick={() => onAnnotationSettingsClick?.()}>
              <Sparkles className="size-4 text-zinc-500" aria-hidden />
              <span className="flex-1">{t("annotationSettings.open")}</span>
            </DropdownMenuItem>
          </MenuPrimitive.Group>
          <DropdownMenuSeparator />
          <MenuPrimitive.Group>
            <GroupLabel>{t("header.groupSettings")}</GroupLabel>
            <DropdownMenuItem data-testid="header-open-general-settings" onClick={() => onOpenSettings?.("general")}>
              <SlidersHorizontal className="size-4 text-zinc-500" aria-hidden />
              <span className="flex-1">{t("header.generalSettings")}</span>
            </DropdownMenuItem>
          </MenuPrimitive.Group>
        </DropdownMenuContent>
      </DropdownMenu>
    </header>
  );
}

/** The name the rest of the page knows the header by. */
export const AppHeader = MainHeader;
export type AppHeaderProps = MainHeaderProps;
