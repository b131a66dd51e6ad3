// Test support: the web API stand-in (tools/standin/server.mjs) as a child
// process on a free loopback port, with its control API at hand.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/testing/scratch_folder.h"

namespace qv::account::testing {

class Standin {
public:
    // Starts `node server.mjs --port 0` (node from the PATH) and waits for
    // its "standin listening on <url>" line; throws when it does not come.
    // It keeps its accounts, tokens and sessions in a state file of its own
    // test's, never in the user's state folder.
    Standin();
    // The same, keeping them in `state_file`, which a later stand-in may
    // take up again.
    explicit Standin(const std::filesystem::path& state_file);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    const std::string& base_url() const { return base_url_; }

    // The control API; throws when the stand-in does not answer 200.
    nlohmann::json get(const std::string& path) const;
    nlohmann::json post(const std::string& path, const nlohmann::json& body) const;

    // Queues a scripted reply for the next request to script["path"].
    void script(const nlohmann::json& script) const;
    // The requests received so far: {method, path, headers: [[name, value]], body}.
    std::vector<nlohmann::json> requests() const;
    // Requests received for one path.
    int count(const std::string& path) const;
    // The sign-in code last issued for the address.
    std::string last_code(const std::string& email) const;
    // A valid session token for the address, without the e-mail round trip.
    std::string issue_token(const std::string& email) const;
    // What the stand-in printed after its first line.
    std::vector<std::string> console_lines() const;

private:
    void start(const std::filesystem::path& state_file);
    void drain_console();

    // Where the state file lies unless the test named one.
    std::unique_ptr<qv::testing::ScratchFolder> own_state_;
    pid_t pid_ = -1;
    int console_fd_ = -1;
    std::string base_url_;
    std::thread drainer_;
    mutable std::mutex console_mutex_;
    std::vector<std::string> console_;
    std::string pending_;
};

// A header's value in a recorded request, or "" when it is absent.
std::string header_of(const nlohmann::json& request, const std::string& name);
// Whether the recorded request carries the header at all.
bool has_header(const nlohmann::json& request, const std::string& name);

}  // namespace qv::account::testing
