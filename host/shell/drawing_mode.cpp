/*
 * Chooses between the two ways of drawing. judge_gl turns a device list or a renderer name into a
 * software flag, and pick_drawing_mode turns that flag into a mode; parse_drawing_mode reads a
 * forced one.
 */
#include "shell/drawing_mode.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qv::shell {

std::optional<DrawingMode> parse_drawing_mode(std::string_view value) {
    // The match is exact, so "Direct" names no mode.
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
    // Taking unsigned char matters: tolower is undefined for negative values, which a plain char
    // can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Mesa's rasterisers (llvmpipe, softpipe, the old swrast) and Google's SwiftShader.
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "swiftshader"}) {
        if (lower.find(name) != std::string::npos) return true;
    }
    return false;
}

GlProbe judge_gl(const std::optional<std::vector<std::string>>& devices,
                 const std::function<std::string()>& renderer_name) {
    if (devices) {
        GlProbe probe{true, "EGL devices:"};
        for (const std::string& device : *devices) {
            // The probe starts as software and one other device clears it, so "software" plus a
            // render node counts as a GPU. An empty list stays software.
            if (device != "software") probe.software = false;
            probe.found += " " + device;
        }
        if (devices->empty()) probe.found += " none";
        return probe;
    }
    const std::string renderer = renderer_name();
    // Without a GL context at all the engine cannot composite either.
    return {renderer.empty() || is_software_renderer(renderer),
            "GL renderer: " + (renderer.empty() ? std::string("none") : renderer)};
}

}  // namespace qv::shell
