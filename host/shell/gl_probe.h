#pragma once

#include <string>

namespace qv::shell {

/**
 * The name of the GL renderer the web view's drawing would run on, asked of
 * EGL on a display without a window (where the engine draws), or "" when
 * no GL context can be made there.
 */
std::string probe_gl_renderer();

}  // namespace qv::shell
