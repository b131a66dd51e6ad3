/*
 * Builds ZIP archives and small PNG files for tests, including ones whose headers disagree with
 * their data. Stored entries go to libzip as plain buffers; the others are compressed here and
 * handed over through a source callback that states method, sizes and checksum itself, which is
 * how a wrong checksum or size gets into the archive. libzip pulls the data only when the archive
 * is closed, so buffers and sources must live until then. Bytes that libzip would not write are
 * patched into the finished file afterwards. Failures surface as exceptions.
 */
#include "projects/testing/zip_fixtures.h"

#include <bzlib.h>
#include <lzma.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

#include "projects/testing/scratch.h"

namespace qv::projects::testing {

namespace {

std::string deflate_raw(const std::string& data) {
    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib header and trailer, the form a
    // ZIP entry holds.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound makes the buffer large enough for a single Z_FINISH call to end the stream;
    // anything but Z_STREAM_END is a failure.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string bzip2(const std::string& data) {
    // The library asks for room of the input plus 1% plus 600 bytes: 1000 bytes of data get 1610.
    // The call then replaces size with the length really written.
    unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2");
    }
    out.resize(size);
    return out;
}

// ZIP's LZMA (method 14): a version, the size of the properties, the
// properties, then a raw LZMA1 stream that ends with its end marker.
std::string lzma_zip(const std::string& data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t properties[5];
    if (lzma_properties_encode(filters, properties) != LZMA_OK) throw std::runtime_error("lzma props");
    // Built from single characters because a string literal would end at the zero byte. 0x05 0x00
    // is the little-endian length of the five property bytes, so nine bytes precede the stream.
    std::string out = {'\x0a', '\x02', '\x05', '\x00'};
    out.append(reinterpret_cast<char*>(properties), sizeof properties);

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    // The slack covers the end marker and data that does not shrink. If it were too small,
    // lzma_code would not reach LZMA_STREAM_END and the check below would throw.
    std::string body(data.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(body.data());
    stream.avail_out = body.size();
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
    body.resize(stream.total_out);
    lzma_end(&stream);
    return out + body;
}

std::string xz(const std::string& data) {
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    // The encoder takes this as the position to start writing at and advances it, so it must begin
    // at 0.
    size_t written = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                reinterpret_cast<uint8_t*>(out.data()), &written,
                                out.size()) != LZMA_OK) {
        throw std::runtime_error("xz");
    }
    out.resize(written);
    return out;
}

std::string zstd(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    // The result is either a length or an error code in the same type, so it is tested before it
    // is used as a size.
    size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size)) throw std::runtime_error("zstd");
    out.resize(size);
    return out;
}

// An entry's data in its final form, with the method number and general purpose flags its headers
// will carry.
struct Compressed {
    std::uint16_t method;
    std::string bytes;
    std::uint16_t flags = 0;
};

Compressed compress(Method method, const std::string& data) {
    switch (method) {
    case Method::deflate: return {ZIP_CM_DEFLATE, deflate_raw(data)};
    case Method::bzip2: return {ZIP_CM_BZIP2, bzip2(data)};
    case Method::lzma: return {ZIP_CM_LZMA, lzma_zip(data), 0x0002};  // end marker present
    case Method::xz: return {ZIP_CM_XZ, xz(data)};
    case Method::zstd: return {93, zstd(data)};
    // The bytes are left untransformed; only the method number makes the entry unreadable.
    case Method::unreadable: return {ZIP_CM_DEFLATE64, data};
    case Method::stored: break;
    }
    throw std::logic_error("stored data is not compressed");
}

// Hands libzip data that is compressed already, with its sizes and
// checksum, so libzip copies it as it is under the given method.
struct PrecompressedSource {
    Compressed compressed;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t unix_mode = 0;
    std::uint64_t offset = 0;
    zip_error_t error;

    static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<PrecompressedSource*>(user);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            // The readable set lacks the attributes command, so it is added here; without it
            // libzip would not ask for the flags. The -1 ends the argument list.
            return ZIP_SOURCE_SUPPORTS_READABLE |
                   zip_source_make_command_bitmap(ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        case ZIP_SOURCE_OPEN:
            // Rewinds, so a source opened a second time delivers its bytes from the start again.
            self->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::string& bytes = self->compressed.bytes;
            // Never hands out more than is left; once offset reaches the end, n is 0, which tells
            // libzip the data is complete.
            size_t n = std::min<size_t>(length, bytes.size() - self->offset);
            std::copy_n(bytes.data() + self->offset, n, static_cast<char*>(data));
            self->offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // Naming a compressed size and method is what makes libzip take the bytes as already
            // compressed. size is the claimed length and need not match what the data unpacks to.
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                        ZIP_STAT_ENCRYPTION_METHOD;
            st->size = self->size;
            st->comp_size = self->compressed.bytes.size();
            st->comp_method = self->compressed.method;
            st->crc = self->crc;
            st->encryption_method = ZIP_EM_NONE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            auto* attributes = static_cast<zip_file_attributes_t*>(data);
            attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS |
                                 ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                                 ZIP_FILE_ATTRIBUTES_HOST_SYSTEM;
            attributes->host_system = ZIP_OPSYS_UNIX;
            // The upper 16 bits hold the Unix mode: 0100644 is 0x81a4 and becomes 0x81a40000.
            attributes->external_file_attributes = self->unix_mode << 16;
            attributes->general_purpose_bit_flags = self->compressed.flags;
            // Only the bits in the mask are taken from the flags, here bit 1, which marks the LZMA
            // end marker.
            attributes->general_purpose_bit_mask = 0x0002;
            return sizeof(zip_file_attributes_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->error);
            delete self;
            return 0;
        default:
            return -1;
        }
    }
};

void check(bool ok, zip_t* archive, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

}  // namespace

const char* method_name(Method method) {
    switch (method) {
    case Method::stored: return "stored";
    case Method::deflate: return "deflate";
    case Method::bzip2: return "bzip2";
    case Method::lzma: return "lzma";
    case Method::xz: return "xz";
    case Method::zstd: return "zstd";
    case Method::unreadable: return "unreadable";
    }
    return "?";
}

namespace {

std::string png_of(const std::string& tag, std::uint32_t width, std::uint32_t height,
                   const std::optional<std::string>& image_data) {
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The length field counts the data alone, while the checksum covers type and data. IEND with
    // no data has length 0 and a checksum over its four letters.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
    };
    // Rows of transparent pixels, deflated as a decoder inflates them; a size
    // past the pixel bound is refused before its data, which stays no stream.
    std::string data = image_data.value_or("past the bound");
    // The product is formed in 64 bits, since 65536 by 65536 would wrap to 0 in 32 bits and pass
    // the bound of 33177600 pixels.
    if (!image_data && std::uint64_t{width} * height <= 7680ull * 4320) {
        // Each row is a filter byte of 0 followed by four bytes per pixel: 2 by 1 gives 9 zero
        // bytes.
        const std::string rows(std::size_t{height} * (1 + std::size_t{width} * 4), '\0');
        uLongf size = compressBound(static_cast<uLong>(rows.size()));
        data.assign(size, '\0');
        compress2(reinterpret_cast<Bytef*>(data.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), 9);
        data.resize(size);
    }
    // The five bytes after the dimensions mean 8 bits per channel, RGBA, and default compression,
    // filter and interlace. Their explicit length keeps the zeros, and the separator after the
    // keyword is built apart for the same reason.
    return kPngSignature + chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5)) +
           chunk("tEXt", "Comment" + std::string(1, '\0') + tag) + chunk("IDAT", data) + chunk("IEND", "");
}

}  // namespace

std::string png_file(const std::string& tag, std::uint32_t width, std::uint32_t height) {
    return png_of(tag, width, height, std::nullopt);
}

std::string png_with_image_data(const std::string& tag, const std::string& image_data) {
    // At 2 by 1, image data that fits the header would inflate to 9 bytes; what is passed goes in
    // unchecked.
    return png_of(tag, 2, 1, image_data);
}

void write_fixture_zip(const std::filesystem::path& path, const std::vector<FixtureEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const FixtureEntry& entry : entries) {
        zip_source_t* source = nullptr;
        if (entry.method == Method::stored) {
            // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it,
            // so the entries must stay alive until zip_close.
            source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        } else {
            auto* raw = new PrecompressedSource;
            raw->compressed = compress(entry.method, entry.data);
            // claimed_size and wrong_crc take effect only in this branch; for stored entries
            // libzip works out size and checksum from the buffer.
            raw->size = entry.claimed_size.value_or(entry.data.size());
            raw->unix_mode = entry.unix_mode;
            zip_error_init(&raw->error);
            // ZIP checksums cover the uncompressed data, so this uses entry.data and not the
            // compressed bytes.
            raw->crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                      static_cast<uInt>(entry.data.size())));
            if (entry.wrong_crc) raw->crc ^= 0x5a5a5a5a;
            source = zip_source_function(archive, &PrecompressedSource::callback, raw);
        }
        check(source != nullptr, archive, "source");
        // On success the archive owns the source. Without an overwrite flag a name already present
        // is refused, so duplicate names end in an exception here.
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        check(index >= 0, archive, "add");
        check(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                               ZIP_OPSYS_UNIX, entry.unix_mode << 16) == 0,
              archive, "attributes");
        // Without this libzip would choose a method itself and might deflate the entry.
        if (entry.method == Method::stored) {
            check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0,
                  archive, "method");
        }
        if (entry.encrypted) {
            check(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                          "secret") == 0,
                  archive, "encryption");
        }
    }
    // Here the sources are read and the file is written, so errors in an entry's data can first
    // appear at this point.
    check(zip_close(archive) == 0, archive, "close");
}

void patch_file(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    // An equal length keeps the offsets in the ZIP headers valid.
    if (from.size() != to.size()) throw std::logic_error("patch must keep the length");
    std::string bytes = read_file(path);
    size_t count = 0;
    // The search resumes one byte on and sees text already replaced: "aa" to "ba" turns "aaa" into
    // "baa" and then "bba". An entry name stands in both the local and the central header, and
    // both copies change.
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    if (count == 0) throw std::runtime_error("nothing to patch in " + path.string());
    write_file(path, bytes);
}

}  // namespace qv::projects::testing
