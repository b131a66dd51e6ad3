// A loopback HTTPS server for the updater's tests (libsoup on a thread of
// its own), serving fixed answers per path with the test certificate.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "shell/updater/test_support.h"

namespace qv::shell::testing {

struct Answer {
    int status = 200;
    std::string body;
    bool announce_length = true;  // false: chunked, so the length is unknown
};

class TestHttpsServer {
public:
    explicit TestHttpsServer(const TestCertificates& certificates);
    ~TestHttpsServer();

    void answer(const std::string& path, Answer answer);
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    struct Loop;
    void serve(const TestCertificates& certificates);

    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::atomic<int> requests_{0};
    int port_ = 0;
    Loop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace qv::shell::testing
