// quorvalent-dotenv NAME: prints what the .env file the app would load (found
// from the working folder as the app finds it) gives NAME, and exits 0; exits
// 1 without output when there is no such file or it does not define NAME
// before its first bad line. tools/run.sh asks it, so that the script and the
// app read one file one way.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/dotenv.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: quorvalent-dotenv NAME\n", stderr);
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return 1;
    const std::optional<std::string> value = qv::app::dotenv_value(here, argv[1]);
    if (!value) return 1;
    std::fwrite(value->data(), 1, value->size(), stdout);
    return 0;
}
