// Answers to scheme requests, and the window's icon and background.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "shell/asset_scope.h"

namespace qv::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        const std::string& content_type, std::string body, const HeaderList& headers);
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                       const std::string& content_type, Bytes body, const HeaderList& headers);

// A local file under the asset scheme: 403 outside the scope, 404 when
// missing, 206 for a byte range.
void serve_asset_file(WebKitURISchemeRequest* request, const AssetScope& scope);

// The default window icon: 32 x 32 RGBA, drawn at start.
void set_window_icon(GtkWindow* window);

// Paints the window in a CSS colour until its content covers it.
void paint_background(GtkWidget* window, const std::string& colour);

}  // namespace qv::shell
