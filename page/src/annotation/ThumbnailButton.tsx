import { ImageIcon } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "@/ui/cn";
import { useRenderedThumbnail } from "./useRenderedImage";

/** A button showing a plain screenshot cover-fitted, or an image icon until it is there. */
export function ThumbnailButton({
  imageId,
  sessionId,
  isSelected,
  onClick,
  testId,
  className,
  idleBorder,
  children,
}: {
  imageId: string;
  sessionId: string | null;
  isSelected: boolean;
  onClick: () => void;
  testId: string;
  className: string;
  idleBorder: string;
  children?: ReactNode;
}) {
  const src = useRenderedThumbnail(sessionId, imageId);
  return (
    <button
      type="button"
      data-testid={testId}
      aria-pressed={isSelected}
      onClick={onClick}
      className={cn(
        "relative flex items-center justify-center overflow-hidden rounded-md border-2 bg-zinc-100",
        className,
        isSelected ? "border-teal-500 ring-2 ring-teal-500/30" : idleBorder,
      )}
    >
      {src ? <img src={src} alt={imageId} className="size-full object-cover" /> : <ImageIcon className="size-5 text-zinc-400" />}
      {children}
    </button>
  );
}
