// The app's own processes: the host (the pid the app writes) and everything
// it started, the web view's and FFmpeg's among them, never another
// program's; their memory figures and start times.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";

function status(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return null; // already gone
  }
}

const field = (text, name) => Number(new RegExp(`^${name}:\\s*(\\d+)`, "m").exec(text)?.[1] ?? 0) / 1024;
// The resident size splits into private memory (heaps, the JS engine's, software GL's buffers), mapped files and shared memory.
const memory = (text) => ({
  rssMiB: field(text, "VmRSS"),
  peakMiB: field(text, "VmHWM"),
  anonMiB: field(text, "RssAnon"),
  fileMiB: field(text, "RssFile"),
  shmemMiB: field(text, "RssShmem"),
});

/** One process's resident and peak resident memory in MiB; null once it is gone. */
export function memoryOf(pid) {
  const text = status(pid);
  return text ? memory(text) : null;
}

/** When a process started, in clock ticks after boot; null once it has ended (a zombie has too). */
export function startTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name may hold blanks; the fields after it are plain numbers.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return fields[0] === "Z" ? null : Number(fields[19]);
  } catch {
    return null;
  }
}

/** The host's pid and its descendants' pids. */
export function processTree(rootPid) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const text = status(name);
    const parent = text && /^PPid:\s*(\d+)/m.exec(text)?.[1];
    if (!parent) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(name);
  }
  const tree = [];
  const visit = (pid) => {
    tree.push(pid);
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(String(rootPid));
  return tree;
}

/** Each process of the tree: pid, name, resident and peak resident memory in MiB. */
export function treeMemory(rootPid) {
  return processTree(rootPid).flatMap((pid) => {
    const text = status(pid);
    if (!text) return [];
    return [{ pid, name: /^Name:\s*(.*)$/m.exec(text)[1], ...memory(text) }];
  });
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1); // each argument ends in a NUL
  } catch {
    return null; // already gone
  }
}

/** The FFmpeg runs under way in the tree: each one's pid and arguments. */
export function ffmpegRuns(rootPid) {
  // The side programs carry their target in their file name (ffmpeg-x86_64-...).
  return processTree(rootPid).flatMap((pid) => {
    const args = commandLine(pid);
    return args && /(^|\/)ffmpeg[^/]*$/.test(args[0]) ? [{ pid, args }] : [];
  });
}

/** Starts every peak of the tree afresh, so the next reading covers what follows only. */
export function resetPeaks(rootPid) {
  for (const pid of processTree(rootPid)) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
    } catch {}
  }
}

/**
 * Samples the tree's summed resident memory until stopped; `stop()` answers
 * the highest sum seen, what made it up (MiB by process name, and how many
 * of each), and each process kind's own peak (host, web view...).
 */
export function watchTree(rootPid, everyMs = 250) {
  let peakSum = 0;
  let atPeak = {};
  const peaks = {};
  const sample = () => {
    let sum = 0;
    const now = {};
    for (const { name, rssMiB, peakMiB } of treeMemory(rootPid)) {
      sum += rssMiB;
      peaks[name] = Math.max(peaks[name] ?? 0, peakMiB);
      now[name] = { mib: (now[name]?.mib ?? 0) + rssMiB, count: (now[name]?.count ?? 0) + 1 };
    }
    if (sum > peakSum) {
      peakSum = sum;
      atPeak = now;
    }
  };
  sample();
  const timer = setInterval(sample, everyMs);
  return {
    stop() {
      clearInterval(timer);
      sample();
      return { peakSumMiB: peakSum, atPeak, peaks };
    },
  };
}

const MiB = 1024 * 1024;

/**
 * One mapping's kind. Anonymous memory carries no name, so its mappings are
 * told apart by their size: the JS engine's and WebKit's allocator commit
 * their pages in small pieces between decommitted holes, glibc maps large
 * allocations and thread arenas whole.
 */
function mappingKind({ path, perms, size }) {
  if (path === "[heap]") return "malloc main heap";
  if (path === "[stack]") return "stacks";
  if (/^\/dev\/(dri|shm)|^\/memfd:|^\/SYSV|\/dri\/|gallium|swrast|libLLVM|mesa|libGL|libEGL|libgbm/i.test(path)) return "GL/driver";
  if (path.startsWith("[")) return "other anonymous"; // [vdso], [vvar], [anon:...]
  if (path) return perms.includes("x") ? "files: code" : "files: data";
  if (perms.includes("x")) return "anonymous: JIT code";
  if (size < MiB) return "anonymous: pieces under 1 MiB";
  if (size <= 64 * MiB) return "anonymous: 1 to 64 MiB";
  return "anonymous: over 64 MiB";
}

/**
 * A process's resident memory in MiB by kind of mapping, read from its
 * smaps; null once the process is gone.
 */
export function mappingKinds(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return null;
  }
  const kinds = {};
  let kind;
  for (const line of text.split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      kind = mappingKind({ path: head[4].trim(), perms: head[3], size: parseInt(head[2], 16) - parseInt(head[1], 16) });
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss) kinds[kind] = (kinds[kind] ?? 0) + Number(rss[1]) / 1024;
  }
  return kinds;
}
