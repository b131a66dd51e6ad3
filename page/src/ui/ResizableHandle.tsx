import type { ComponentProps } from "react";
import { Separator } from "react-resizable-panels";
import { cn } from "./cn";

export type ResizableHandleProps = ComponentProps<typeof Separator> & {
  /** Only styles the strip; the library takes the real orientation from its group. */
  orientation?: "horizontal" | "vertical";
};

export function ResizableHandle({ orientation = "horizontal", className, ...props }: ResizableHandleProps) {
  const horizontal = orientation === "horizontal";
  return (
    <Separator
      className={cn(
        "group flex shrink-0 items-center justify-center bg-transparent outline-none",
        horizontal ? "w-1.5 cursor-col-resize" : "h-1.5 cursor-row-resize",
        className,
      )}
      {...props}
    >
      <div
        className={cn(
          "bg-border transition-colors group-hover:bg-primary",
          horizontal ? "h-full w-px" : "h-px w-full",
        )}
      />
    </Separator>
  );
}
