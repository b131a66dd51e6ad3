/*
 * mkdtemp fills in the X's within the string itself, so each object gets its own folder; a failed
 * removal does not throw from the destructor.
 */
#include "account/temp_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace qv::account::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-account-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace qv::account::testing
