#include "shell/local_file.h"

#include <algorithm>

#include "common/regular_file.h"
#include "shell/media_types.h"

namespace qv::shell {

LocalFileAnswer open_local_file(const AssetScope& scope, std::string_view url_path, const char* range_header) {
    LocalFileAnswer answer;
    std::optional<std::filesystem::path> path = asset_url_file_path(url_path);
    // A name outside the scope is refused unopened: an open alone can do
    // something to a device.
    if (!path || !scope.allows(*path)) {
        answer.status = 403;
        return answer;
    }
    // The name may have become a link since, so only what the open found
    // decides: the file is opened once, links followed as the user expects
    // of a file they dropped, and served only when that file lies in the
    // scope, never judged by resolving the name a second time.
    OpenedFile opened = open_regular_file(path->string());
    if (!opened.ok()) {
        answer.status = 404;
        return answer;
    }
    const std::optional<std::filesystem::path> opened_path = opened_file_path(opened.fd.get());
    if (!opened_path || !scope.allows_canonical(*opened_path)) {
        answer.status = 403;
        return answer;
    }
    const std::filesystem::path& file = *path;
    answer.size = opened.size;
    answer.content_type = media_type_for_path(file.string());

    ByteRange range{};
    const RangeRequest kind = range_header ? parse_range_header(range_header, answer.size, range) : RangeRequest::none;
    if (kind == RangeRequest::unsatisfiable) {
        answer.status = 416;
        answer.content_range = "bytes */" + std::to_string(answer.size);
        return answer;
    }
    answer.fd = std::move(opened.fd);
    if (kind == RangeRequest::none) {
        answer.status = 200;
        answer.length = answer.size;
        return answer;
    }
    range.last = std::min(range.last, range.first + max_range_answer - 1);
    answer.status = 206;
    answer.offset = range.first;
    answer.length = range.last - range.first + 1;
    answer.content_range = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                           std::to_string(answer.size);
    return answer;
}

}  // namespace qv::shell
