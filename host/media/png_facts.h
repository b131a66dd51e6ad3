// What an export needs to know of a PNG without decoding it: its size, and
// whether a PDF can take its compressed rows as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace qv::media {

// The most pixels a picture of a recording has (an 8K frame). A header that
// declares more is a lie or a decompression bomb: such a picture is never
// decoded, nor reported as one that could be.
inline constexpr std::uint32_t kMaxPictureWidth = 7680;
inline constexpr std::uint32_t kMaxPictureHeight = 4320;
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{kMaxPictureWidth} * kMaxPictureHeight;

// The refusal of a picture of more than kMaxPicturePixels, naming its size;
// nothing for one within.
std::optional<std::string> pixels_error(std::uint32_t width, std::uint32_t height);

struct PngFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 8-bit RGB (colour type 2), not interlaced, without a palette or a
    // transparent colour before the image data: a PDF image with the
    // PNG predictors decodes its IDAT data unchanged.
    bool plain_rgb = false;
};

// From the signature, the IHDR and the chunk headers up to the first IDAT;
// the image data itself is never read. The error names what is wrong; a
// picture of more than kMaxPicturePixels is refused.
// `fd` is an open file (see screenshot_file.h); it stays open.
Result<PngFacts> read_png_facts(int fd);
Result<PngFacts> png_facts(std::string_view png);
inline Result<PngFacts> png_facts(const Bytes& png) { return png_facts(view_of(png)); }

// The IDAT chunks' data of a whole PNG file, joined in file order: the
// zlib stream a PDF image of a plain RGB picture carries.
Result<Bytes> png_image_data(const Bytes& png);

// Follows a PNG's chunks as its bytes pass by, without decoding the picture:
// the signature, an IHDR first whose size is within kMaxPicturePixels, every
// chunk whole with its check matching, and IEND at the end. What follows IEND
// is ignored, as decoders do.
//
// With `image_data`, the IDAT data must also inflate: one zlib stream that
// ends, of exactly the bytes the IHDR's rows take, each row of a picture
// that is not interlaced opening with a filter type a decoder knows. A
// picture whose checks match and whose data does not inflate would
// otherwise pass into a document as a broken stream. The data is inflated
// through a small buffer and dropped, so memory stays bounded whatever the
// picture declares; the rows are never filtered back into pixels.
class PngChunkCheck {
public:
    explicit PngChunkCheck(bool image_data = false);
    ~PngChunkCheck();
    PngChunkCheck(const PngChunkCheck&) = delete;
    PngChunkCheck& operator=(const PngChunkCheck&) = delete;

    void feed(std::string_view piece);
    // Whether the bytes fed so far are no PNG one may take already.
    bool failed() const { return !fault_.empty(); }
    // Once every byte has been fed: what is wrong, or nothing for a whole PNG.
    std::optional<std::string> fault() const;

private:
    enum class Stage { signature, head, data, check, done };
    void take(const std::uint8_t* bytes, std::size_t size);
    void finish_part();
    void start_inflating();
    void inflate_data(const std::uint8_t* bytes, std::size_t size);
    void check_rows(const std::uint8_t* bytes, std::size_t size);

    Stage stage_ = Stage::signature;
    std::string fault_;
    std::string part_;          // the fixed-size part being gathered
    std::size_t part_size_ = 8; // the signature first
    std::uint64_t data_left_ = 0;
    std::uint32_t crc_ = 0;
    bool first_chunk_ = true;
    bool is_ihdr_ = false;
    bool is_iend_ = false;
    bool is_idat_ = false;
    std::string ihdr_;

    // The image data check.
    struct Inflating;
    bool image_data_ = false;
    std::unique_ptr<Inflating> inflating_;  // from the IHDR on
};

// Streams the open file through PngChunkCheck with the image data check, by
// its own reads from the start; the descriptor's offset is left as it was.
// What is wrong, or nothing for a whole PNG whose data inflates.
std::optional<std::string> png_data_fault(int fd);

}  // namespace qv::media
