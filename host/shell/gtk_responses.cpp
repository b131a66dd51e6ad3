#include "shell/gtk_responses.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "shell/local_file.h"

namespace qv::shell {

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
            GInputStream* stream, gint64 length, const HeaderList& headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page reads the type from the headers (fetch), so it goes there too.
    soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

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
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    finish_with_gbytes(request, status, reason, content_type, bytes, headers);
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                       const std::string& content_type, Bytes body, const HeaderList& headers) {
    auto* heap = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<Bytes*>(p); }, heap);
    finish_with_gbytes(request, status, reason, content_type, bytes, headers);
}

void serve_asset_file(WebKitURISchemeRequest* request, const AssetScope& scope) {
    HeaderList headers = {{"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Expose-Headers", "Content-Range, Content-Length"},
                          {"Accept-Ranges", "bytes"}};
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    LocalFileAnswer answer = open_local_file(scope, path ? path : "",
                                             request_headers ? soup_message_headers_get_one(request_headers, "Range")
                                                             : nullptr);
    if (!answer.content_range.empty()) headers.emplace_back("Content-Range", answer.content_range);
    switch (answer.status) {
        case 403: return finish_with_status(request, 403, "Forbidden", "text/plain", "", headers);
        case 404: return finish_with_status(request, 404, "Not Found", "text/plain", "", headers);
        case 416: return finish_with_status(request, 416, "Range Not Satisfiable", answer.content_type, "", headers);
        case 206: {
            Bytes chunk(answer.length);
            ssize_t got = ::pread(answer.fd, chunk.data(), chunk.size(), static_cast<off_t>(answer.offset));
            ::close(answer.fd);
            if (got < 0) return finish_with_status(request, 404, "Not Found", "text/plain", "", headers);
            if (static_cast<std::uint64_t>(got) != answer.length) {
                // The file shrank since it was opened: say what is really sent.
                chunk.resize(static_cast<size_t>(got));
                headers.back().second = "bytes " + std::to_string(answer.offset) + "-" +
                                        std::to_string(answer.offset + chunk.size() - 1) + "/" +
                                        std::to_string(answer.size);
            }
            return finish_with_bytes(request, 206, "Partial Content", answer.content_type, std::move(chunk), headers);
        }
        default: {
            // The whole file, streamed from disk.
            GInputStream* stream = g_unix_input_stream_new(answer.fd, TRUE);
            finish(request, 200, "OK", answer.content_type, stream, static_cast<gint64>(answer.size), headers);
            g_object_unref(stream);
        }
    }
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

void paint_background(GtkWidget* window, const std::string& colour) {
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace qv::shell
