#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/** What the probe found of the GL the web view's drawing would run on. */
struct GlProbe {
    bool software = true;  // no GPU device: a software rasteriser, or no GL at all
    std::string found;     // what it found, for the log
};

/**
 * The probe's reading of what EGL offers: its devices ("software" for a
 * software rasteriser, else the device's file), or none where EGL cannot
 * list them. Only then is the renderer's name asked for ("" where no
 * context could be made), since making a context loads the driver.
 */
GlProbe judge_gl(const std::optional<std::vector<std::string>>& devices,
                 const std::function<std::string()>& renderer_name);

}  // namespace qv::shell
