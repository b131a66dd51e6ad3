/*
 * Builds one example of each kind of path a user could pick and checks that a call on the FIFO
 * does not hang. make_picked_paths creates the entries and states what a reader should make of
 * each; returns_unblocked then runs a reader on its own thread and frees it if it waits too long.
 */
#include "common/testing/picked_paths.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "common/testing/scratch_folder.h"

namespace qv::testing {

namespace {

constexpr char kFifoName[] = "no-writer.fifo";

void make_socket_file(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the copied path stays null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);  // the socket's file stays behind
    if (!bound) throw std::runtime_error("cannot bind a socket at " + path.string());
}

}  // namespace

std::vector<PickedPath> make_picked_paths(const std::filesystem::path& folder, const std::string& content) {
    namespace fs = std::filesystem;
    write_file(folder / "picked.bin", content);
    if (::mkfifo((folder / kFifoName).c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
    make_socket_file(folder / "listening.sock");
    fs::create_directory(folder / "a-folder");
    // The link stores this path as given, and a relative one would be resolved from the link's own
    // folder, so `folder` should be absolute.
    fs::create_symlink(folder / "picked.bin", folder / "link-to-file");
    fs::create_symlink(folder / kFifoName, folder / "link-to-fifo");
    return {
        {"regular file", folder / "picked.bin", true, false},
        {"FIFO without a writer", folder / kFifoName, false, false},
        {"character device", "/dev/zero", false, false},
        {"socket", folder / "listening.sock", false, false},
        {"folder", folder / "a-folder", false, false},
        {"link to a regular file", folder / "link-to-file", true, false},
        {"link to a FIFO", folder / "link-to-fifo", false, false},
        {"missing", folder / "missing.bin", false, true},
    };
}

std::filesystem::path picked_fifo(const std::filesystem::path& folder) { return folder / kFifoName; }

bool returns_unblocked(const std::filesystem::path& fifo, const std::function<void()>& call) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    // Far longer than any of these calls takes on a loaded machine: only a
    // call that waits for a writer is still running then.
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        // Opening the write end lets a reader blocked in its open go on, and closing it gives a
        // blocked read its end of file. O_NONBLOCK keeps this open from waiting itself when there
        // is no reader.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    runner.join();
    // Rethrows on the caller's thread whatever `call` threw.
    done.get();
    return returned;
}

}  // namespace qv::testing
