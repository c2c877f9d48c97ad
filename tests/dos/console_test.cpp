// The key read and the program directory, on a real pseudo-terminal, a pipe and /dev/null,
// with the probe program as the child that reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/break.h"
#include "platform/dos/program_path.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string PROBE_PATH = ZV_PROBE_PATH;

// The probe on a pseudo-terminal: the child's session has the slave as its terminal.
struct PtyProbe {
    zv::test::Pty terminal;
    zv::test::Process child;
    explicit PtyProbe(const char* keys_count)
        : child({PROBE_PATH, "keys", keys_count}, on(terminal)) {}
    static zv::test::RunOptions on(const zv::test::Pty& terminal) {
        zv::test::RunOptions options;
        options.terminal = &terminal;
        return options;
    }
    // Waits until the child has switched the terminal for its key read.
    bool wait_for_key_mode() {
        return terminal.wait_for_modes([](const termios& t) { return !(t.c_lflag & ICANON); },
                                       std::chrono::seconds(5));
    }
    // Everything the child wrote; the master reads its end once the child and the slave are
    // gone.
    std::string read_all() {
        terminal.close_slave();
        return terminal.read(std::chrono::seconds(10));
    }
};

// The probe's output with standard input from `input` (a pipe's bytes, or a file).
std::string run_with_stdin(zv::test::RunOptions options, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PROBE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = zv::test::run(argv, options);
    EXPECT_EQ(result.exit_code, 0);
    return result.out;
}

}  // namespace

TEST(KeyRead, TerminalGivesOneKeyWithoutEchoAndIsRestoredAfterwards) {
    PtyProbe probe("2");
    ASSERT_TRUE(probe.wait_for_key_mode());
    // Both keys arrive without a line end: the terminal is not waiting for a whole line.
    ASSERT_TRUE(probe.terminal.type("q"));
    ASSERT_TRUE(probe.wait_for_key_mode());
    ASSERT_TRUE(probe.terminal.type("\x1b"));
    const auto result = probe.child.wait();
    ASSERT_EQ(result.signal, 0);
    std::string out = probe.read_all();
    EXPECT_NE(out.find("key=113 key=27 echo=1 icanon=1"), std::string::npos) << out;
    EXPECT_EQ(out.find('q'), std::string::npos) << "the key was echoed: " << out;
}

TEST(KeyRead, TerminalIsRestoredWhenASignalEndsTheRead) {
    PtyProbe probe("1");
    ASSERT_TRUE(probe.wait_for_key_mode());
    kill(probe.child.pid(), SIGTERM);
    EXPECT_EQ(probe.child.wait().signal, SIGTERM);
    const termios t = probe.terminal.modes();
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
}

TEST(KeyRead, PipeGivesOneByteAndTheEndOfInputReturnsAtOnce) {
    zv::test::RunOptions piped;
    piped.input = "a\xe9";
    EXPECT_EQ(run_with_stdin(piped, {"keys", "3"}), "key=97 key=233 key=-1 \n");
    // Without input the standard input is /dev/null.
    EXPECT_EQ(run_with_stdin({}, {"keys", "2"}), "key=-1 key=-1 \n");
}

TEST(ProgramDirectory, IsTheExecutablesDirectoryAlsoThroughPathAndForLongPaths) {
    const zv::test::TempDir top("zvdir");
    fs::path deep = top.path();
    for (int i = 0; i < 12; ++i) deep /= "a_rather_long_directory_name_" + std::to_string(i);
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 300u);
    fs::copy_file(PROBE_PATH, deep / "probe");
    fs::permissions(deep / "probe", fs::perms::owner_all);
    // Found through PATH: argument 0 carries no directory.
    zv::test::RunOptions options;
    options.set_env = {{"PATH", deep.string()}};
    EXPECT_EQ(zv::test::run({"probe", "dir"}, options).out, deep.string() + "/\n");

    EXPECT_EQ(zv::dos::executable_directory("ignored"),
              fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST(Break, RequestIsTakenOnce) {
    zv::dos::install_break_handler();
    EXPECT_FALSE(zv::dos::take_break());
    kill(getpid(), SIGINT);
    EXPECT_TRUE(zv::dos::take_break());
    EXPECT_FALSE(zv::dos::take_break());
    zv::dos::restore_break_handler();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
