#include "shell/gtk_responses.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "shell/media_types.h"

namespace qv::shell {

namespace {

// The most one range answer carries. The video element asks again for the
// rest, so a seek never loads gigabytes into memory.
constexpr std::uint64_t max_range_chunk = 8 * 1024 * 1024;

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
            GBytes* bytes, const HeaderList& headers) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page reads the type from the headers (fetch), so it goes there too.
    soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        const std::string& content_type, std::string body, const HeaderList& headers) {
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    finish(request, status, reason, content_type, bytes, headers);
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                       const std::string& content_type, Bytes body, const HeaderList& headers) {
    auto* heap = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<Bytes*>(p); }, heap);
    finish(request, status, reason, content_type, bytes, headers);
}

void serve_asset_file(WebKitURISchemeRequest* request, const AssetScope& scope) {
    const HeaderList cors = {{"Access-Control-Allow-Origin", "*"},
                             {"Access-Control-Expose-Headers", "Content-Range, Content-Length"},
                             {"Accept-Ranges", "bytes"}};
    const char* url_path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::filesystem::path> path = asset_url_file_path(url_path ? url_path : "");
    if (!path || !scope.allows(*path)) {
        finish_with_status(request, 403, "Forbidden", "text/plain", "", cors);
        return;
    }
    const std::filesystem::path file = canonical_path(*path);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        finish_with_status(request, 404, "Not Found", "text/plain", "", cors);
        return;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::string type = media_type_for_path(file.string());

    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    ByteRange range{};
    RangeRequest kind = range_header ? parse_range_header(range_header, size, range) : RangeRequest::none;
    if (kind == RangeRequest::unsatisfiable) {
        ::close(fd);
        HeaderList headers = cors;
        headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        finish_with_status(request, 416, "Range Not Satisfiable", type, "", headers);
        return;
    }
    if (kind == RangeRequest::satisfiable) {
        range.last = std::min(range.last, range.first + max_range_chunk - 1);
        Bytes chunk(range.last - range.first + 1);
        ssize_t got = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(range.first));
        ::close(fd);
        if (got < 0) {
            finish_with_status(request, 404, "Not Found", "text/plain", "", cors);
            return;
        }
        chunk.resize(static_cast<size_t>(got));
        range.last = range.first + chunk.size() - 1;
        HeaderList headers = cors;
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                  std::to_string(range.last) + "/" + std::to_string(size));
        finish_with_bytes(request, 206, "Partial Content", type, std::move(chunk), headers);
        return;
    }
    // The whole file, streamed from disk.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(soup_headers, "Content-Type", type.c_str());
    for (const auto& [name, value] : cors) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void set_window_icon(GtkWindow* window) {
    // A teal rounded square with a light page mark: drawn, not shipped, so
    // the executable carries no image file.
    constexpr int size = 32;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            guchar* px = pixels + y * stride + x * 4;
            const double dx = std::max(0.0, std::abs(x - 15.5) - 10.0);
            const double dy = std::max(0.0, std::abs(y - 15.5) - 10.0);
            const bool inside = dx * dx + dy * dy <= 25.0;
            const bool page = x >= 10 && x <= 21 && y >= 8 && y <= 23 && !(x > 18 && y < 11);
            px[0] = page ? 240 : 13;
            px[1] = page ? 253 : 148;
            px[2] = page ? 250 : 136;
            px[3] = inside ? 255 : 0;
        }
    }
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

}  // namespace qv::shell
