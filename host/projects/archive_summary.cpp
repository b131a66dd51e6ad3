/*
 * Finds project.json in an archive, reads it as text and hands it to summarize_project_text,
 * turning each failure into the message an import shows. Only that one entry is looked for, so a
 * missing meta.json or a damaged picture goes unnoticed here.
 */
#include "projects/archive_summary.h"

#include <memory>
#include <vector>

#include "projects/archive_entries.h"
#include "projects/zip_reader.h"

namespace qv::projects {

namespace {

constexpr char kNoProjectDocument[] =
    "project.jsonが見つかりません。有効な.qvprojファイルではありません";

}  // namespace

Result<ProjectSummary> read_archive_summary(int fd) {
    Result<std::unique_ptr<ZipReader>> reader = ZipReader::open(fd);
    if (!reader) return wrap_error("ZIPファイルの読み込みに失敗しました", reader.message());
    Result<std::vector<TextEntry>> entries = read_text_entries(**reader, {"project.json"});
    if (!entries) return wrap_error("ZIPファイルの読み込みに失敗しました", entries.message());
    TextEntry& entry = (*entries)[0];
    if (entry.state == TextEntry::State::read_failed) {
        return wrap_error("project.jsonの読み込みに失敗しました", entry.text);
    }
    // Missing and unopenable end up here alike, so an encrypted project.json is reported as not
    // found.
    if (entry.state != TextEntry::State::read) return make_error(kNoProjectDocument);
    Result<ProjectSummary> summary = summarize_project_text(entry.text);
    if (!summary) return wrap_error("project.jsonのパースに失敗しました", summary.message());
    return summary;
}

}  // namespace qv::projects
