/*
 * Cleans a proposed file name byte by byte, so its length stays the same.
 */
#include "shell/save_name.h"

namespace qv::shell {

std::string save_dialog_name(const std::string& proposed) {
    std::string name = proposed;
    for (char& c : name) {
        // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and count
        // as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f) c = '_';
    }
    return name;
}

}  // namespace qv::shell
