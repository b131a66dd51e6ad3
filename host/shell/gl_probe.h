#pragma once

#include "shell/drawing_mode.h"

namespace qv::shell {

/**
 * Finds whether the machine offers GL on a GPU. It lists EGL's devices
 * first, which takes a few milliseconds and loads no driver; only where EGL
 * cannot list them does it make a context and read the renderer's name,
 * which loads the driver and can take a few hundred milliseconds of the
 * start.
 */
GlProbe probe_gl();

}  // namespace qv::shell
