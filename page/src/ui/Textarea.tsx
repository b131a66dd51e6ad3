import { type ComponentProps, type Ref, useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { fieldClasses } from "./Input";
import { cn } from "./cn";

/** Beyond this height (about fourteen lines) a field stops growing and scrolls instead. */
export const TEXTAREA_MAX_HEIGHT = 320;

/**
 * The field as high as its text, borders included, up to the maximum; then
 * it scrolls. The web view has no content-sized fields, so the height is
 * measured: set to auto, the field's scroll height is its content's.
 */
export function fitTextareaToContent(field: HTMLTextAreaElement, maxHeight = TEXTAREA_MAX_HEIGHT): void {
  field.style.height = "auto";
  const borders = field.offsetHeight - field.clientHeight;
  const wanted = field.scrollHeight + borders;
  field.style.height = `${Math.min(wanted, maxHeight)}px`;
  field.style.overflowY = wanted > maxHeight ? "auto" : "hidden";
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === "function") ref(value);
  else if (ref) ref.current = value;
}

/** A multi-line field that grows with its text, from 64 px up to a maximum, then scrolls. */
export function Textarea({ className, ref, onInput, ...props }: ComponentProps<"textarea">) {
  const field = useRef<HTMLTextAreaElement | null>(null);
  const setField = useCallback(
    (element: HTMLTextAreaElement | null) => {
      field.current = element;
      assignRef(ref, element);
    },
    [ref],
  );

  // A value set from outside (undo, another step) changes the text without an input event.
  useLayoutEffect(() => {
    if (field.current) fitTextareaToContent(field.current);
  }, [props.value]);

  // A narrower field wraps its lines again and needs more height. Only a
  // change of width refits, so the height set here never calls it back.
  useEffect(() => {
    const element = field.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let width = element.clientWidth;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth === width) return;
      width = element.clientWidth;
      fitTextareaToContent(element);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  return (
    <textarea
      ref={setField}
      data-slot="textarea"
      className={cn(fieldClasses, "flex min-h-16 resize-y px-2.5 py-2", className)}
      onInput={(event) => {
        fitTextareaToContent(event.currentTarget);
        onInput?.(event);
      }}
      {...props}
    />
  );
}
