// The cleanup registry as a signal handler uses it: a child process registers files and a
// terminal mode, is ended by SIGTERM, and its handler runs the cleanup.
#include "platform/dos/exit_cleanup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zv::dos;

namespace {

// Ends the child with _exit, which skips atexit handlers and stdio flushing that are not fit for a
// signal handler. Status 3 tells this path apart from the setup failures 10 to 13.
void cleanup_and_exit(int) {
    run_exit_cleanup();
    _exit(3);
}

TEST(ExitCleanup, SignalHandlerRemovesRegisteredFilesAndRestoresTerminal) {
    zv::test::TempDir dir;
    std::string kept = dir.put("KEPT", "x");
    std::string removed = dir.put("REMOVED", "x");
    std::string dropped = dir.put("DROPPED", "x");
    zv::test::Pty terminal;
    const int slave = terminal.slave();
    struct termios cooked;
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    ASSERT_NE(cooked.c_lflag & ICANON, 0u);

    // The pipe is the handshake: the child writes one byte only after its handler, registrations
    // and raw mode are in place. Signalling earlier could end it with nothing to clean up.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // After fork the child registers in its own copy of memory, so the parent's registry stays
    // empty for the next test. It reports failures by exit status, because gtest assertions made
    // here would not reach the parent.
    if (child == 0) {
        std::signal(SIGTERM, cleanup_and_exit);
        if (add_cleanup_file(removed.c_str()) < 0) _exit(10);
        int slot = add_cleanup_file(dropped.c_str());
        if (slot < 0) _exit(11);
        drop_cleanup_file(slot);
        if (add_terminal_restore(slave, cooked) < 0) _exit(12);
        struct termios raw = cooked;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        char go = 1;
        if (write(ready[1], &go, 1) != 1) _exit(13);
        for (;;) pause();
    }
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    struct termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & ICANON, 0u) << "the child's raw mode should be in force";
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Without the handler SIGTERM would end the child as signalled, and this check would fail.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(dropped));
    EXPECT_TRUE(fs::exists(kept));
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u) << "the terminal mode should be put back";
    close(ready[0]);
    close(ready[1]);
}

TEST(ExitCleanup, FullRegistryAndLongPathsAreRefused) {
    // The string has CLEANUP_PATH_BYTES characters before its terminating NUL, so it needs one
    // byte more than that size.
    std::string too_long(CLEANUP_PATH_BYTES, 'a');
    EXPECT_EQ(add_cleanup_file(too_long.c_str()), -1);
    int slots[CLEANUP_FILE_SLOTS];
    for (int& slot : slots) {
        slot = add_cleanup_file("/nonexistent/zv-slot");
        ASSERT_GE(slot, 0);
    }
    EXPECT_EQ(add_cleanup_file("/nonexistent/zv-one-more"), -1);
    drop_cleanup_file(slots[5]);
    // With all other slots taken, the one just dropped is the only place left, so its number must
    // come back.
    EXPECT_EQ(add_cleanup_file("/nonexistent/zv-again"), slots[5]);
    run_exit_cleanup();  // frees every slot; the paths do not exist, so nothing is removed
    EXPECT_GE(add_cleanup_file("/nonexistent/zv-after"), 0);
    run_exit_cleanup();
}

}  // namespace
