// Pseudo-terminal pairs for the tests. See pty.h.
#include "tests/support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/support/wait.h"

namespace zv::test {

using Clock = std::chrono::steady_clock;

Pty::Pty(unsigned short columns, unsigned short rows) {
    // winsize takes the rows first, the reverse of the constructor's parameters.
    winsize size{rows, columns, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, columns || rows ? &size : nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return;
    }
    // Close-on-exec keeps these descriptors out of programs that are started while the pair is
    // open. An inherited copy of the slave would stop the master from reading its end.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
    close_slave();
    if (master_ >= 0) ::close(master_);
}

std::string Pty::slave_name() const {
    char name[256];
    return ttyname_r(slave_, name, sizeof name) == 0 ? name : "";
}

void Pty::close_slave() {
    if (slave_ >= 0) ::close(slave_);
    // The -1 makes a second call harmless, so the destructor can follow a test's own call, and it
    // sends the mode queries to the master.
    slave_ = -1;
}

termios Pty::modes() const {
    termios t{};
    // Through the master when the slave is closed: both ends share one set of modes.
    EXPECT_EQ(tcgetattr(slave_ >= 0 ? slave_ : master_, &t), 0);
    return t;
}

bool Pty::wait_for_modes(const std::function<bool(const termios&)>& holds,
                         std::chrono::milliseconds within) const {
    return wait_until(
        [&] {
            termios t{};
            return tcgetattr(slave_ >= 0 ? slave_ : master_, &t) == 0 && holds(t);
        },
        within, std::chrono::milliseconds(5));
}

std::string Pty::read(std::chrono::milliseconds within) {
    std::string text;
    // One deadline covers the whole call: arriving data or an interrupted poll does not extend it,
    // as the time left is worked out anew on each round.
    const auto end = Clock::now() + within;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return text;
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return text;
        char buffer[4096];
        // poll also reports a hang-up without being asked for it, so the end of the terminal gets
        // here too and read returns without blocking.
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            // Kept across calls, so wait_for_text finds a text that arrived split over two reads.
            seen_.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return text;  // EIO: every copy of the slave is closed
        }
    }
}

bool Pty::wait_for_text(const std::string& text, std::chrono::milliseconds within) {
    const auto end = Clock::now() + within;
    // The search covers all output since the start: text that was read earlier satisfies the wait
    // at once, even with no time left.
    while (seen_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return false;
        // A short slice: read() returns only at the end of its time or of the terminal.
        read(std::min(left, std::chrono::milliseconds(20)));
    }
    return true;
}

bool Pty::type(const std::string& keys) const {
    // A partial write counts as failure and the rest is not sent again.
    return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

}  // namespace zv::test
