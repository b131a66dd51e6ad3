import type { ComponentProps } from "react";
import { fieldClasses } from "./Input";
import { cn } from "./cn";

export function Textarea({ className, ...props }: ComponentProps<"textarea">) {
  return (
    <textarea
      data-slot="textarea"
      className={cn(fieldClasses, "field-sizing-content flex min-h-16 resize-y px-2.5 py-2", className)}
      {...props}
    />
  );
}
