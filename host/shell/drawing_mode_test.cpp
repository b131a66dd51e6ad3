#include "shell/drawing_mode.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(DrawingMode, OverrideNamesOneModeOrNone) {
    struct Case {
        const char* value;
        std::optional<DrawingMode> mode;
    };
    for (const Case& c : {Case{"composited", DrawingMode::composited}, Case{"direct", DrawingMode::direct},
                          Case{"", std::nullopt}, Case{"Direct", std::nullopt}, Case{"never", std::nullopt}}) {
        EXPECT_EQ(parse_drawing_mode(c.value), c.mode) << c.value;
    }
}

TEST(DrawingMode, SoftwareGlDrawsDirect) {
    EXPECT_EQ(pick_drawing_mode(true), DrawingMode::direct);
    EXPECT_EQ(pick_drawing_mode(false), DrawingMode::composited);
}

TEST(DrawingMode, TellsSoftwareRenderersFromGpus) {
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer (swrast)",
                             "Google SwiftShader"}) {
        EXPECT_TRUE(is_software_renderer(name)) << name;
    }
    for (const char* name : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "AMD Radeon RX 6600 (radeonsi, navi23)",
                             "NVIDIA GeForce RTX 3060/PCIe/SSE2", "virgl"}) {
        EXPECT_FALSE(is_software_renderer(name)) << name;
    }
}

// The whole reading, from what EGL lists to the mode the window gets: a
// device list decides without a context; the renderer's name only where
// EGL cannot list devices, and no name at all is no GL to composite with.
TEST(DrawingMode, ModeFollowsWhatEglLists) {
    using Devices = std::optional<std::vector<std::string>>;
    struct Case {
        Devices devices;
        const char* renderer;
        DrawingMode mode;
        const char* found;
    };
    const Case cases[] = {
        {Devices{{"software"}}, nullptr, DrawingMode::direct, "EGL devices: software"},
        {Devices{{"/dev/dri/renderD128"}}, nullptr, DrawingMode::composited, "EGL devices: /dev/dri/renderD128"},
        {Devices{{"software", "/dev/dri/renderD128"}}, nullptr, DrawingMode::composited,
         "EGL devices: software /dev/dri/renderD128"},
        {Devices{{"a GPU device"}}, nullptr, DrawingMode::composited, "EGL devices: a GPU device"},
        {Devices{std::vector<std::string>{}}, nullptr, DrawingMode::direct, "EGL devices: none"},
        {std::nullopt, "llvmpipe (LLVM 15.0.6, 256 bits)", DrawingMode::direct,
         "GL renderer: llvmpipe (LLVM 15.0.6, 256 bits)"},
        {std::nullopt, "softpipe", DrawingMode::direct, "GL renderer: softpipe"},
        // VMware's virtual GPU draws on the host's: its name carries "LLVM" but it is no rasteriser.
        {std::nullopt, "SVGA3D; build: RELEASE; LLVM;", DrawingMode::composited,
         "GL renderer: SVGA3D; build: RELEASE; LLVM;"},
        {std::nullopt, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", DrawingMode::composited,
         "GL renderer: Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
        {std::nullopt, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", DrawingMode::composited,
         "GL renderer: AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"},
        {std::nullopt, "", DrawingMode::direct, "GL renderer: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        int asked = 0;
        const GlProbe probe = judge_gl(c.devices, [&] {
            ++asked;
            return std::string(c.renderer ? c.renderer : "");
        });
        EXPECT_EQ(pick_drawing_mode(probe.software), c.mode);
        EXPECT_EQ(probe.found, c.found);
        // A listing spares the context, which loads the driver at start.
        EXPECT_EQ(asked, c.devices ? 0 : 1);
    }
}

}  // namespace
}  // namespace qv::shell
