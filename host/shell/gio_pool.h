// Work the window must not wait for runs on GIO's pool of threads, and its
// answer comes back on the thread that asked (the window's): unpacking a
// page asset, opening and reading a local file the page asks for. A slow
// disk then holds one of those threads, never the window.
//
// GIO's pool, not the commands' one: FFmpeg runs can hold every worker of
// that for minutes, and the page must never wait behind them for a
// script, a font or its video.
#pragma once

#include <functional>

namespace qv::shell {

// `work` runs on a pool thread; `done` runs afterwards in the main context
// of the thread that called this.
void run_in_gio_pool(std::function<void()> work, std::function<void()> done);

}  // namespace qv::shell
