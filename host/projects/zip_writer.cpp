/*
 * Builds a ZIP archive through libzip and sends it to a descriptor the caller owns. The add
 * methods only register entries with their method, time and mode; finish closes the archive, and
 * that makes libzip pull the data and push the output. Two callbacks carry this traffic:
 * StreamSource supplies the bytes of stored entries, and Sink buffers and writes what libzip
 * produces. Both report errors by keeping a zip_error_t that libzip fetches with a separate
 * command. Sink has to outlive the libzip archive, so ZipWriter holds both.
 */
#include "projects/zip_writer.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include <zip.h>

#include "common/files.h"

namespace qv::projects {

DosTimestamp dos_timestamp_utc(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // The year field has seven bits counted from 1980, so tm_year 207, the year 2107, is the last
    // that fits.
    if (::gmtime_r(&seconds, &utc) == nullptr || utc.tm_year < 80 || utc.tm_year > 207) {
        return DosTimestamp{0, (1 << 5) | 1};  // 1980-01-01 00:00:00
    }
    DosTimestamp stamp;
    // Seconds are kept in steps of two: 13:45:31 gives 13 * 2048 + 45 * 32 + 15 = 28079, which
    // reads back as 13:45:30.
    stamp.time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) |
                                            (utc.tm_sec / 2));
    stamp.date = static_cast<std::uint16_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) |
                                            utc.tm_mday);
    return stamp;
}

// The file libzip writes into: our own descriptor, so the caller decides
// the file's name and when it is replaced. Writes are gathered in a buffer
// because libzip hands over data in pieces of a few kilobytes.
struct ZipWriter::Sink {
    static constexpr size_t kBufferBytes = 1 << 20;

    int fd = -1;
    std::vector<char> buffer;
    zip_error_t error;

    Sink() { zip_error_init(&error); }
    ~Sink() { zip_error_fini(&error); }

    // Returns -1, libzip's failure value, so that a command can record the error and return in one
    // step.
    zip_int64_t fail(int zip_code, int errno_value) {
        zip_error_set(&error, zip_code, errno_value);
        return -1;
    }

    // write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // until nothing is left.
    bool write_all(const char* bytes, size_t length) {
        while (length > 0) {
            ssize_t n = ::write(fd, bytes, length);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(ZIP_ER_WRITE, errno);
                return false;
            }
            bytes += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    // The buffer is emptied even when the write fails; the cause stays in `error`.
    bool flush() {
        bool written = write_all(buffer.data(), buffer.size());
        buffer.clear();
        return written;
    }

    zip_int64_t write(const char* bytes, size_t length) {
        // Flushing first keeps the order of the bytes, also when a large piece goes past the
        // buffer. With 1000000 bytes held and 60000 arriving, the sum exceeds 1048576, so the old
        // bytes are written and the new ones buffered.
        if (buffer.size() + length > kBufferBytes && !flush()) return -1;
        if (length >= kBufferBytes) {
            if (!write_all(bytes, length)) return -1;
        } else {
            buffer.insert(buffer.end(), bytes, bytes + length);
        }
        return static_cast<zip_int64_t>(length);
    }

    // libzip must see the logical position, which includes bytes not yet written: a file offset of
    // 2097152 with 300 bytes buffered gives 2097452.
    zip_int64_t position() {
        off_t offset = ::lseek(fd, 0, SEEK_CUR);
        if (offset < 0) return fail(ZIP_ER_TELL, errno);
        return static_cast<zip_int64_t>(offset) + static_cast<zip_int64_t>(buffer.size());
    }

    static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command);
};

zip_int64_t ZipWriter::Sink::callback(void* user, void* data, zip_uint64_t length,
                                      zip_source_cmd_t command) {
    auto* sink = static_cast<Sink*>(user);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:
        // Report no file, so libzip starts a new archive and reads nothing.
        return sink->fail(ZIP_ER_READ, ENOENT);
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    // Nothing is deleted here, because ZipWriter owns the Sink.
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_REMOVE:
    // A rollback does not undo writes, so the file may hold part of an archive after a failed
    // finish().
    case ZIP_SOURCE_ROLLBACK_WRITE:
        return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
        // Old content of the file is cut only now, when libzip begins to write, and the archive
        // starts at offset 0.
        if (::ftruncate(sink->fd, 0) != 0 || ::lseek(sink->fd, 0, SEEK_SET) != 0) {
            return sink->fail(ZIP_ER_WRITE, errno);
        }
        sink->buffer.reserve(kBufferBytes);
        return 0;
    case ZIP_SOURCE_WRITE:
        return sink->write(static_cast<const char*>(data), static_cast<size_t>(length));
    case ZIP_SOURCE_TELL_WRITE:
        return sink->position();
    case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &sink->error);
        // Buffered bytes belong at the old position, so they must be written before the offset
        // moves.
        if (args == nullptr || !sink->flush()) return -1;
        if (::lseek(sink->fd, args->offset, args->whence) < 0) return sink->fail(ZIP_ER_SEEK, errno);
        return 0;
    }
    case ZIP_SOURCE_COMMIT_WRITE:
        // The archive must be on disk before the caller renames it into place.
        if (!sink->flush()) return -1;
        // fsync covers only what has been handed to the system, so it has to follow the flush.
        if (::fsync(sink->fd) != 0) return sink->fail(ZIP_ER_WRITE, errno);
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&sink->error, data, length);
    default:
        return sink->fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

Result<std::unique_ptr<ZipWriter>> ZipWriter::start(int fd) {
    std::unique_ptr<ZipWriter> writer(new ZipWriter());
    writer->sink_ = std::make_unique<Sink>();
    writer->sink_->fd = fd;

    zip_error_t error;
    zip_error_init(&error);
    // libzip keeps the raw Sink pointer; the Sink is allocated on its own and its address stays
    // fixed.
    zip_source_t* source = zip_source_function_create(&Sink::callback, writer->sink_.get(), &error);
    if (source != nullptr) {
        writer->archive_ = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
        // A successful open takes over the source; after a failed one it is still ours to free.
        if (writer->archive_ == nullptr) zip_source_free(source);
    }
    if (writer->archive_ == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return make_error(text);
    }
    zip_error_fini(&error);
    return writer;
}

ZipWriter::~ZipWriter() {
    // Discarding drops the registered entries without writing them. It runs before the members are
    // destroyed, so the Sink is still there when libzip releases its source.
    if (archive_ != nullptr) zip_discard(archive_);
}

Status ZipWriter::set_entry_fields(std::int64_t index, std::int32_t method, DosTimestamp when) {
    const auto entry = static_cast<zip_uint64_t>(index);
    // Level 6 applies to deflate only; 0 leaves the choice to libzip. The Unix mode sits in the
    // upper 16 bits of the attributes, so 0100644 becomes 0x81A40000.
    if (zip_set_file_compression(archive_, entry, method, method == ZIP_CM_DEFLATE ? 6 : 0) != 0 ||
        zip_file_set_dostime(archive_, entry, when.time, when.date, 0) != 0 ||
        zip_file_set_external_attributes(archive_, entry, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
        return make_error(zip_strerror(archive_));
    }
    return ok_status();
}

Status ZipWriter::add_deflated_text(const std::string& name, std::string_view text,
                                    DosTimestamp when) {
    // The final 0 tells libzip not to free the text, which stays the caller's.
    zip_source_t* source = zip_source_buffer(archive_, text.data(), text.size(), 0);
    if (source == nullptr) return make_error(zip_strerror(archive_));
    // The overwrite flag is absent, so a name already in the archive is refused. The source passes
    // to the archive only on success.
    zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return make_error(zip_strerror(archive_));
    }
    return set_entry_fields(index, ZIP_CM_DEFLATE, when);
}

namespace {

// The data of one stored entry, opened only when libzip comes to write it.
struct StreamSource {
    ZipWriter::EntryOpener open;
    std::uint64_t size = 0;
    std::uint64_t done = 0;  // bytes read since the open
    std::string* failure = nullptr;  // the writer's stream_failure_
    UniqueFd fd;
    zip_error_t error;

    StreamSource() { zip_error_init(&error); }
    ~StreamSource() { zip_error_fini(&error); }

    zip_int64_t fail(int zip_code, std::string text) {
        // The first failure is kept, as later ones may only follow from it; finish() prefers this
        // text to libzip's.
        if (failure->empty()) *failure = std::move(text);
        zip_error_set(&error, zip_code, 0);
        return -1;
    }

    static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<StreamSource*>(user);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        case ZIP_SOURCE_OPEN: {
            Result<UniqueFd> opened = self->open();
            if (!opened) return self->fail(ZIP_ER_OPEN, opened.message());
            self->fd = std::move(*opened);
            // Each open starts the count again, so the opener has to supply a descriptor placed at
            // the start of the data.
            self->done = 0;
            return 0;
        }
        case ZIP_SOURCE_READ:
            // The entry is the `size` bytes from where the opener left the
            // file; what follows them is not the entry's.
            length = std::min<zip_uint64_t>(length, self->size - self->done);
            // With size 100 and 96 bytes done, a request for 8192 is cut to 4. The next one is cut
            // to 0, and read then returns 0, which libzip takes as the end.
            for (;;) {
                ssize_t n = ::read(self->fd.get(), data, static_cast<size_t>(length));
                if (n >= 0) {
                    self->done += static_cast<std::uint64_t>(n);
                    return n;
                }
                if (errno != EINTR) return self->fail(ZIP_ER_READ, os_error_text(errno));
            }
        case ZIP_SOURCE_CLOSE:
            self->fd = UniqueFd();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error);
            if (stat == nullptr) return -1;
            zip_stat_init(stat);
            // The size is given up front, and libzip regards it as known only when the matching
            // bit in `valid` is set.
            stat->size = self->size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            // libzip sends this command when it drops its last reference, so nothing may use the
            // state afterwards.
            delete self;
            return 0;
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

}  // namespace

Status ZipWriter::add_stored_stream(const std::string& name, EntryOpener open, std::uint64_t size,
                                    DosTimestamp when) {
    // A raw pointer, because ownership goes to libzip once the source exists.
    auto* state = new StreamSource();
    state->open = std::move(open);
    state->size = size;
    state->failure = &stream_failure_;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&StreamSource::callback, state, &error);
    if (source == nullptr) {
        // No source was made, so no FREE command will come and the state is deleted by hand.
        delete state;
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return make_error(text);
    }
    zip_error_fini(&error);
    zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Freeing the source triggers the FREE command, which deletes the state; a delete here
        // would be a second one.
        zip_source_free(source);
        return make_error(zip_strerror(archive_));
    }
    return set_entry_fields(index, ZIP_CM_STORE, when);
}

// Usable only before finish(), which clears archive_.
std::uint64_t ZipWriter::entry_count() const {
    return static_cast<std::uint64_t>(zip_get_num_entries(archive_, 0));
}

Status ZipWriter::finish() {
    zip_t* archive = archive_;
    // Cleared first so that the destructor does not discard the archive again.
    archive_ = nullptr;
    if (zip_close(archive) == 0) return ok_status();
    // zip_close frees the archive only on success. After a failure its text is copied before
    // zip_discard releases it.
    std::string text = stream_failure_.empty() ? zip_strerror(archive) : stream_failure_;
    zip_discard(archive);
    return make_error(text);
}

}  // namespace qv::projects
