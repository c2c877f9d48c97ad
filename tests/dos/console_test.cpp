// The key read and the program directory, on a real pseudo-terminal, a pipe and /dev/null,
// with the probe program as the child that reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos/break.h"
#include "platform/dos/program_path.h"

namespace fs = std::filesystem;

namespace {

std::string probe_path() {
    return (fs::path(ZV_PROBE_PATH)).string();
}

struct Child {
    pid_t pid = -1;
    int status = 0;
    int wait() {
        waitpid(pid, &status, 0);
        return status;
    }
};

// Runs the probe with stdin from `in_fd` and stdout into a pipe; returns its output.
std::string run_with_stdin(int in_fd, const std::vector<std::string>& args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out[1], 1);
        close(out[0]);
        std::vector<char*> argv;
        std::string p = probe_path();
        argv.push_back(p.data());
        for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(p.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

// A probe on a pseudo-terminal: the child's session has the slave as its terminal.
struct PtyProbe {
    int master = -1, slave = -1;
    Child child;
    explicit PtyProbe(const char* keys_count) {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        child.pid = fork();
        if (child.pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            std::string p = probe_path();
            execl(p.c_str(), p.c_str(), "keys", keys_count, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyProbe() {
        close(master);
        close(slave);
    }
    // Waits until the child has switched the terminal for its key read.
    bool wait_for_key_mode() {
        for (int i = 0; i < 500; ++i) {
            struct termios t;
            if (tcgetattr(slave, &t) == 0 && !(t.c_lflag & ICANON)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string read_all() {
        std::string text;
        char buf[256];
        ssize_t n;
        // The master reads EIO once the child and its copies of the slave are gone.
        close(slave);
        slave = -1;
        while ((n = read(master, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }
};

}  // namespace

TEST(KeyRead, TerminalGivesOneKeyWithoutEchoAndIsRestoredAfterwards) {
    PtyProbe probe("2");
    ASSERT_TRUE(probe.wait_for_key_mode());
    // Both keys arrive without a line end: the terminal is not waiting for a whole line.
    ASSERT_EQ(write(probe.master, "q", 1), 1);
    ASSERT_TRUE(probe.wait_for_key_mode());
    ASSERT_EQ(write(probe.master, "\x1b", 1), 1);
    int status = probe.child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    std::string out = probe.read_all();
    EXPECT_NE(out.find("key=113 key=27 echo=1 icanon=1"), std::string::npos) << out;
    EXPECT_EQ(out.find('q'), std::string::npos) << "the key was echoed: " << out;
}

TEST(KeyRead, TerminalIsRestoredWhenASignalEndsTheRead) {
    PtyProbe probe("1");
    ASSERT_TRUE(probe.wait_for_key_mode());
    kill(probe.child.pid, SIGTERM);
    int status = probe.child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    struct termios t;
    ASSERT_EQ(tcgetattr(probe.slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
}

TEST(KeyRead, PipeGivesOneByteAndTheEndOfInputReturnsAtOnce) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], "a\xe9", 2), 2);
    close(in[1]);
    EXPECT_EQ(run_with_stdin(in[0], {"keys", "3"}), "key=97 key=233 key=-1 \n");
    close(in[0]);
    int null_fd = open("/dev/null", O_RDONLY);
    EXPECT_EQ(run_with_stdin(null_fd, {"keys", "2"}), "key=-1 key=-1 \n");
    close(null_fd);
}

TEST(ProgramDirectory, IsTheExecutablesDirectoryAlsoThroughPathAndForLongPaths) {
    char tmpl[] = "/tmp/zvdirXXXXXX";
    fs::path top = mkdtemp(tmpl);
    fs::path deep = top;
    for (int i = 0; i < 12; ++i) deep /= "a_rather_long_directory_name_" + std::to_string(i);
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 300u);
    fs::copy_file(probe_path(), deep / "probe");
    fs::permissions(deep / "probe", fs::perms::owner_all);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        setenv("PATH", deep.c_str(), 1);
        // Found through PATH: argument 0 carries no directory.
        execlp("probe", "probe", "dir", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(text, deep.string() + "/\n");
    fs::remove_all(top);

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
