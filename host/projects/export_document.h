// Writes an exported document whose pictures the page left out: the page's
// composer put a small stand-in where each picture goes, and the pictures
// themselves, screenshots of a session or drawings the page handed over,
// take their places here. The bytes of a picture the page did not draw on
// never cross into the page at all.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace qv::projects {

// A session's screenshot (session id and image id) or a held drawing (token).
struct PictureSource {
    std::string session_id;
    std::string image_id;
    std::string token;
};

struct StandInPicture {
    Bytes stand_in;
    PictureSource source;
};

// One stand-in and what goes in its place. The content is shared: a
// picture named by many stand-ins, or held for the page, is one buffer.
struct Splice {
    Splice(Bytes stand_in, std::shared_ptr<const Bytes> content)
        : stand_in(std::move(stand_in)), content(std::move(content)) {}
    Splice(Bytes stand_in, Bytes content)
        : stand_in(std::move(stand_in)), content(std::make_shared<const Bytes>(std::move(content))) {}
    Bytes stand_in;
    std::shared_ptr<const Bytes> content;
};

// Takes the next piece of a document; a refusal's text ends the writing.
using PieceSink = std::function<std::optional<std::string>(std::string_view)>;

// The package with every entry under `media_folder` whose content equals a
// stand-in replaced by its content, stored; all other entries are copied as
// they are, compressed data and all. Handed to `put` in pieces once the
// whole was put together: nothing is put when it fails.
Status splice_package_to(const Bytes& zip, std::string_view media_folder, const std::vector<Splice>& splices,
                         const PieceSink& put);

// The PDF with each stream whose whole content is a stand-in given the
// content instead, its /Length, the cross-reference offsets and startxref
// set to match, handed to `put` in pieces, in order, once the whole was
// found sound: nothing is put when it fails. The PDF must carry a classic
// cross-reference table.
Status splice_pdf_to(const Bytes& pdf, const std::vector<Splice>& splices, const PieceSink& put);

// `format` is "pdf", "docx" or "pptx". Every picture must be a PNG (its
// signature and header are checked first); each is read once however many
// stand-ins name it. In a PDF a stand-in stands for the
// picture's IDAT data (the PNG must be plain 8-bit RGB); in a package for
// the whole file. Written through a temporary file and a rename: a failure
// leaves what was at the target before.
Status write_export_document(const std::string& file_path, const std::string& format, const Bytes& data,
                             const std::vector<StandInPicture>& pictures);

}  // namespace qv::projects
