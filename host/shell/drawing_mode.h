#pragma once

#include <optional>
#include <string_view>

namespace qv::shell {

/**
 * How the web view draws its frames. `composited` is the engine's
 * accelerated compositing through GL; `direct` paints the page straight
 * into the window's buffer. Where GL is a software rasteriser (a virtual
 * machine, a remote desktop, no GPU driver), compositing redoes in software
 * what a GPU would do for free, and costs more per frame than the page.
 */
enum class DrawingMode { composited, direct };

/** The environment variable that forces a mode ("composited" or "direct"); anything else leaves the choice to the machine. */
inline constexpr const char* kDrawingModeVariable = "QV_DRAWING_MODE";

/** The mode a value of the override names, or none for an empty or unknown value. */
std::optional<DrawingMode> parse_drawing_mode(std::string_view value);

/** The mode that draws this machine's frames fastest, when none is forced: direct where GL is rendered in software. */
DrawingMode pick_drawing_mode(bool software_gl);

/** The name of a mode, as the override spells it and the log shows it. */
std::string_view drawing_mode_name(DrawingMode mode);

/** Whether a GL renderer's name is that of a software rasteriser. */
bool is_software_renderer(std::string_view renderer);

}  // namespace qv::shell
