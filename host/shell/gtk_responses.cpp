/*
 * Answers WebKit scheme requests from memory or from disk, and gives the GTK window its icon and
 * background. Replies go through one helper that builds the WebKit response; the two public
 * finishers first wrap their body in GBytes. An asset request takes two steps: a pool job opens
 * the file and reads a requested range into a shared record, then a second callback turns that
 * record into a reply. A whole file is not read in the job but handed to WebKit as an open stream.
 */
#include "shell/gtk_responses.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "shell/gio_pool.h"
#include "shell/local_file.h"

namespace qv::shell {

namespace {

// The stream stays the caller's: the response takes its own reference, so each caller drops its
// own after this returns. The length must match what the stream will deliver, since WebKit is told
// it up front.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
            GInputStream* stream, gint64 length, const HeaderList& headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page reads the type from the headers (fetch), so it goes there too.
    soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
    // Appending keeps repeated names as separate headers, where replacing would leave only the
    // last one.
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Consumes the caller's reference to the bytes. The memory stream holds its own, so the body lives
// until WebKit has finished reading, which may be long after this returns.
void finish_with_gbytes(WebKitURISchemeRequest* request, int status, const char* reason,
                        const std::string& content_type, GBytes* bytes, const HeaderList& headers) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish(request, status, reason, content_type, stream, static_cast<gint64>(g_bytes_get_size(bytes)), headers);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        const std::string& content_type, std::string body, const HeaderList& headers) {
    // The bytes point into the moved string instead of copying it. The move comes before data() is
    // taken because a short string keeps its characters inside the object itself. The free
    // function gets the string object, not the character pointer, so delete matches new.
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    finish_with_gbytes(request, status, reason, content_type, bytes, headers);
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                       const std::string& content_type, Bytes body, const HeaderList& headers) {
    // Same hand-over as for text: the buffer lives on the heap until the last reference to the
    // GBytes goes, and is then deleted as a whole.
    auto* heap = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<Bytes*>(p); }, heap);
    finish_with_gbytes(request, status, reason, content_type, bytes, headers);
}

namespace {

// What the pool found for one asset request: the open file, and for a
// range the bytes already read.
struct AssetRead {
    LocalFileAnswer answer;
    // Filled only for status 206; with other statuses it stays empty and the answer alone decides
    // the reply.
    Bytes chunk;
    bool read_failed = false;
};

// The blocking half, run on a pool thread. It touches no WebKit object and leaves its result in
// the record for answer_asset.
void read_asset(AssetRead& read, const AssetScope& scope, const std::string& path,
                const std::optional<std::string>& range) {
    read.answer = open_local_file(scope, path, range ? range->c_str() : nullptr);
    // Refusals have nothing to read, and a whole file keeps its descriptor open for streaming
    // later.
    if (read.answer.status != 206) return;
    read.chunk.resize(read.answer.length);
    const ssize_t got = ::pread(read.answer.fd.get(), read.chunk.data(), read.chunk.size(),
                                static_cast<off_t>(read.answer.offset));
    // The range is in memory now, so the descriptor is closed here, before any branch can return.
    read.answer.fd = UniqueFd();
    if (got < 0) {
        read.read_failed = true;
        return;
    }
    // Example: offset 100, length 50, size 150, but only 20 bytes come back. The chunk is cut to
    // 20 and the header becomes "bytes 100-119/150"; the end is inclusive, hence the minus one.
    if (static_cast<std::uint64_t>(got) != read.answer.length) {
        // The file shrank since it was opened: say what is really sent.
        read.chunk.resize(static_cast<size_t>(got));
        read.answer.content_range = "bytes " + std::to_string(read.answer.offset) + "-" +
                                    std::to_string(read.answer.offset + read.chunk.size() - 1) + "/" +
                                    std::to_string(read.answer.size);
    }
}

// Turns the record into exactly one reply. The chunk and the descriptor are moved out of it, so it
// cannot be answered from twice.
void answer_asset(WebKitURISchemeRequest* request, AssetRead& read) {
    HeaderList headers = {{"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Expose-Headers", "Content-Range, Content-Length"},
                          {"Accept-Ranges", "bytes"}};
    LocalFileAnswer& answer = read.answer;
    if (!answer.content_range.empty()) headers.emplace_back("Content-Range", answer.content_range);
    // Tested before the switch because the status still says 206 after a failed read.
    if (read.read_failed) return finish_with_status(request, 404, "Not Found", "text/plain", "", headers);
    switch (answer.status) {
        case 403: return finish_with_status(request, 403, "Forbidden", "text/plain", "", headers);
        case 404: return finish_with_status(request, 404, "Not Found", "text/plain", "", headers);
        case 416: return finish_with_status(request, 416, "Range Not Satisfiable", answer.content_type, "", headers);
        case 206:
            return finish_with_bytes(request, 206, "Partial Content", answer.content_type, std::move(read.chunk),
                                     headers);
        default: {
            // The whole file, streamed from disk; the stream reads a
            // regular file on GIO's pool, not on the window's thread.
            GInputStream* stream = g_unix_input_stream_new(answer.fd.release(), TRUE);
            finish(request, 200, "OK", answer.content_type, stream, static_cast<gint64>(answer.size), headers);
            g_object_unref(stream);
        }
    }
}

}  // namespace

// Returns before the request is answered. The scope is captured by reference, so it must outlive
// the pool job.
void serve_asset_file(WebKitURISchemeRequest* request, const AssetScope& scope) {
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* range = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    auto read = std::make_shared<AssetRead>();
    // Keeps the request alive across the pool job; the second callback drops this reference after
    // answering.
    g_object_ref(request);
    // Path and range are copied into the job as strings, so the pool thread needs no pointer owned
    // by the request. A missing path becomes an empty one, and a missing Range header means the
    // whole file.
    run_in_gio_pool(
        [read, &scope, path = std::string(path ? path : ""),
         range = range ? std::optional<std::string>(range) : std::nullopt] { read_asset(*read, scope, path, range); },
        [read, request] {
            answer_asset(request, *read);
            g_object_unref(request);
        });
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
            // Rows are stepped by the stride, since a pixbuf may pad each row beyond its 4 bytes
            // per pixel.
            guchar* px = pixels + y * stride + x * 4;
            // Distance beyond a central core reaching 10 from the middle at 15.5; a pixel is
            // inside within radius 5 of that core. At mid-height x = 1 gives 4.5, squared 20.25,
            // and is drawn; x = 0 gives 5.5, squared 30.25, and is transparent. At (1, 1) both add
            // up to 40.5, which rounds the corner off.
            const double dx = std::max(0.0, std::abs(x - 15.5) - 10.0);
            const double dy = std::max(0.0, std::abs(y - 15.5) - 10.0);
            const bool inside = dx * dx + dy * dy <= 25.0;
            // A 12 by 16 block with the 3 by 3 pixels at its top right cut away, like a folded
            // corner.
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

void paint_background(GtkWidget* window, const std::string& colour) {
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // The provider is added to this widget's own style context, so the rule does not reach other
    // windows. The context keeps a reference, which lets the local one go.
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace qv::shell
