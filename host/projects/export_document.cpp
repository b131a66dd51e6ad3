#include "projects/export_document.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "common/files.h"
#include "common/memory.h"
#include "media/media_commands.h"
#include "media/png_facts.h"
#include "projects/file_copy.h"
#include "projects/held_pictures.h"
#include "projects/project_commands.h"
#include "projects/user_path.h"

namespace qv::projects {

namespace {

constexpr const char* kWriteFailed = "ファイルの書き込みに失敗しました";

// ------------------------------------------------------------- packages

struct ZipCloser {
    // Discarding drops unsaved changes and frees the archive. One that is to be saved must leave
    // the pointer before zip_close, since a successful close frees it too.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::string zip_text(zip_t* archive) { return zip_strerror(archive); }

// Opens an archive over memory that libzip neither copies nor frees, so `data` must live as long
// as the archive. Null data with ZIP_TRUNCATE gives an empty archive to write into. With `keep`, a
// second reference to the source goes to the caller, who reads the written bytes through it after
// zip_close has dropped the archive's own, and must free it.
Result<ZipPtr> open_buffer(const void* data, std::size_t size, int flags, zip_source_t** keep) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (!source) return make_error(zip_error_strerror(&error));
    if (keep) zip_source_keep(source);
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (!archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        if (keep) zip_source_free(source);
        return make_error(text);
    }
    if (keep) *keep = source;
    return ZipPtr(archive);
}

// The whole bytes of an entry of `size` bytes (a stand-in candidate: small).
Result<Bytes> small_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return make_error(zip_text(archive));
    Bytes bytes(size);
    // An empty entry skips the read and matches with 0; a short or failed read doesn't match the
    // size and becomes an error.
    const zip_int64_t got = size ? zip_fread(file, bytes.data(), size) : 0;
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(size)) return make_error(zip_text(archive));
    return bytes;
}

// The written package, in pieces, from libzip's buffer: never one more
// copy of the whole.
Status put_source(zip_source_t* source, const PieceSink& put) {
    if (zip_source_open(source) != 0) return make_error(zip_error_strerror(zip_source_error(source)));
    // This one buffer of 1 MiB serves each read, so a sink must be done with a piece when it
    // returns.
    std::vector<char> piece(1 << 20);
    Status result = ok_status();
    for (;;) {
        const zip_int64_t got = zip_source_read(source, piece.data(), piece.size());
        if (got < 0) {
            result = make_error(zip_error_strerror(zip_source_error(source)));
            break;
        }
        if (got == 0) break;
        if (std::optional<std::string> refused = put(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
            result = make_error(*refused);
            break;
        }
    }
    zip_source_close(source);
    return result;
}

// ------------------------------------------------------------------ PDF

std::optional<std::uint64_t> number_at(std::string_view text, std::size_t at, std::size_t* end) {
    // Digits are read from `at` up to the first other character, whose index goes to `end`: from
    // index 8 of "/Length 11\n" the value is 11 and `end` is 10. No digit, or a value beyond 64
    // bits, gives nullopt.
    std::uint64_t value = 0;
    auto [next, failure] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (failure != std::errc() || next == text.data() + at) return std::nullopt;
    if (end) *end = static_cast<std::size_t>(next - text.data());
    return value;
}

// A piece of the original replaced by other bytes: a number written here,
// or a picture's data, which is not copied until the result is put together.
struct Edit {
    std::size_t at;
    std::size_t length;
    std::string text;
    std::string_view data;

    // A written number has at least one digit, so an empty `text` marks a data edit, even where
    // the data is itself empty.
    std::string_view replacement() const { return text.empty() ? data : std::string_view(text); }
};

Error pdf_error(const std::string& detail) { return make_error("PDF の構造を読み取れません: " + detail); }

// ------------------------------------------------------------- pictures

// The PNG a picture source names, checked to be one before any format
// takes it; a held picture is shared, not copied.
Result<std::shared_ptr<const Bytes>> picture_png(const PictureSource& source) {
    std::shared_ptr<const Bytes> png;
    if (!source.token.empty()) {
        Result<std::shared_ptr<const Bytes>> held = held_export_picture(source.token);
        if (!held) return held.error();
        png = std::move(*held);
    } else {
        Result<Bytes> read = media::read_screenshot_bytes(source.session_id, source.image_id);
        if (!read) return read.error();
        png = std::make_shared<const Bytes>(std::move(*read));
    }
    if (Result<media::PngFacts> facts = media::png_facts(*png); !facts) {
        const std::string& name = source.token.empty() ? source.image_id : source.token;
        return wrap_error("PNG ではない画像です", name + ": " + facts.message());
    }
    return png;
}

// Null comes back for "pdf" as for an unknown format; write_export_document tells the two apart,
// and from then on null means PDF.
const char* media_folder_of(const std::string& format) {
    if (format == "docx") return "word/media/";
    if (format == "pptx") return "ppt/media/";
    return nullptr;
}

}  // namespace

Status splice_package_to(const Bytes& zip, std::string_view media_folder, const std::vector<Splice>& splices,
                         const PieceSink& put) {
    std::map<Bytes, const Bytes*> by_stand_in;
    std::size_t longest = 0;
    for (const Splice& s : splices) {
        by_stand_in.emplace(s.stand_in, s.content.get());
        longest = std::max(longest, s.stand_in.size());
    }
    Result<ZipPtr> in = open_buffer(zip.data(), zip.size(), ZIP_RDONLY, nullptr);
    if (!in) return wrap_error("文書の ZIP を読めません", in.message());
    zip_source_t* out_source = nullptr;
    Result<ZipPtr> out = open_buffer(nullptr, 0, ZIP_TRUNCATE, &out_source);
    if (!out) return out.error();
    // This owns the extra reference from open_buffer, which keeps the finished bytes readable
    // after zip_close.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(out_source, zip_source_free);

    const zip_int64_t count = zip_get_num_entries(in->get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(in->get(), index, 0, &st) != 0) return make_error(zip_text(in->get()));
        const std::string_view name = st.name;
        const Bytes* picture = nullptr;
        if (name.substr(0, media_folder.size()) == media_folder && st.size <= longest) {
            Result<Bytes> content = small_entry(in->get(), index, st.size);
            if (!content) return wrap_error(std::string(name), content.message());
            auto it = by_stand_in.find(*content);
            if (it != by_stand_in.end()) picture = it->second;
        }
        // Neither kind of source copies its data here; libzip reads it in zip_close, so the
        // picture buffers and `in` must live until then.
        zip_source_t* source = picture ? zip_source_buffer(out->get(), picture->data(), picture->size(), 0)
                                       : zip_source_zip(out->get(), in->get(), index, 0, 0, -1);
        if (!source) return make_error(zip_text(out->get()));
        const zip_int64_t added = zip_file_add(out->get(), st.name, source, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(source);
            return wrap_error(std::string(name), zip_text(out->get()));
        }
        // A copied entry keeps its method, so its compressed data is copied
        // as it is; pictures are stored, being compressed already.
        const bool stored = picture || st.comp_method == ZIP_CM_STORE;
        if (zip_set_file_compression(out->get(), static_cast<zip_uint64_t>(added),
                                     stored ? ZIP_CM_STORE : ZIP_CM_DEFAULT, 0) != 0 ||
            zip_file_set_mtime(out->get(), static_cast<zip_uint64_t>(added), st.mtime, 0) != 0) {
            return make_error(zip_text(out->get()));
        }
    }
    // zip_close frees the archive on success and leaves it to the caller on failure, hence the
    // release here and the discard below. The error text is copied first, as it belongs to the
    // archive.
    zip_t* writing = out->release();
    if (zip_close(writing) != 0) {
        std::string text = zip_text(writing);
        zip_discard(writing);
        return make_error(text);
    }
    return put_source(out_source, put);
}

Status splice_pdf_to(const Bytes& pdf, const std::vector<Splice>& splices, const PieceSink& put) {
    const std::string_view text = view_of(pdf);
    // One pass over the streams: each stream whose whole content is a
    // stand-in takes that picture's data.
    std::map<std::string_view, const Splice*> by_stand_in;
    std::vector<std::size_t> lengths;
    for (const Splice& s : splices) {
        by_stand_in.emplace(view_of(s.stand_in), &s);
        if (std::find(lengths.begin(), lengths.end(), s.stand_in.size()) == lengths.end()) lengths.push_back(s.stand_in.size());
    }
    constexpr std::string_view kStream = "stream\n", kEnd = "\nendstream";
    std::vector<Edit> edits;
    std::map<const Splice*, int> found;
    for (std::size_t at = text.find(kStream); at != std::string_view::npos; at = text.find(kStream, at + 1)) {
        const std::size_t data = at + kStream.size();
        const Splice* splice = nullptr;
        for (std::size_t length : lengths) {
            if (text.size() - data < length + kEnd.size() || text.substr(data + length, kEnd.size()) != kEnd) continue;
            auto it = by_stand_in.find(text.substr(data, length));
            if (it != by_stand_in.end()) splice = it->second;
        }
        if (!splice) continue;
        ++found[splice];
        // A /Length found before the nearest object header belongs to an earlier object, and
        // changing it would spoil that one.
        const std::size_t object = text.rfind(" 0 obj", at);
        const std::size_t length_key = text.rfind("/Length ", at);
        if (object == std::string_view::npos || length_key == std::string_view::npos || length_key < object) {
            return pdf_error("画像の /Length がありません");
        }
        const std::size_t digits = length_key + 8;
        std::size_t digits_end = 0;
        if (!number_at(text, digits, &digits_end)) return pdf_error("画像の /Length が数ではありません");
        edits.push_back({digits, digits_end - digits, std::to_string(splice->content->size()), {}});
        edits.push_back({data, splice->stand_in.size(), {}, view_of(*splice->content)});
        at = data + splice->stand_in.size();
    }
    if (found.size() != by_stand_in.size()) return pdf_error("画像の置き場所が見つかりません");
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    // Where a byte of the original lands in the result: shifted by every
    // edit before it, summed once so each lookup is a search.
    std::vector<std::int64_t> shift_after(edits.size() + 1, 0);
    // For 11 bytes growing to 123456 the sums run 0, 4, 123449: four more digits, then 123445 more
    // bytes of data.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        shift_after[i + 1] = shift_after[i] + static_cast<std::int64_t>(edits[i].replacement().size()) -
                             static_cast<std::int64_t>(edits[i].length);
    }
    auto moved = [&](std::size_t offset) {
        // The index of the first edit at or after `offset` picks the sum of those before it; an
        // edit starting exactly there doesn't count.
        const auto before = std::lower_bound(edits.begin(), edits.end(), offset,
                                             [](const Edit& e, std::size_t at) { return e.at < at; });
        const std::int64_t shift = shift_after[static_cast<std::size_t>(before - edits.begin())];
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + shift);
    };

    const std::size_t startxref = text.rfind("startxref\n");
    std::size_t xref_end = 0;
    const auto xref = startxref == std::string_view::npos ? std::nullopt : number_at(text, startxref + 10, &xref_end);
    // The range test comes before substr, which would throw for an offset past the end of the
    // text.
    if (!xref || *xref >= startxref || text.substr(*xref, 5) != "xref\n") return pdf_error("xref がありません");
    std::size_t first_end = 0, count_end = 0;
    // The heading must look like "0 9\n": a first object of 0, one space, and a count that ends
    // its line.
    const auto first = number_at(text, *xref + 5, &first_end);
    const auto count = first ? number_at(text, first_end + 1, &count_end) : std::nullopt;
    if (!first || *first != 0 || !count || text[count_end] != '\n') return pdf_error("xref の見出しが読めません");
    // Ten digits of offset, a space, five of generation, a space, the type letter and a two-byte
    // line end: the letter is at 17.
    constexpr std::size_t kEntry = 20;
    const std::size_t entries = count_end + 1;
    if (entries + *count * kEntry > startxref) return pdf_error("xref が途中で切れています");
    // The edits are put out first and the table after them, so an edit reaching past the table's
    // start would break that order.
    for (const Edit& e : edits) {
        if (e.at + e.length > *xref) return pdf_error("画像が xref の後ろにあります");
    }
    // The table with every object's offset moved as the edits before it move it.
    std::string table(text.substr(entries, *count * kEntry));
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::size_t entry = i * kEntry;
        if (table[entry + 17] != 'n') continue;
        const auto offset = number_at(table, entry, nullptr);
        if (!offset) return pdf_error("xref の項目が読めません");
        std::string digits = std::to_string(moved(*offset));
        if (digits.size() > 10) return pdf_error("文書が大きすぎます");
        // Padding to 10 digits fills the old field exactly, so the table keeps its length and the
        // later entries their places.
        table.replace(entry, 10, std::string(10 - digits.size(), '0') + digits);
    }

    // Everything is checked: the pieces go out in order, the pictures' data
    // straight from where it lies, never gathered into one more copy.
    std::size_t copied = 0;
    auto put_all = [&](std::initializer_list<std::string_view> pieces) -> Status {
        for (std::string_view piece : pieces) {
            if (std::optional<std::string> refused = put(piece)) return make_error(*refused);
        }
        return ok_status();
    };
    for (const Edit& e : edits) {
        if (Status s = put_all({text.substr(copied, e.at - copied), e.replacement()}); !s) return s;
        copied = e.at + e.length;
    }
    // The table kept its length, so this is also where it ends in the original. From here the
    // trailer is copied through "startxref\n", followed by the new offset and whatever came after
    // the old one.
    const std::size_t table_end = entries + table.size();
    return put_all({text.substr(copied, entries - copied), table, text.substr(table_end, startxref + 10 - table_end),
                    std::to_string(moved(*xref)), text.substr(xref_end)});
}

Status write_export_document(const std::string& file_path, const std::string& format, const Bytes& data,
                             const std::vector<StandInPicture>& pictures) {
    if (Status s = check_user_path(file_path); !s) return s;
    const char* media_folder = media_folder_of(format);
    if (format != "pdf" && !media_folder) return make_error("知らない文書の形式です: " + format);
    auto failed = [&](const std::string& detail) { return wrap_error(kWriteFailed, file_path + ": " + detail); };
    std::vector<Splice> splices;
    splices.reserve(pictures.size());
    // One picture named by many stand-ins is read, checked and prepared once.
    std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<const Bytes>> prepared;
    for (const StandInPicture& picture : pictures) {
        const PictureSource& source = picture.source;
        std::shared_ptr<const Bytes>& content = prepared[{source.session_id, source.image_id, source.token}];
        if (!content) {
            Result<std::shared_ptr<const Bytes>> png = picture_png(source);
            if (!png) return failed(png.message());
            content = std::move(*png);
            if (!media_folder) {
                Result<media::PngFacts> facts = media::png_facts(*content);
                if (!facts || !facts->plain_rgb) return failed("PDF にそのまま入れられない画像です: " + source.image_id);
                Result<Bytes> data = media::png_image_data(*content);
                if (!data) return failed(data.message());
                content = std::make_shared<const Bytes>(std::move(*data));
            }
        }
        splices.emplace_back(picture.stand_in, content);
    }
    prepared.clear();
    // Written piece by piece as it is spliced: a 100-picture manual is tens
    // of megabytes that need not be put together once more first.
    Status spliced = ok_status();
    // A failed splice is kept in `spliced` and also returned as text, which tells
    // replace_user_file that the content isn't whole.
    const std::optional<std::string> write_failure = replace_user_file(file_path, [&](int fd) -> std::optional<std::string> {
        const PieceSink put = [fd](std::string_view piece) { return write_all(fd, piece); };
        spliced = media_folder ? splice_package_to(data, media_folder, splices, put) : splice_pdf_to(data, splices, put);
        if (!spliced) return spliced.message();
        return std::nullopt;
    });
    // `prepared` is already empty, so this drops the function's last references, and buffers
    // nobody else shares are free before return_free_memory runs.
    splices.clear();
    return_free_memory();
    if (!spliced) return failed(spliced.message());
    if (write_failure) return failed(*write_failure);
    return ok_status();
}

}  // namespace qv::projects
