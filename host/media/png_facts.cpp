#include "media/png_facts.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <zlib.h>

#include "common/files.h"

namespace qv::media {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
constexpr std::size_t kChunkHead = 8;  // length and type
constexpr std::size_t kChunkCrc = 4;
constexpr std::size_t kIhdrData = 13;
// A file whose image data starts later than this is not one the app wrote.
constexpr int kMaxChunksBeforeData = 64;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool is_type(const std::uint8_t* head, const char* type) { return std::memcmp(head + 4, type, 4) == 0; }


// Reads `size` bytes at `offset` through `read`; false at the end of the data.
template <class Read>
Result<PngFacts> facts_from(Read read) {
    std::array<std::uint8_t, kSignature.size() + kChunkHead + kIhdrData> start{};
    if (!read(0, start.data(), start.size()) || std::memcmp(start.data(), kSignature.data(), kSignature.size()) != 0) {
        return make_error("PNG ではありません");
    }
    const std::uint8_t* ihdr = start.data() + kSignature.size();
    if (!is_type(ihdr, "IHDR") || be32(ihdr) != kIhdrData) return make_error("PNG の IHDR がありません");
    const std::uint8_t* fields = ihdr + kChunkHead;
    PngFacts facts{be32(fields), be32(fields + 4), false};
    if (facts.width == 0 || facts.height == 0) return make_error("PNG の大きさが 0 です");
    if (auto too_large = pixels_error(facts.width, facts.height)) return make_error(*too_large);
    const bool rgb8 = fields[8] == 8 && fields[9] == 2 && fields[12] == 0;
    std::uint64_t at = kSignature.size() + kChunkHead + kIhdrData + kChunkCrc;
    for (int i = 0; i < kMaxChunksBeforeData; ++i) {
        std::array<std::uint8_t, kChunkHead> head{};
        if (!read(at, head.data(), head.size())) return make_error("PNG に画像データがありません");
        if (is_type(head.data(), "IDAT")) {
            facts.plain_rgb = rgb8;
            return facts;
        }
        if (is_type(head.data(), "PLTE") || is_type(head.data(), "tRNS")) {
            facts.plain_rgb = false;
            return facts;
        }
        if (is_type(head.data(), "IEND")) break;
        at += kChunkHead + be32(head.data()) + kChunkCrc;
    }
    return make_error("PNG に画像データがありません");
}

}  // namespace

std::optional<std::string> pixels_error(std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t{width} * height <= kMaxPicturePixels) return std::nullopt;
    return "PNG の画素数が多すぎます（" + std::to_string(width) + "×" + std::to_string(height) + "、上限は " +
           std::to_string(kMaxPictureWidth) + "×" + std::to_string(kMaxPictureHeight) + " の画素数）";
}

Result<PngFacts> read_png_facts(int fd) {
    std::string failure;
    auto read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        std::size_t filled = 0;
        while (filled < size) {
            const ssize_t n = ::pread(fd, out + filled, size - filled, static_cast<off_t>(offset + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure = os_error_text(errno);
            if (n <= 0) return false;
            filled += static_cast<std::size_t>(n);
        }
        return true;
    };
    Result<PngFacts> facts = facts_from(read);
    if (!failure.empty()) return make_error(failure);
    return facts;
}

Result<PngFacts> png_facts(std::string_view png) {
    return facts_from([&](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        if (offset > png.size() || png.size() - offset < size) return false;
        std::memcpy(out, png.data() + offset, size);
        return true;
    });
}

Result<Bytes> png_image_data(const Bytes& png) {
    if (png.size() < kSignature.size() || std::memcmp(png.data(), kSignature.data(), kSignature.size()) != 0) {
        return make_error("PNG ではありません");
    }
    Bytes data;
    std::size_t at = kSignature.size();
    while (png.size() - at >= kChunkHead) {
        const std::uint8_t* head = png.data() + at;
        const std::uint64_t size = be32(head);
        if (png.size() - at - kChunkHead < size + kChunkCrc) break;
        if (is_type(head, "IDAT")) data.insert(data.end(), head + kChunkHead, head + kChunkHead + size);
        if (is_type(head, "IEND")) {
            if (data.empty()) break;
            return data;
        }
        at += kChunkHead + size + kChunkCrc;
    }
    return make_error("PNG が途中で切れています");
}

void PngChunkCheck::feed(std::string_view piece) {
    take(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
}

void PngChunkCheck::take(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0 && fault_.empty() && stage_ != Stage::done) {
        if (stage_ == Stage::data) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, size));
            crc_ = static_cast<std::uint32_t>(::crc32(crc_, bytes, static_cast<uInt>(n)));
            if (is_ihdr_) ihdr_.append(reinterpret_cast<const char*>(bytes), n);
            data_left_ -= n;
            bytes += n;
            size -= n;
            if (data_left_ == 0) {
                stage_ = Stage::check;
                part_size_ = kChunkCrc;
            }
            continue;
        }
        const std::size_t n = std::min(part_size_ - part_.size(), size);
        part_.append(reinterpret_cast<const char*>(bytes), n);
        bytes += n;
        size -= n;
        if (part_.size() == part_size_) finish_part();
    }
}

void PngChunkCheck::finish_part() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(part_.data());
    switch (stage_) {
    case Stage::signature:
        if (std::memcmp(p, kSignature.data(), kSignature.size()) != 0) fault_ = "PNG ではありません";
        stage_ = Stage::head;
        part_size_ = kChunkHead;
        break;
    case Stage::head: {
        data_left_ = be32(p);
        is_ihdr_ = is_type(p, "IHDR");
        is_iend_ = is_type(p, "IEND");
        // A length of 2^31 or more is not allowed in a PNG.
        if (data_left_ > 0x7FFFFFFFu) fault_ = "PNG のチャンクの長さが不正です";
        if (first_chunk_ && (!is_ihdr_ || data_left_ != kIhdrData)) fault_ = "PNG の IHDR がありません";
        first_chunk_ = false;
        crc_ = static_cast<std::uint32_t>(::crc32(0, p + 4, 4));
        stage_ = data_left_ == 0 ? Stage::check : Stage::data;
        part_size_ = kChunkCrc;
        break;
    }
    case Stage::check:
        if (be32(p) != crc_) {
            fault_ = "PNG のチェックサムが一致しません";
        } else if (is_ihdr_) {
            const auto* fields = reinterpret_cast<const std::uint8_t*>(ihdr_.data());
            const std::uint32_t width = be32(fields);
            const std::uint32_t height = be32(fields + 4);
            if (width == 0 || height == 0) fault_ = "PNG の大きさが 0 です";
            if (auto too_large = pixels_error(width, height)) fault_ = *too_large;
            ihdr_.clear();
            is_ihdr_ = false;
        }
        stage_ = is_iend_ ? Stage::done : Stage::head;
        part_size_ = kChunkHead;
        break;
    default:
        break;
    }
    part_.clear();
}

std::optional<std::string> PngChunkCheck::fault() const {
    if (!fault_.empty()) return fault_;
    if (stage_ == Stage::signature) return std::string("PNG ではありません");
    if (stage_ != Stage::done) return std::string("PNG が途中で切れています");
    return std::nullopt;
}

}  // namespace qv::media
