/*
 * Reads PNG files at three depths without decoding a picture. facts_from looks at the IHDR and
 * walks the chunk heads up to the image data, and png_image_data joins the compressed data of a
 * PNG in memory. PngChunkCheck takes a file in pieces, compares each chunk's checksum and, when
 * asked to, inflates the image data to count its bytes against the size the IHDR declares. Its
 * pieces must come in file order, and fault() gives the final answer only after the last one. The
 * pixel bound in pixels_error is shared by the first and the last of these.
 */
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

// Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. 00 00 1e 00 gives 7680.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// `head` points at the chunk's length, with the type four bytes on, so eight bytes must be
// readable.
bool is_type(const std::uint8_t* head, const char* type) { return std::memcmp(head + 4, type, 4) == 0; }


// Reads `size` bytes at `offset` through `read`; false at the end of the data.
template <class Read>
Result<PngFacts> facts_from(Read read) {
    // Signature, chunk head and IHDR data in one read: 8 + 8 + 13 = 29 bytes. A shorter file is
    // reported as no PNG.
    std::array<std::uint8_t, kSignature.size() + kChunkHead + kIhdrData> start{};
    if (!read(0, start.data(), start.size()) || std::memcmp(start.data(), kSignature.data(), kSignature.size()) != 0) {
        return make_error("PNG ではありません");
    }
    const std::uint8_t* ihdr = start.data() + kSignature.size();
    if (!is_type(ihdr, "IHDR") || be32(ihdr) != kIhdrData) return make_error("PNG の IHDR がありません");
    const std::uint8_t* fields = ihdr + kChunkHead;
    PngFacts facts{be32(fields), be32(fields + 4), false};
    if (facts.width == 0 || facts.height == 0) return make_error("PNG の大きさが 0 です");
    // The zero check comes first because a product of 0 passes the pixel bound.
    if (auto too_large = pixels_error(facts.width, facts.height)) return make_error(*too_large);
    // Depth 8, colour type 2 (RGB) and no interlacing. This is only a candidate until the chunks
    // before the image data are known.
    const bool rgb8 = fields[8] == 8 && fields[9] == 2 && fields[12] == 0;
    // The first chunk after the IHDR and its checksum, at 33.
    std::uint64_t at = kSignature.size() + kChunkHead + kIhdrData + kChunkCrc;
    for (int i = 0; i < kMaxChunksBeforeData; ++i) {
        std::array<std::uint8_t, kChunkHead> head{};
        if (!read(at, head.data(), head.size())) return make_error("PNG に画像データがありません");
        if (is_type(head.data(), "IDAT")) {
            facts.plain_rgb = rgb8;
            return facts;
        }
        // A palette or transparency chunk settles that the picture is not plain RGB. The walk ends
        // here, so this success does not show that image data follows.
        if (is_type(head.data(), "PLTE") || is_type(head.data(), "tRNS")) {
            facts.plain_rgb = false;
            return facts;
        }
        if (is_type(head.data(), "IEND")) break;
        // Steps over data and checksum unread: a chunk at 33 with four data bytes leads to 33 + 8
        // + 4 + 4 = 49. `at` has 64 bits, so 64 chunks of the largest length cannot wrap it. A
        // step past the end makes the next read fail.
        at += kChunkHead + be32(head.data()) + kChunkCrc;
    }
    return make_error("PNG に画像データがありません");
}

}  // namespace

std::optional<std::string> pixels_error(std::uint32_t width, std::uint32_t height) {
    // Multiplied in 64 bits, as two 32-bit sides can overflow 32. Only the count matters, not the
    // shape, so 4320×7680 passes like 7680×4320. A side of 0 passes too, and callers have to
    // refuse it themselves.
    if (std::uint64_t{width} * height <= kMaxPicturePixels) return std::nullopt;
    return "PNG の画素数が多すぎます（" + std::to_string(width) + "×" + std::to_string(height) + "、上限は " +
           std::to_string(kMaxPictureWidth) + "×" + std::to_string(kMaxPictureHeight) + " の画素数）";
}

Result<PngFacts> read_png_facts(int fd) {
    // Keeps a system error apart from the plain end of the file, as the reader returns false for
    // both.
    std::string failure;
    auto read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        std::size_t filled = 0;
        while (filled < size) {
            // May return fewer bytes than asked for, hence the loop. The descriptor's own position
            // is neither used nor moved.
            const ssize_t n = ::pread(fd, out + filled, size - filled, static_cast<off_t>(offset + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure = os_error_text(errno);
            if (n <= 0) return false;
            filled += static_cast<std::size_t>(n);
        }
        return true;
    };
    Result<PngFacts> facts = facts_from(read);
    // Takes precedence over the result: after a failed read, facts_from would have blamed the
    // file's contents.
    if (!failure.empty()) return make_error(failure);
    return facts;
}

Result<PngFacts> png_facts(std::string_view png) {
    return facts_from([&](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        // The first test keeps the subtraction from wrapping when a chunk's length has led past
        // the end.
        if (offset > png.size() || png.size() - offset < size) return false;
        std::memcpy(out, png.data() + offset, size);
        return true;
    });
}

// Returns the data of the IDAT chunks in file order, and only if an IEND follows them. Checksums
// are not compared here.
Result<Bytes> png_image_data(const Bytes& png) {
    if (png.size() < kSignature.size() || std::memcmp(png.data(), kSignature.data(), kSignature.size()) != 0) {
        return make_error("PNG ではありません");
    }
    Bytes data;
    std::size_t at = kSignature.size();
    // `at` never passes png.size(), because the size test below lets a chunk be stepped over only
    // when all of it is there. Otherwise this subtraction would wrap.
    while (png.size() - at >= kChunkHead) {
        const std::uint8_t* head = png.data() + at;
        const std::uint64_t size = be32(head);
        if (png.size() - at - kChunkHead < size + kChunkCrc) break;
        // One compressed stream may be split over several IDAT chunks at any byte, so the parts
        // mean something only when joined.
        if (is_type(head, "IDAT")) data.insert(data.end(), head + kChunkHead, head + kChunkHead + size);
        if (is_type(head, "IEND")) {
            if (data.empty()) break;
            return data;
        }
        at += kChunkHead + size + kChunkCrc;
    }
    return make_error("PNG が途中で切れています");
}

// The state of one inflation. It is created once the IHDR has been accepted, and only for a check
// that was asked to look at image data.
struct PngChunkCheck::Inflating {
    // Zeroed, which makes zlib use its own allocator and start with no input.
    z_stream stream{};
    // Set after inflateInit succeeds, so the destructor never ends a stream that was not begun.
    bool started = false;
    bool ended = false;
    std::uint64_t expected = 0;  // the bytes the rows take, filter bytes included
    // check_rows refuses a block before adding it, so this stays at or below `expected`.
    std::uint64_t produced = 0;
    std::uint64_t row_bytes = 0;  // with its filter byte; 0 for an interlaced picture
    std::array<std::uint8_t, 1 << 16> out{};

    ~Inflating() {
        if (started) inflateEnd(&stream);
    }
};

namespace {

constexpr char kDataFault[] = "PNG の画像データを展開できません";

// The bits a pixel takes for a colour type and bit depth the format allows; 0 for any other pair.
std::uint32_t bits_per_pixel(std::uint8_t colour, std::uint8_t depth) {
    const auto allowed = [&](std::initializer_list<int> depths) {
        return std::find(depths.begin(), depths.end(), depth) != depths.end();
    };
    // The colour type gives the samples in a pixel: one for grey or a palette index, three for
    // RGB, two for grey with alpha, four for RGB with alpha. RGB at depth 8 takes 24 bits.
    switch (colour) {
    case 0: return allowed({1, 2, 4, 8, 16}) ? depth : 0;
    case 2: return allowed({8, 16}) ? 3u * depth : 0;
    case 3: return allowed({1, 2, 4, 8}) ? depth : 0;
    case 4: return allowed({8, 16}) ? 2u * depth : 0;
    case 6: return allowed({8, 16}) ? 4u * depth : 0;
    default: return 0;
    }
}

std::uint64_t rows_bytes(std::uint64_t width, std::uint64_t height, std::uint32_t bits) {
    // A pass without pixels has no rows and so no filter bytes. Without this line, a width of 0
    // would still count one byte for each row.
    if (width == 0 || height == 0) return 0;
    // One filter byte and the pixels rounded up to whole bytes: ten pixels of one bit take 1 + 2 =
    // 3 bytes.
    return height * (1 + (width * bits + 7) / 8);
}

// The bytes the filtered rows of a picture take, for its seven passes when
// it is interlaced.
std::uint64_t image_data_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t bits, bool interlaced) {
    if (!interlaced) return rows_bytes(width, height, bits);
    constexpr int start_x[] = {0, 4, 0, 2, 0, 1, 0}, start_y[] = {0, 0, 4, 0, 2, 0, 1};
    constexpr int step_x[] = {8, 8, 4, 4, 2, 2, 1}, step_y[] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        // The columns from start_x on, one every step_x, rounded up. For the second pass (start 4,
        // step 8), width 5 gives (1 + 7) / 8 = 1. Width 3 gives 0, and the comparison keeps the
        // unsigned subtraction from wrapping.
        const std::uint64_t w = width > std::uint32_t(start_x[pass]) ? (width - start_x[pass] + step_x[pass] - 1) / step_x[pass] : 0;
        const std::uint64_t h = height > std::uint32_t(start_y[pass]) ? (height - start_y[pass] + step_y[pass] - 1) / step_y[pass] : 0;
        total += rows_bytes(w, h, bits);
    }
    return total;
}

}  // namespace

PngChunkCheck::PngChunkCheck(bool image_data) : image_data_(image_data) {}
// Defined where Inflating is complete, which deleting it through the unique_ptr needs.
PngChunkCheck::~PngChunkCheck() = default;

// Runs from finish_part once checksum and size are accepted, and before ihdr_ is cleared, since
// all the fields come from there.
void PngChunkCheck::start_inflating() {
    const auto* fields = reinterpret_cast<const std::uint8_t*>(ihdr_.data());
    const std::uint32_t bits = bits_per_pixel(fields[9], fields[8]);
    // PNG defines only method 0 for compression and for filtering, and interlacing of 0 or 1.
    if (bits == 0 || fields[10] != 0 || fields[11] != 0 || fields[12] > 1) {
        fault_ = "PNG の IHDR が不正です";
        return;
    }
    inflating_ = std::make_unique<Inflating>();
    const bool interlaced = fields[12] == 1;
    inflating_->expected = image_data_bytes(be32(fields), be32(fields + 4), bits, interlaced);
    // 640×480 in RGB at depth 8 gives rows of 1921 bytes and 922080 expected. The rows of an
    // interlaced picture differ in length from pass to pass, so row_bytes stays 0 and only the
    // total is checked.
    if (!interlaced) inflating_->row_bytes = 1 + (std::uint64_t{be32(fields)} * bits + 7) / 8;
    if (inflateInit(&inflating_->stream) != Z_OK) {
        inflating_.reset();
        fault_ = kDataFault;
        return;
    }
    inflating_->started = true;
}

void PngChunkCheck::inflate_data(const std::uint8_t* bytes, std::size_t size) {
    Inflating& z = *inflating_;
    // Data after the stream's end is ignored, as decoders do.
    if (z.ended) return;
    // zlib declares its input pointer without const, but inflate only reads through it.
    z.stream.next_in = const_cast<Bytef*>(bytes);
    z.stream.avail_in = static_cast<uInt>(size);
    while (z.stream.avail_in > 0 && !z.ended) {
        z.stream.next_out = z.out.data();
        z.stream.avail_out = static_cast<uInt>(z.out.size());
        const int result = ::inflate(&z.stream, Z_NO_FLUSH);
        const std::size_t made = z.out.size() - z.stream.avail_out;
        // Z_BUF_ERROR is accepted if the call still made output. Any other result, a request for a
        // preset dictionary included, is a fault.
        if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && made > 0)) {
            fault_ = kDataFault;
            return;
        }
        check_rows(z.out.data(), made);
        if (!fault_.empty()) return;
        z.ended = result == Z_STREAM_END;
    }
}

// Counts what the stream made against what the rows take, and reads the
// filter byte that opens each row.
void PngChunkCheck::check_rows(const std::uint8_t* bytes, std::size_t size) {
    Inflating& z = *inflating_;
    // Tested after each block of at most 64 KiB, so data that inflates to far more than the
    // declared size is given up early and never stored whole.
    if (z.produced + size > z.expected) {
        fault_ = kDataFault;
        return;
    }
    if (z.row_bytes > 0) {
        // The distance to the next row's first byte, as rows run on across calls. With rows of
        // 1921 bytes and 3000 already made, 1079 bytes of the current row are done and the next
        // begins at 842. The outer remainder turns a full row into 0 when a block starts on a
        // boundary.
        std::uint64_t at = (z.row_bytes - z.produced % z.row_bytes) % z.row_bytes;
        for (; at < size; at += z.row_bytes) {
            // PNG defines the filter types 0 to 4.
            if (bytes[at] > 4) {
                fault_ = kDataFault;
                return;
            }
        }
    }
    z.produced += size;
}

void PngChunkCheck::feed(std::string_view piece) {
    take(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
}

// Moves through signature, then head, data and checksum of each chunk. Pieces may be cut anywhere,
// because all progress is kept in members. After a fault or the end of IEND the remaining bytes
// are ignored.
void PngChunkCheck::take(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0 && fault_.empty() && stage_ != Stage::done) {
        if (stage_ == Stage::data) {
            // Chunk data is used as it arrives and not collected, apart from the IHDR. The length
            // was limited to 0x7FFFFFFF in finish_part, so `n` fits zlib's uInt.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, size));
            crc_ = static_cast<std::uint32_t>(::crc32(crc_, bytes, static_cast<uInt>(n)));
            if (is_ihdr_) ihdr_.append(reinterpret_cast<const char*>(bytes), n);
            if (is_idat_ && inflating_) {
                inflate_data(bytes, n);
                if (!fault_.empty()) return;
            }
            data_left_ -= n;
            bytes += n;
            size -= n;
            if (data_left_ == 0) {
                stage_ = Stage::check;
                part_size_ = kChunkCrc;
            }
            continue;
        }
        // Signature, head and checksum are gathered in part_ until complete: a head cut after
        // three bytes waits for the other five.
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
        is_idat_ = is_type(p, "IDAT");
        // A length of 2^31 or more is not allowed in a PNG.
        if (data_left_ > 0x7FFFFFFFu) fault_ = "PNG のチャンクの長さが不正です";
        if (first_chunk_ && (!is_ihdr_ || data_left_ != kIhdrData)) fault_ = "PNG の IHDR がありません";
        first_chunk_ = false;
        // The checksum covers type and data but not the length, so it starts with the four type
        // bytes and take() carries it on.
        crc_ = static_cast<std::uint32_t>(::crc32(0, p + 4, 4));
        // An empty chunk goes straight to its checksum, since the data stage is left only when
        // data arrives.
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
            // Only a size within the bound gets here, which also limits how much output is later
            // accepted.
            if (fault_.empty() && image_data_) start_inflating();
            ihdr_.clear();
            is_ihdr_ = false;
        }
        // IEND ends the file only now, after its own checksum has been read.
        stage_ = is_iend_ ? Stage::done : Stage::head;
        part_size_ = kChunkHead;
        break;
    default:
        break;
    }
    part_.clear();
}

// A recorded fault comes first, then a file that ended too early. Asked before the last piece, it
// reports a good file as cut short.
std::optional<std::string> PngChunkCheck::fault() const {
    if (!fault_.empty()) return fault_;
    if (stage_ == Stage::signature) return std::string("PNG ではありません");
    if (stage_ != Stage::done) return std::string("PNG が途中で切れています");
    // The stream must have reached its own end with exactly the expected bytes. Too few show up
    // only here, as check_rows catches only too many.
    if (image_data_ && (!inflating_ || !inflating_->ended || inflating_->produced != inflating_->expected)) {
        return std::string(kDataFault);
    }
    return std::nullopt;
}

std::optional<std::string> png_data_fault(int fd) {
    PngChunkCheck check(true);
    std::array<char, 1 << 16> buffer;
    // Reads from the start of the file whatever the descriptor's position, and stops early once a
    // fault is recorded.
    for (off_t at = 0; !check.failed();) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error_text(errno);
        // The end of the file is no fault in itself. fault() below decides whether it came too
        // soon.
        if (n == 0) break;
        check.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    return check.fault();
}

}  // namespace qv::media
