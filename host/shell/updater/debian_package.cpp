/*
 * Takes one file out of a Debian package with libarchive, without unpacking anything to disk. A
 * package is an ar archive whose data member is a tar archive, usually compressed, so two readers
 * are nested: read_package_file walks the outer one to the data member, and find_in_data opens a
 * second one that draws its bytes from the first through read_member. The outer reader must
 * therefore stay open, and on that member, until the search is over.
 */
#include "shell/updater/debian_package.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string_view>

namespace qv::shell {

namespace {

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveDeleter>;

// Returns null when the file cannot be opened. Only the ar format is turned on, so a bare tar or
// zip file does not pass for a package.
ArchiveHandle open_ar(const std::filesystem::path& file) {
    ArchiveHandle outer(archive_read_new());
    archive_read_support_format_ar(outer.get());
    if (archive_read_open_filename(outer.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) return nullptr;
    return outer;
}

// libarchive may have no text for a failure, and a std::string must not be built from a null
// pointer.
std::string error_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unreadable archive";
}

// The data member is read straight from the package, without a copy.
struct MemberStream {
    archive* outer;
    char buffer[1 << 16];
};

// Hands the inner reader its next block, up to 64 KiB. The result of the outer read goes straight
// back: a count, zero at the end of the member, or a negative value on failure.
la_ssize_t read_member(archive*, void* user, const void** data) {
    auto* stream = static_cast<MemberStream*>(user);
    *data = stream->buffer;
    return archive_read_data(stream->outer, stream->buffer, sizeof stream->buffer);
}

// Packages write their entries in different ways: "./usr/bin/x", "/usr/bin/x" and "usr/bin/x" all
// match "usr/bin/x".
bool same_entry(std::string_view name, std::string_view wanted) {
    if (name.substr(0, 2) == "./") name.remove_prefix(2);
    else if (name.substr(0, 1) == "/") name.remove_prefix(1);
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);  // folders
    return name == wanted;
}

Result<std::string> find_in_data(archive* outer, const std::string& wanted) {
    // Declared before the inner reader so that it is destroyed after it, since that reader holds a
    // pointer to it. It lives on the heap because of its large buffer.
    auto stream = std::make_unique<MemberStream>();
    stream->outer = outer;
    ArchiveHandle data(archive_read_new());
    archive_read_support_format_tar(data.get());
    archive_read_support_filter_all(data.get());
    if (archive_read_open(data.get(), stream.get(), nullptr, read_member, nullptr) != ARCHIVE_OK) {
        return make_error(error_text(data.get()));
    }
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(data.get(), &entry)) == ARCHIVE_OK) {
        if (!same_entry(archive_entry_pathname(entry), wanted)) continue;
        // A folder or a link of that name ends the search with an error; a link is not followed.
        if (archive_entry_filetype(entry) != AE_IFREG) return make_error("`" + wanted + "` is not a regular file");
        std::string bytes;
        char buffer[1 << 16];
        la_ssize_t n;
        while ((n = archive_read_data(data.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
        if (n < 0) return make_error(error_text(data.get()));
        return bytes;
    }
    // Tells an archive that broke off or could not be read from one that was read to its end
    // without a match.
    if (rc != ARCHIVE_EOF) return make_error(error_text(data.get()));
    return make_error("the package does not contain `" + wanted + "`");
}

}  // namespace

bool is_debian_package(const std::filesystem::path& file) {
    ArchiveHandle outer = open_ar(file);
    archive_entry* entry = nullptr;
    // The null check has to come first, since open_ar gives null for a file it cannot open.
    return outer && archive_read_next_header(outer.get(), &entry) == ARCHIVE_OK &&
           std::string_view(archive_entry_pathname(entry)) == "debian-binary";
}

Result<std::string> read_package_file(const std::filesystem::path& package, const std::string& entry) {
    ArchiveHandle outer = open_ar(package);
    if (!outer) return make_error("the package cannot be opened");
    archive_entry* member = nullptr;
    int rc;
    while ((rc = archive_read_next_header(outer.get(), &member)) == ARCHIVE_OK) {
        const std::string_view name = archive_entry_pathname(member);
        // The nine characters include the last dot, so "data.tar.xz" matches and "data.tarball"
        // does not.
        if (name == "data.tar" || name.substr(0, 9) == "data.tar.") {
            return find_in_data(outer.get(), entry);
        }
    }
    if (rc != ARCHIVE_EOF) return make_error(error_text(outer.get()));
    return make_error("the package has no data archive");
}

}  // namespace qv::shell
