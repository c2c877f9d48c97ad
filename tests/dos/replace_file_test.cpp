// Safe replacement on real files: what the target holds after each way a replacement can end
// (committed, refused, failed, abandoned, ended by a signal), that no temporary is ever left
// behind, and that the caller gets the errno reason. Failures are real: a file size limit, a
// directory the process may not write, an existing name.
#include "platform/dos/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/dos/exit_cleanup.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zv::dos;

namespace {

// A directory the unprivileged user that some runs switch to may read.
struct ScratchDir : zv::test::TempDir {
    ScratchDir() : TempDir("zvreplace") {
        fs::permissions(path(), fs::perms::owner_all | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::group_exec);
    }
};

// Runs `body` in a child process and returns its exit status (or 1000 + a signal number).
int in_child(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

int replace_text(const std::string& target, const std::string& text, ReplaceMode how,
                 mode_t permissions = 0644) {
    return replace_whole_file(target, text.data(), text.size(), FileMode::TEXT, permissions, how);
}

TEST(ReplaceFile, ReplacesAnExistingFileWithTextModeLineEndsAndGivenPermissions) {
    ScratchDir d;
    d.put("ZV.CFG", "old\r\n");
    EXPECT_EQ(replace_text(d.file("ZV.CFG"), "new\nlines\n", ReplaceMode::REPLACE_EXISTING, 0640),
              0);
    EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{"ZV.CFG", "new\r\nlines\r\n"}}));
    EXPECT_EQ(fs::status(d.path() / "ZV.CFG").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ReplaceFile, KeepExistingRefusesAnExistingNameAndLeavesNoTemporary) {
    ScratchDir d;
    d.put("A.ZV", "mine");
    EXPECT_EQ(replace_text(d.file("A.ZV"), "other\n", ReplaceMode::KEEP_EXISTING), EEXIST);
    EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{"A.ZV", "mine"}}));
    // A free name is created.
    EXPECT_EQ(replace_text(d.file("B.ZV"), "b\n", ReplaceMode::KEEP_EXISTING), 0);
    EXPECT_EQ(d.get("B.ZV"), "b\r\n");
}

TEST(ReplaceFile, TemporaryIsHiddenBesideTheTargetUntilCommit) {
    ScratchDir d;
    ReplaceFile r;
    ASSERT_EQ(begin_replace(r, d.file("MODEL.ZV"), FileMode::BINARY, 0644), 0);
    fs::path temp = r.temp_path;
    EXPECT_EQ(temp.parent_path(), d.path());
    EXPECT_EQ(temp.filename().string().rfind(".MODEL.ZV.", 0), 0u) << temp;
    ASSERT_TRUE(replace_write(r, "abc", 3));
    EXPECT_FALSE(fs::exists(d.path() / "MODEL.ZV"));
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_EQ(commit_replace(r, ReplaceMode::KEEP_EXISTING), 0);
    EXPECT_EQ(r.temp_path[0], '\0');
    EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{"MODEL.ZV", "abc"}}));
}

TEST(ReplaceFile, AbandonRemovesTheTemporaryAndKeepsTheTarget) {
    ScratchDir d;
    d.put("ZV.CFG", "old");
    ReplaceFile r;
    ASSERT_EQ(begin_replace(r, d.file("ZV.CFG"), FileMode::TEXT, 0644), 0);
    ASSERT_TRUE(replace_write(r, "half", 4));
    abandon_replace(r);
    abandon_replace(r);  // a second time does nothing
    EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{"ZV.CFG", "old"}}));
}

TEST(ReplaceFile, LongTargetNameGetsATemporaryThatFits) {
    ScratchDir d;
    const std::string name = std::string(250, 'm') + ".ZV";
    EXPECT_EQ(replace_text(d.file(name), "x\n", ReplaceMode::KEEP_EXISTING), 0);
    EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{name, "x\r\n"}}));
}

// A write past the file size limit fails (SIGXFSZ ignored, as the programs do) with EFBIG,
// whether the bytes fail at a write or only at the flush of commit.
TEST(ReplaceFile, FailedWriteReportsTheReasonAndKeepsTheTarget) {
    ScratchDir d;
    d.put("ZV.CFG", "old");
    for (std::size_t size : {std::size_t{4100}, std::size_t{1} << 20}) {
        int status = in_child([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string big(size, 'x');
            return replace_whole_file(d.file("ZV.CFG"), big.data(), big.size(), FileMode::BINARY,
                                      0644, ReplaceMode::REPLACE_EXISTING);
        });
        EXPECT_EQ(status, EFBIG) << size;
        EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{"ZV.CFG", "old"}})) << size;
    }
}

TEST(ReplaceFile, DirectoryThatMayNotBeWrittenGivesEacces) {
    ScratchDir d;
    d.put("ZV.CFG", "old");
    fs::permissions(d.path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    int status = in_child([&] {
        // Permissions bind root only as an ordinary user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
        return replace_text(d.file("ZV.CFG"), "new\n", ReplaceMode::REPLACE_EXISTING);
    });
    EXPECT_EQ(status, EACCES);
    EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{"ZV.CFG", "old"}}));
}

void cleanup_and_exit(int) {
    run_exit_cleanup();
    _exit(3);
}

// A program ended by a signal in the middle of a replacement removes the temporary through
// the cleanup registry; the target keeps its old contents.
TEST(ReplaceFile, SignalDuringWriteLeavesOnlyTheOldFile) {
    ScratchDir d;
    d.put("A.ZV", "old");
    int status = in_child([&] {
        std::signal(SIGTERM, cleanup_and_exit);
        ReplaceFile r;
        if (begin_replace(r, d.file("A.ZV"), FileMode::TEXT, 0644) != 0) return 10;
        if (!replace_write(r, "partly\n", 7)) return 11;
        if (!fs::exists(r.temp_path)) return 12;
        raise(SIGTERM);
        return 13;
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(d.entries(), (std::map<std::string, std::string>{{"A.ZV", "old"}}));
}

TEST(ReplaceFile, NewFilePermissionsFollowTheOldFileOrTheUmask) {
    ScratchDir d;
    d.put("ZV.CFG", "x");
    fs::permissions(d.path() / "ZV.CFG", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(replacement_permissions(d.file("ZV.CFG")), 0440u);
    mode_t old_mask = umask(027);
    EXPECT_EQ(replacement_permissions(d.file("NEW.CFG")), 0640u);
    umask(old_mask);
}

}  // namespace
