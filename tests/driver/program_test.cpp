// The kartos program itself: usage, help and version, and the program directory rule for the
// font when the program is copied elsewhere and started through a link on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/driver/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

// Runs a program with stdin /dev/null in `cwd`; `program` is looked up on `path` when it has
// no slash.
Result run(const std::string& program, const std::vector<std::string>& args,
           const std::string& cwd = ".", const std::string& path = "") {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int o = fcntl(out[1], F_DUPFD, 20), e = fcntl(err[1], F_DUPFD, 20);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        dup2(o, 1);
        dup2(e, 2);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (!path.empty()) setenv("PATH", path.c_str(), 1);
        std::vector<char*> argv;
        std::string name = fs::path(program).filename().string();
        argv.push_back(name.data());
        for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Result r;
    auto drain = [](int fd, std::string& s) {
        char buf[512];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        close(fd);
    };
    drain(out[0], r.out);
    drain(err[0], r.err);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string kartos() {
    return std::string(ZV_STAGE_DIR) + "/kartos";
}

}  // namespace

TEST(KartosProgram, HelpVersionAndUsage) {
    Result help = run(kartos(), {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: kartos [-q] [-o FILE] GRAPHFILE", 0), 0u) << help.out;
    Result version = run(kartos(), {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("kartos ", 0), 0u);
    Result none = run(kartos(), {});
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("Usage: kartos"), std::string::npos);
}

TEST(KartosProgram, FontIsFoundInTheProgramDirectoryThroughALinkOnPath) {
    zv::test::TempDir t;
    fs::create_directories(t.path / "bin");
    fs::create_directories(t.path / "link");
    fs::create_directories(t.path / "work");
    fs::copy_file(kartos(), t.path / "bin" / "kartos");
    fs::create_symlink(t.path / "bin" / "kartos", t.path / "link" / "kartos");
    t.put("work/G.GRF", "t\r\nscr\r\n3\r\n4\r\n0\r\n0\r\n7\r\n.end\r\n\x1a");
    t.put("work/SCR.CFG", "UNIT=0\r\n");
    std::string work = t.file("work");
    std::string link_dir = t.file("link");

    Result missing = run("kartos", {"G.GRF"}, work, link_dir);
    EXPECT_EQ(missing.code, 102);
    EXPECT_EQ(missing.err, "kartos: Font File draft.fnt not found\n");

    fs::copy_file(zv::test::repository_font_path(), t.path / "bin" / "DRAFT.FNT");
    Result found = run("kartos", {"G.GRF"}, work, link_dir);
    EXPECT_NE(found.code, 102);
    EXPECT_EQ(found.out.find("Font File"), std::string::npos) << found.out;
}
