#include "account/standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "account/http_client.h"

extern char** environ;

namespace qv::account::testing {
namespace {

constexpr std::string_view kListening = "standin listening on ";

// Throws when there is no reply, when the status is not 200, and, from parse, when the body is not
// JSON.
nlohmann::json control_call(const std::string& base_url, const std::string& method, const std::string& path,
                            const std::string& body) {
    HttpRequest request;
    request.method = method;
    request.url = base_url + path;
    request.headers = {"content-type: application/json"};
    request.body = body;
    auto reply = send_request(request, RequestLimits{}).reply;
    if (!reply) throw std::runtime_error("stand-in control call failed: " + reply.message());
    if (reply->status != 200) {
        throw std::runtime_error("stand-in control call " + path + " answered " + std::to_string(reply->status) +
                                 ": " + reply->body);
    }
    return nlohmann::json::parse(reply->body);
}

std::string percent_encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum is undefined for most negative values and the shift must give an
    // index from 0 to 15. '@' is 0x40 and becomes %40.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// The folder exists before start runs, and as a member it is removed only after the destructor's
// body has stopped the child that uses it.
Standin::Standin() : own_state_(std::make_unique<qv::testing::ScratchFolder>("qv-standin")) {
    start(own_state_->path() / "state.json");
}

Standin::Standin(const std::filesystem::path& state_file) { start(state_file); }

void Standin::start(const std::filesystem::path& state_file) {
    int fds[2];
    // Close-on-exec keeps both ends out of child processes; the copy that dup2 places on standard
    // output does not inherit the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string script = QV_STANDIN_SCRIPT;
    std::string state = state_file.string();
    char* argv[] = {const_cast<char*>("node"), script.data(), const_cast<char*>("--port"), const_cast<char*>("0"),
                    const_cast<char*>("--state"), state.data(), nullptr};
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, read would not report the end of the output and the
    // drainer could not be joined.
    close(fds[1]);
    console_fd_ = fds[0];
    if (rc != 0) {
        close(console_fd_);
        throw std::runtime_error("cannot start node (is it on the PATH?): " + std::string(strerror(rc)));
    }

    // The first line names the port; wait for it a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string first;
    while (first.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{console_fd_, POLLIN, 0};
        char buffer[512];
        ssize_t got = 0;
        // The time check must come first, since a negative timeout makes poll wait without limit.
        // A poll result of 0 means the deadline passed; a read of 0 means the output was closed.
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0 ||
            (got = read(console_fd_, buffer, sizeof buffer)) <= 0) {
            // A constructor that throws does not run the destructor, so the child is killed and
            // reaped and the pipe closed here.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            close(console_fd_);
            throw std::runtime_error("the stand-in did not report its address; it printed: " + first);
        }
        first.append(buffer, got);
    }
    const auto line_end = first.find('\n');
    // One read may reach past the first line: after "...\nab" the "ab" is kept as the start of the
    // next line for the drainer.
    pending_ = first.substr(line_end + 1);
    const std::string line = first.substr(0, line_end);
    if (line.rfind(kListening, 0) != 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(console_fd_);
        throw std::runtime_error("unexpected first line of the stand-in: " + line);
    }
    base_url_ = line.substr(kListening.size());
    drainer_ = std::thread([this] { drain_console(); });
}

Standin::~Standin() {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
        if (waited == 300) {  // three seconds
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        usleep(10'000);
    }
    // The child's end closes its side of the pipe, so the thread's read returns. The descriptor is
    // closed only after the join, while no thread can be using it.
    if (drainer_.joinable()) drainer_.join();
    close(console_fd_);
}

// Keeps reading so that the child does not block on a full pipe. read waits outside the lock, so a
// silent child does not hold up console_lines.
void Standin::drain_console() {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(console_fd_, buffer, sizeof buffer);
        if (got <= 0) return;
        std::lock_guard lock(console_mutex_);
        pending_.append(buffer, got);
        // "ab\ncd" yields the line "ab" and leaves "cd" until its newline arrives.
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            console_.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    }
}

nlohmann::json Standin::get(const std::string& path) const { return control_call(base_url_, "GET", path, ""); }

nlohmann::json Standin::post(const std::string& path, const nlohmann::json& body) const {
    return control_call(base_url_, "POST", path, body.dump());
}

void Standin::script(const nlohmann::json& script) const { post("/__standin/scripts", script); }

std::vector<nlohmann::json> Standin::requests() const {
    return get("/__standin/requests")["requests"].get<std::vector<nlohmann::json>>();
}

// A path with no entry counts as 0, through the default given to value.
int Standin::count(const std::string& path) const { return get("/__standin/counts")["counts"].value(path, 0); }

std::string Standin::last_code(const std::string& email) const {
    return get("/__standin/codes?email=" + percent_encoded(email))["code"].get<std::string>();
}

std::string Standin::issue_token(const std::string& email) const {
    return post("/__standin/tokens", {{"email", email}})["token"].get<std::string>();
}

std::vector<std::string> Standin::console_lines() const {
    std::lock_guard lock(console_mutex_);
    return console_;
}

std::string header_of(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request["headers"]) {
        if (pair[0] == name) return pair[1].get<std::string>();
    }
    return "";
}

// Tells an empty header from an absent one; header_of returns "" for both. Names are compared
// exactly, case included.
bool has_header(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request["headers"]) {
        if (pair[0] == name) return true;
    }
    return false;
}

}  // namespace qv::account::testing
