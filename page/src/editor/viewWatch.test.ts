import { afterEach, describe, expect, it, vi } from "vitest";
import { watchNearness } from "./viewWatch";

/** The observers made meanwhile, each with the callback a test calls as the browser would. */
const made: { callback: IntersectionObserverCallback; targets: Element[] }[] = [];
class RecordingObserver {
  private readonly record: (typeof made)[number];
  constructor(callback: IntersectionObserverCallback) {
    this.record = { callback, targets: [] };
    made.push(this.record);
  }
  observe(target: Element) {
    this.record.targets.push(target);
  }
  unobserve(target: Element) {
    this.record.targets = this.record.targets.filter((watched) => watched !== target);
  }
  disconnect() {}
}

const report = (index: number, target: Element, isIntersecting: boolean) =>
  made[index].callback([{ target, isIntersecting } as IntersectionObserverEntry], {} as IntersectionObserver);

afterEach(() => {
  made.length = 0;
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe("watching elements come near the view", () => {
  it("shares one observer per scroll root and margin, and tells each element of its own entries", () => {
    vi.stubGlobal("IntersectionObserver", RecordingObserver);
    const root = document.body.appendChild(document.createElement("div"));
    const [a, b] = [root.appendChild(document.createElement("div")), root.appendChild(document.createElement("div"))];
    const heard: string[] = [];
    watchNearness(a, root, "100% 0px", (near) => heard.push(`a ${near}`));
    const stopB = watchNearness(b, root, "100% 0px", (near) => heard.push(`b ${near}`));
    watchNearness(b, root, "0px", (near) => heard.push(`b close ${near}`));
    expect(made.map((observer) => observer.targets.length)).toEqual([2, 1]);

    report(0, b, true);
    report(0, a, false);
    stopB();
    report(0, b, false);
    expect(heard).toEqual(["b true", "a false"]);
    expect(made[0].targets).toEqual([a]);
  });

  it("ignores what it hears of an element already taken off the page", () => {
    vi.stubGlobal("IntersectionObserver", RecordingObserver);
    const root = document.body.appendChild(document.createElement("div"));
    const element = root.appendChild(document.createElement("div"));
    const heard: boolean[] = [];
    watchNearness(element, root, "100% 0px", (near) => heard.push(near));
    report(0, element, true);
    element.remove();
    report(0, element, false);
    expect(heard).toEqual([true]);
  });
});
