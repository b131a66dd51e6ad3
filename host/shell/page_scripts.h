// Scripts the shell adds to every page of the main window.
#pragma once

#include <string>

#include "config/app_config.h"

namespace qv::shell {

// Defines window.__qvHost: invoke over the ipc scheme, host events,
// channels, the base URL of the loopback media endpoint and the build's
// product settings the page needs (the privacy-policy address). The page's
// bridge module wraps it.
std::string core_page_script(const std::string& media_base_url, const config::AppConfig& config);

// Opens target="_blank" links to web, mail and phone addresses through the
// shell facility instead of navigating the window.
extern const char* const shell_link_script;

// Opens Ctrl/Shift-clicked links (and _blank ones that got past the shell
// script) with the opener facility.
extern const char* const opener_link_script;

// "'sha256-<base64>'" for a script, as the security policy names it.
std::string script_hash_source(const std::string& script);

}  // namespace qv::shell
