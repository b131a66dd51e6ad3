#include "shell/drawing_mode.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qv::shell {

std::optional<DrawingMode> parse_drawing_mode(std::string_view value) {
    if (value == "composited") return DrawingMode::composited;
    if (value == "direct") return DrawingMode::direct;
    return std::nullopt;
}

DrawingMode pick_drawing_mode(bool software_gl) {
    return software_gl ? DrawingMode::direct : DrawingMode::composited;
}

std::string_view drawing_mode_name(DrawingMode mode) {
    return mode == DrawingMode::direct ? "direct" : "composited";
}

bool is_software_renderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Mesa's rasterisers (llvmpipe, softpipe, the old swrast) and Google's SwiftShader.
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "swiftshader"}) {
        if (lower.find(name) != std::string::npos) return true;
    }
    return false;
}

}  // namespace qv::shell
