import type { ProfilerOnRenderCallback } from "react";

/*
 * Which components drew during an action, read off React's own fiber tree in
 * a development build: a component counts when its fiber was worked on in a
 * commit of the action (its start time falls in that render) and it ran,
 * rather than being skipped as unchanged.
 */

interface Fiber {
  tag: number;
  type: unknown;
  flags: number;
  actualStartTime?: number;
  child: Fiber | null;
  sibling: Fiber | null;
}

// React's fiber kinds that run a component function, and the flag set on a fiber whose component ran.
const COMPONENT_TAGS = new Set([0, 1, 11, 14, 15]);
const PERFORMED_WORK = 1;

function nameOf(type: unknown): string {
  if (typeof type === "function") return (type as { displayName?: string }).displayName || type.name || "anonymous";
  if (type && typeof type === "object") {
    const wrapped = type as { displayName?: string; type?: unknown; render?: unknown };
    return wrapped.displayName || nameOf(wrapped.type ?? wrapped.render);
  }
  return String(type);
}

function rootFiberOf(container: Element): { current: Fiber } {
  const key = Object.keys(container).find((name) => name.startsWith("__reactContainer$"));
  if (!key) throw new Error("no React root in this container");
  return (container as unknown as Record<string, { stateNode: { current: Fiber } }>)[key].stateNode;
}

/**
 * A Profiler callback that keeps the names of the components that ran in
 * each commit while `recording`, and the container's root to read them in.
 * Put it on a Profiler around the whole rendered tree.
 */
export function renderRecorder() {
  let root: { current: Fiber } | null = null;
  let names: string[] | null = null;
  const onRender: ProfilerOnRenderCallback = (_id, _phase, _actual, _base, startTime) => {
    if (!names || !root) return;
    const pending: Fiber[] = [root.current];
    while (pending.length) {
      const fiber = pending.pop()!;
      if (COMPONENT_TAGS.has(fiber.tag) && (fiber.flags & PERFORMED_WORK) !== 0 && (fiber.actualStartTime ?? -1) >= startTime) {
        names.push(nameOf(fiber.type));
      }
      if (fiber.child) pending.push(fiber.child);
      if (fiber.sibling) pending.push(fiber.sibling);
    }
  };
  return {
    onRender,
    /** Starts keeping the components drawn in the container's tree from now on. */
    start(container: Element) {
      root = rootFiberOf(container);
      names = [];
    },
    /** The components drawn since `start`, each with how often. */
    drawn(): Map<string, number> {
      const counts = new Map<string, number>();
      for (const name of names ?? []) counts.set(name, (counts.get(name) ?? 0) + 1);
      return counts;
    },
  };
}
