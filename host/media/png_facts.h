// What an export needs to know of a PNG without decoding it: its size, and
// whether a PDF can take its compressed rows as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace qv::media {

struct PngFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 8-bit RGB (colour type 2), not interlaced, without a palette or a
    // transparent colour before the image data: a PDF image with the
    // PNG predictors decodes its IDAT data unchanged.
    bool plain_rgb = false;
};

// From the signature, the IHDR and the chunk headers up to the first IDAT;
// the image data itself is never read. The error names what is wrong.
// `fd` is an open file (see screenshot_file.h); it stays open.
Result<PngFacts> read_png_facts(int fd);
Result<PngFacts> png_facts(const Bytes& png);

// The IDAT chunks' data of a whole PNG file, joined in file order: the
// zlib stream a PDF image of a plain RGB picture carries.
Result<Bytes> png_image_data(const Bytes& png);

}  // namespace qv::media
