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

}  // namespace
}  // namespace qv::shell
