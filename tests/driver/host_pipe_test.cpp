// The host message pipe with real child processes: this test is the host. It hands the child
// the write end of a pipe as descriptor 5 and "0005:0000" as argument 3, and reads each
// message as a record (mode word, length word, text).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "driver/graph_file.h"
#include "platform/dos/console.h"
#include "tests/driver/test_support.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

struct HostRun {
    std::vector<std::pair<int, std::string>> messages;
    std::string console;
    int exit_code = -1;
};

// The records (mode word, length word, text) the host read from the pipe.
std::vector<std::pair<int, std::string>> records_of(const std::string& records) {
    std::vector<std::pair<int, std::string>> messages;
    for (std::size_t p = 0; p + 4 <= records.size();) {
        auto b = [&](std::size_t i) { return static_cast<unsigned char>(records[p + i]); };
        int mode = b(0) | (b(1) << 8);
        std::size_t len = b(2) | (b(3) << 8);
        messages.emplace_back(mode, records.substr(p + 4, len));
        p += 4 + len;
    }
    return messages;
}

// The pipe's end: what its read end holds once every write end is closed.
std::string rest_of(int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Runs the staged kartos in `dir` with descriptor 5 the message pipe, standard output and
// standard error one capture and standard input /dev/null.
HostRun host_kartos(const zv::test::TempDir& dir, const std::vector<std::string>& args) {
    int msg[2];
    EXPECT_EQ(pipe2(msg, O_CLOEXEC), 0);
    zv::test::RunOptions options;
    options.cwd = dir.path();
    options.merge_stderr = true;
    options.pass_fds = {{5, msg[1]}};
    std::vector<std::string> argv = {zv::test::staged_program("kartos")};
    argv.insert(argv.end(), args.begin(), args.end());
    zv::test::Process kartos(argv, options);
    close(msg[1]);
    HostRun run;
    run.messages = records_of(rest_of(msg[0]));
    const auto result = kartos.wait();
    run.console = result.out;
    run.exit_code = result.exit_code;
    return run;
}

// Runs `child` (driver code of this process) in a forked process laid out as host_kartos
// lays out kartos.
HostRun host_in_process(const std::function<void()>& child) {
    int msg[2], out[2];
    EXPECT_EQ(pipe(msg), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Out of the way first: a pipe end may itself be descriptor 5.
        int m = fcntl(msg[1], F_DUPFD, 20), o = fcntl(out[1], F_DUPFD, 20);
        for (int fd : {msg[0], msg[1], out[0], out[1]}) close(fd);
        dup2(m, 5);
        dup2(o, 1);
        dup2(o, 2);
        close(m);
        close(o);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        child();
        _exit(126);
    }
    close(msg[1]);
    close(out[1]);
    HostRun run;
    run.messages = records_of(rest_of(msg[0]));
    run.console = rest_of(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(HostPipe, KartosSendsItsErrorToTheHostAndNothingToTheConsole) {
    zv::test::TempDir dir;
    dir.put("G.GRF", "t\r\nNOSUCH\r\n");
    HostRun run = host_kartos(dir, {"G.GRF", "NOPE", "0005:0000"});
    EXPECT_EQ(run.exit_code, 101);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0], (std::pair<int, std::string>{2, "File NOPE.CFG not found"}));
    EXPECT_EQ(run.console, "");
}

TEST(HostPipe, WithoutAReadableAddressMessagesGoToTheConsole) {
    zv::test::TempDir dir;
    dir.put("G.GRF", "t\r\nNOSUCH\r\n");
    for (const char* address : {"0:0", "0009:0000", "nonsense"}) {
        HostRun run = host_kartos(dir, {"G.GRF", "NOPE", address});
        EXPECT_EQ(run.exit_code, 101) << address;
        EXPECT_TRUE(run.messages.empty()) << address;
        EXPECT_EQ(run.console, "kartos: File NOPE.CFG not found\n") << address;
    }
}

TEST(HostPipe, BannerAndProgressReachTheHostInOrderWithTheirModes) {
    zv::test::TempDir dir;
    dir.put("draft.fnt", zv::test::read_file(zv::test::repository_font_path()));
    dir.put("SCR.CFG", "UNIT=0\r\n");
    dir.put("G.GRF",
            "t\r\nSCR\r\n3\r\n4\r\n0\r\n0\r\n7\r\n.end\r\n\x1a"
            "D\x10\x00\x10\x00");
    HostRun run = host_in_process([&] {
        if (chdir(dir.path().c_str()) != 0) _exit(125);
        zv::test::reset_driver_for_test();
        zv::dos::set_console_sink(nullptr);
        const char* argv[] = {"kartos", "G.GRF", "SCR", "5:0"};
        int code = zv::driver::run_kartos(4, argv);
        _exit(code + (zv::test::recording.finishes == 1 ? 0 : 50));
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.messages, (std::vector<std::pair<int, std::string>>{{1, "KARTOS in operation"},
                                                                      {0, "Plotting on Device"}}));
    EXPECT_EQ(run.console, "");
}
