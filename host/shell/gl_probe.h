#pragma once

#include <string>

namespace qv::shell {

/** What the probe found of the GL the web view's drawing would run on. */
struct GlProbe {
    bool software = true;  // no GPU device: a software rasteriser, or no GL at all
    std::string found;     // what it found, for the log
};

/**
 * Finds whether the machine offers GL on a GPU. It lists EGL's devices
 * first, which takes a few milliseconds and loads no driver; only where EGL
 * cannot list them does it make a context and read the renderer's name,
 * which loads the driver and can take a few hundred milliseconds of the
 * start.
 */
GlProbe probe_gl();

}  // namespace qv::shell
