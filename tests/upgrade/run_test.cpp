// Whole runs of the novaform program in temporary directories: the console text byte for
// byte, and the files left behind with their contents. Failures are real: a directory the
// run may not write, a file size limit that makes a write fail, a backup it may not read.
#include "tests/support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "upgrade/model_text.h"

namespace fs = std::filesystem;

namespace {

using zv::test::RunOptions;
using zv::test::RunResult;

const std::string PROGRAM = std::string(ZV_STAGE_DIR) + "/novaform";
const std::string START = "\nNOVAFORM " ZV_VERSION
                          " - Zandrel Vuvu model file upgrader"
                          "\nUpgrades ZV model files compatible with Zandrel version 1.6 and lower"
                          "\nto Zandrel plus 1.1 and higher\n";
const std::string NO_MODEL_FILES = "\nCurrent directory does not contain ZV model files.\n";

// An old model file and what it becomes, as bytes on disk.
const std::string OLD_MODEL = "ZV!1\r\n=l\r\n:s\r\n5\r\n=t\r\n#1\r\n:t\r\nSales\r\n=z\r\nend\r\n";
const std::string NEW_MODEL =
    "ZV+1\r\n=l\r\n:u\r\n5\r\n=t\r\n#1\r\n:t\r\n\"Sales\"\r\n:u\r\n#1\r\nE\r\n=z\r\nend\r\n";
const std::string OLD_MODEL_2 = "ZV!1\r\n=f\r\n:n\r\nf1\r\n";
const std::string NEW_MODEL_2 = "ZV+1\r\n=f\r\n:n\r\nf1\r\n:t\r\nList\r\n";

// A directory of model files, reachable by the unprivileged user that some runs switch to.
struct ModelDir : zv::test::TempDir {
    ModelDir() : TempDir("zvupgrade") {
        fs::permissions(path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }
    // Hands the directory and its files to the user that become_unprivileged switches to.
    void give_to_unprivileged() const {
        if (geteuid() != 0) return;
        EXPECT_EQ(chown(path().c_str(), 65534, 65534), 0);
        for (const auto& e : fs::directory_iterator(path())) {
            EXPECT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
        }
    }
};

// Runs novaform in `dir` with `args`; `in_child` prepares the child just before it starts.
RunResult run_novaform(const fs::path& dir, const std::vector<std::string>& args = {},
                       const std::function<void()>& in_child = {}) {
    RunOptions options;
    options.cwd = dir;
    options.in_child = in_child;
    std::vector<std::string> argv = {PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return zv::test::run(argv, options);
}

// Permissions bind root only as an ordinary user: a child run as root becomes "nobody".
void become_unprivileged() {
    if (geteuid() != 0) return;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
}

}  // namespace

TEST(UpgradeRun, TwoModelFilesAreBackedUpThenConverted) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    d.put("B.ZV", OLD_MODEL_2);
    fs::permissions(d.path() / "B.ZV", fs::perms::owner_read | fs::perms::owner_write);
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\nBackup <B.ZV> as <B.ZVO>"
                         "\n\nConvert <A.ZV>"
                         "\nConvert <B.ZV>"
                         "\n");
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> expected{
        {"A.ZVO", OLD_MODEL}, {"B.ZVO", OLD_MODEL_2}, {"A.ZV", NEW_MODEL}, {"B.ZV", NEW_MODEL_2}};
    EXPECT_EQ(d.entries(), expected);
    // The new model file keeps the permissions of the file it replaces.
    EXPECT_EQ(fs::status(d.path() / "B.ZV").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// A realistic model file with every kind of section, against its checked-in conversion. On
// a mismatch the actual output is written beside the test's working directory to look at.
TEST(UpgradeRun, SalesModelMatchesGoldenFile) {
    const fs::path golden = fs::path(ZV_SOURCE_DIR) / "tests/upgrade/golden";
    const std::string old_model = zv::test::read_file(golden / "sales.zv");
    const std::string expected = zv::test::read_file(golden / "sales.expected.zv");
    ASSERT_FALSE(old_model.empty());
    ModelDir d;
    d.put("SALES.ZV", old_model);
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.out, START +
                         "\nBackup <SALES.ZV> as <SALES.ZVO>"
                         "\n\nConvert <SALES.ZV>"
                         "\n");
    const std::string actual = d.get("SALES.ZV");
    if (actual != expected) zv::test::write_file("sales.actual.zv", actual);
    EXPECT_EQ(actual, expected) << "actual output written to sales.actual.zv";
    EXPECT_EQ(d.get("SALES.ZVO"), old_model);
}

TEST(UpgradeRun, LfOnlyModelFileIsReadTheSameAndWrittenWithCrLf) {
    ModelDir d;
    const std::string lf_only =
        "ZV!1\n=l\n:s\n5\n=t\n#1\n:t\nSales\n=z\nend\n\x1a"
        "rest\n";
    d.put("A.ZV", lf_only);
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(d.get("A.ZV"), NEW_MODEL);
    EXPECT_EQ(d.get("A.ZVO"), lf_only);
}

TEST(UpgradeRun, DirectoryWithoutModelFilesIsLeftAlone) {
    ModelDir empty;
    RunResult r = run_novaform(empty.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, START + NO_MODEL_FILES);
    EXPECT_TRUE(empty.entries().empty());

    // Other files, and backups whose model file is there, start nothing either.
    ModelDir others;
    others.put("A.ZVO", OLD_MODEL);
    others.put("a.zv.txt", OLD_MODEL);
    others.put("notes.txt", "x");
    fs::create_symlink("A.ZVO", others.path() / "A.ZV");
    auto before = others.entries();
    r = run_novaform(others.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, START + NO_MODEL_FILES);
    EXPECT_EQ(others.entries(), before);
}

// A run interrupted after its renames leaves backups only; the next run converts them all,
// saying why, instead of finding no model file.
TEST(UpgradeRun, BackupsAloneAreConvertedAgain) {
    ModelDir d;
    d.put("A.ZVO", OLD_MODEL);
    d.put("B.ZVO", OLD_MODEL_2);
    d.put("notes.txt", "x");
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, START +
                         "\n\nConvert <A.ZV>"
                         "\n<A.ZVO> was left by an earlier run without its model file: "
                         "converted again"
                         "\nConvert <B.ZV>"
                         "\n<B.ZVO> was left by an earlier run without its model file: "
                         "converted again"
                         "\n");
    std::map<std::string, std::string> expected{{"A.ZV", NEW_MODEL},
                                                {"A.ZVO", OLD_MODEL},
                                                {"B.ZV", NEW_MODEL_2},
                                                {"B.ZVO", OLD_MODEL_2},
                                                {"notes.txt", "x"}};
    EXPECT_EQ(d.entries(), expected);
}

TEST(UpgradeRun, NamesMatchWithoutCaseInSortedOrderAndOnlyPlainFiles) {
    ModelDir d;
    d.put("b.zv", OLD_MODEL);
    d.put("C.ZV", OLD_MODEL);
    d.put("A.Zv", OLD_MODEL_2);
    d.put(".hidden.zv", OLD_MODEL);
    d.put("x.zvx", OLD_MODEL);
    d.put("zv", OLD_MODEL);
    d.put("F.ZV.txt", OLD_MODEL);
    fs::create_directory(d.path() / "D.ZV");
    fs::create_symlink("C.ZV", d.path() / "E.ZV");
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.Zv> as <A.Zvo>"
                         "\nBackup <C.ZV> as <C.ZVO>"
                         "\nBackup <b.zv> as <b.zvo>"
                         "\n\nConvert <A.Zv>"
                         "\nConvert <C.ZV>"
                         "\nConvert <b.zv>"
                         "\n");
    std::map<std::string, std::string> expected{
        {"A.Zv", NEW_MODEL_2},     {"A.Zvo", OLD_MODEL_2}, {"C.ZV", NEW_MODEL},
        {"C.ZVO", OLD_MODEL},      {"b.zv", NEW_MODEL},    {"b.zvo", OLD_MODEL},
        {".hidden.zv", OLD_MODEL}, {"x.zvx", OLD_MODEL},   {"zv", OLD_MODEL},
        {"F.ZV.txt", OLD_MODEL},   {"D.ZV", "<dir>"},      {"E.ZV", "<link>"}};
    EXPECT_EQ(d.entries(), expected);
}

TEST(UpgradeRun, ExistingBackupNameLeavesModelFileUntouched) {
    ModelDir d;
    const std::string older_backup = "ZV!1\r\n=l\r\n:s\r\nold\r\n";
    d.put("A.ZV", OLD_MODEL);
    d.put("A.ZVO", older_backup);
    d.put("B.ZV", OLD_MODEL_2);
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\n<A.ZVO> already exists: <A.ZV> is left as it is and not converted"
                         "\nBackup <B.ZV> as <B.ZVO>"
                         "\n\nConvert <B.ZV>"
                         "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "novaform: A.ZVO: File exists\n");
    std::map<std::string, std::string> expected{{"A.ZV", OLD_MODEL},
                                                {"A.ZVO", older_backup},
                                                {"B.ZV", NEW_MODEL_2},
                                                {"B.ZVO", OLD_MODEL_2}};
    EXPECT_EQ(d.entries(), expected);
}

TEST(UpgradeRun, SecondRunChangesNothing) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    d.put("b.zv", OLD_MODEL_2);
    ASSERT_EQ(run_novaform(d.path()).exit_code, 0);
    auto after_first = d.entries();
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, START +
                         "\n<A.ZV> is already in the new layout: left as it is"
                         "\n<b.zv> is already in the new layout: left as it is"
                         "\n");
    EXPECT_EQ(d.entries(), after_first);
}

TEST(UpgradeRun, BackupLeftByEarlierRunIsConvertedWhenItsModelFileIsMissing) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    d.put("C.ZVO", OLD_MODEL_2);
    d.put("D.ZVO", OLD_MODEL);
    d.put("D.ZV", "ZV+1\r\nmine\r\n");  // upgraded before: its old backup stays a backup
    d.put("E.ZVO", OLD_MODEL);
    d.put("E.ZV.keep", "");
    d.put("e.zv", OLD_MODEL_2);  // becomes e.zvo beside E.ZVO; both are converted
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\n<D.ZV> is already in the new layout: left as it is"
                         "\nBackup <e.zv> as <e.zvo>"
                         "\n\nConvert <A.ZV>"
                         "\nConvert <C.ZV>"
                         "\n<C.ZVO> was left by an earlier run without its model file: "
                         "converted again"
                         "\nConvert <E.ZV>"
                         "\n<E.ZVO> was left by an earlier run without its model file: "
                         "converted again"
                         "\nConvert <e.zv>"
                         "\n");
    EXPECT_EQ(r.exit_code, 0);
    std::map<std::string, std::string> expected{
        {"A.ZV", NEW_MODEL},    {"A.ZVO", OLD_MODEL},         {"C.ZV", NEW_MODEL_2},
        {"C.ZVO", OLD_MODEL_2}, {"D.ZV", "ZV+1\r\nmine\r\n"}, {"D.ZVO", OLD_MODEL},
        {"E.ZV", NEW_MODEL},    {"E.ZVO", OLD_MODEL},         {"E.ZV.keep", ""},
        {"e.zv", NEW_MODEL_2},  {"e.zvo", OLD_MODEL_2}};
    EXPECT_EQ(d.entries(), expected);
}

TEST(UpgradeRun, ModelFileOfUnconvertedBackupIsNeverReplaced) {
    ModelDir d;
    // X.ZV is not renamed because X.ZVO exists: X.ZVO must not be converted over it, and
    // the run says so once.
    d.put("X.ZV", "mine\r\n");
    d.put("X.ZVO", OLD_MODEL);
    // Y.ZVO (this run's backup) and Y.ZVo (an earlier one) share the model name Y.ZV: the
    // first writes it, the second must not replace it.
    d.put("Y.ZV", OLD_MODEL);
    d.put("Y.ZVo", OLD_MODEL_2);
    RunResult r = run_novaform(d.path());
    EXPECT_EQ(r.out, START +
                         "\nBackup <X.ZV> as <X.ZVO>"
                         "\n<X.ZVO> already exists: <X.ZV> is left as it is and not converted"
                         "\nBackup <Y.ZV> as <Y.ZVO>"
                         "\n\nConvert <Y.ZV>"
                         "\n<Y.ZV> already exists: <Y.ZVo> is not converted"
                         "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "novaform: X.ZVO: File exists\nnovaform: Y.ZVo: File exists\n");
    std::map<std::string, std::string> expected{{"X.ZV", "mine\r\n"},
                                                {"X.ZVO", OLD_MODEL},
                                                {"Y.ZV", NEW_MODEL},
                                                {"Y.ZVO", OLD_MODEL},
                                                {"Y.ZVo", OLD_MODEL_2}};
    EXPECT_EQ(d.entries(), expected);
}

TEST(UpgradeRun, ReadOnlyDirectoryKeepsEveryFileAndFails) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    d.put("B.ZVO", OLD_MODEL_2);
    auto before = d.entries();
    fs::permissions(d.path(), fs::perms::owner_write | fs::perms::group_write,
                    fs::perm_options::remove);
    RunResult r = run_novaform(d.path(), {}, become_unprivileged);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\nCannot rename <A.ZV>: it is left as it is and not converted"
                         "\n\nConvert <B.ZV>"
                         "\n<B.ZVO> was left by an earlier run without its model file: "
                         "converted again"
                         "\nError in accessing zv model file: B.ZV"
                         "\n");
    EXPECT_EQ(r.err, "novaform: A.ZV: Permission denied\nnovaform: B.ZV: Permission denied\n");
    EXPECT_EQ(d.entries(), before);
}

// The failed rename is not mistaken for a directory without model files.
TEST(UpgradeRun, ReadOnlyDirectoryWithoutBackupsNeverSaysThereAreNoModelFiles) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    fs::permissions(d.path(), fs::perms::owner_write | fs::perms::group_write,
                    fs::perm_options::remove);
    RunResult r = run_novaform(d.path(), {}, become_unprivileged);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\nCannot rename <A.ZV>: it is left as it is and not converted"
                         "\n");
    EXPECT_EQ(r.err, "novaform: A.ZV: Permission denied\n");
    EXPECT_EQ(d.get("A.ZV"), OLD_MODEL);
}

TEST(UpgradeRun, UnreadableModelFileIsFoundBeforeAnyRenameAndLeftAsItIs) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    d.put("B.ZV", OLD_MODEL_2);
    d.put("C.ZV", OLD_MODEL);
    fs::permissions(d.path() / "B.ZV", fs::perms::none);
    d.give_to_unprivileged();
    RunResult r = run_novaform(d.path(), {}, become_unprivileged);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\nError in accessing zv model file: B.ZV"
                         "\nBackup <C.ZV> as <C.ZVO>"
                         "\n\nConvert <A.ZV>"
                         "\nConvert <C.ZV>"
                         "\n");
    EXPECT_EQ(r.err, "novaform: B.ZV: Permission denied\n");
    fs::permissions(d.path() / "B.ZV", fs::perms::owner_read);
    std::map<std::string, std::string> expected{{"A.ZV", NEW_MODEL},
                                                {"A.ZVO", OLD_MODEL},
                                                {"B.ZV", OLD_MODEL_2},
                                                {"C.ZV", NEW_MODEL},
                                                {"C.ZVO", OLD_MODEL}};
    EXPECT_EQ(d.entries(), expected);
}

// A backup that cannot be read stays as it is; the run goes on with the others.
TEST(UpgradeRun, UnreadableBackupIsReportedAndTheOthersConverted) {
    ModelDir d;
    d.put("A.ZVO", OLD_MODEL);
    d.put("B.ZV", OLD_MODEL_2);
    fs::permissions(d.path() / "A.ZVO", fs::perms::none);
    d.give_to_unprivileged();
    RunResult r = run_novaform(d.path(), {}, become_unprivileged);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, START +
                         "\nBackup <B.ZV> as <B.ZVO>"
                         "\n\nConvert <A.ZV>"
                         "\n<A.ZVO> was left by an earlier run without its model file: "
                         "converted again"
                         "\nError in accessing zv model file: A.ZVO"
                         "\nConvert <B.ZV>"
                         "\n");
    EXPECT_EQ(r.err, "novaform: A.ZVO: Permission denied\n");
    fs::permissions(d.path() / "A.ZVO", fs::perms::owner_read);
    std::map<std::string, std::string> expected{
        {"A.ZVO", OLD_MODEL}, {"B.ZV", NEW_MODEL_2}, {"B.ZVO", OLD_MODEL_2}};
    EXPECT_EQ(d.entries(), expected);
}

// FIFOs and devices named like model files or backups are never opened: a run beside them
// ends on its own (an alarm ends it otherwise) and leaves them as they are.
TEST(UpgradeRun, FifosNamedLikeModelFilesAreNeverOpened) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    ASSERT_EQ(mkfifo((d.path() / "F.ZV").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((d.path() / "G.ZVO").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", d.path() / "Z.ZVO");
    RunResult r = run_novaform(d.path(), {}, [] { alarm(20); });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\n\nConvert <A.ZV>"
                         "\n");
    EXPECT_TRUE(fs::is_fifo(d.path() / "F.ZV"));
    EXPECT_TRUE(fs::is_fifo(d.path() / "G.ZVO"));
    EXPECT_FALSE(fs::exists(d.path() / "G.ZV"));
    EXPECT_FALSE(fs::exists(d.path() / "Z.ZV"));
}

TEST(UpgradeRun, FailingWriteKeepsTheBackupAndLeavesNoPartialFile) {
    ModelDir d;
    // Larger than the file size limit below once converted; the small one fits.
    std::string big = "ZV!1\r\n";
    for (int i = 0; i < 400; ++i) big += "=l\r\n:s\r\nvalue " + std::to_string(i) + "\r\n";
    d.put("A.ZV", OLD_MODEL);
    d.put("B.ZV", big);
    d.put("C.ZV", OLD_MODEL_2);
    // A write past the limit raises SIGXFSZ, which the program turns into a failed write.
    RunResult r = run_novaform(d.path(), {}, [] {
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, START +
                         "\nBackup <A.ZV> as <A.ZVO>"
                         "\nBackup <B.ZV> as <B.ZVO>"
                         "\nBackup <C.ZV> as <C.ZVO>"
                         "\n\nConvert <A.ZV>"
                         "\nConvert <B.ZV>"
                         "\nError in writing zv model file: B.ZV, its backup <B.ZVO> is kept"
                         "\nConvert <C.ZV>"
                         "\n");
    EXPECT_EQ(r.err, "novaform: B.ZV: File too large\n");
    std::map<std::string, std::string> expected{{"A.ZV", NEW_MODEL},
                                                {"A.ZVO", OLD_MODEL},
                                                {"B.ZVO", big},
                                                {"C.ZV", NEW_MODEL_2},
                                                {"C.ZVO", OLD_MODEL_2}};
    EXPECT_EQ(d.entries(), expected);
}

// A disk that fills up while a model file is written (a small tmpfs, mounted in a mount
// namespace of the test's own; skipped where the test may not mount one): the failure is
// counted with its reason, the backup stays, no partial or temporary file is left, and the
// files after it are still converted.
TEST(UpgradeRun, FullDiskIsAFailureWithItsReasonAndTheOthersAreConverted) {
    ModelDir outside;  // where the child leaves its findings
    ModelDir d;
    std::string big = "ZV!1\r\n";
    while (big.size() < 200000) big += "=l\r\n:s\r\nsome value\r\n";
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if (mount("tmpfs", d.path().c_str(), "tmpfs", 0, "size=320k") != 0) _exit(77);
        d.put("A.ZV", OLD_MODEL);
        d.put("B.ZV", big);
        d.put("C.ZV", OLD_MODEL_2);
        RunResult r = run_novaform(d.path());
        outside.put("status", std::to_string(r.exit_code));
        outside.put("console", r.out);
        outside.put("errors", r.err);
        std::string listing;
        for (const auto& [name, bytes] : d.entries()) {
            listing += name + (bytes == big ? " =big" : "") + "\n";
        }
        outside.put("listing", listing);
        outside.put("files", d.get("A.ZV") + "|" + d.get("C.ZV"));
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(outside.get("status"), "1");
    EXPECT_EQ(outside.get("console"),
              START +
                  "\nBackup <A.ZV> as <A.ZVO>"
                  "\nBackup <B.ZV> as <B.ZVO>"
                  "\nBackup <C.ZV> as <C.ZVO>"
                  "\n\nConvert <A.ZV>"
                  "\nConvert <B.ZV>"
                  "\nError in writing zv model file: B.ZV, its backup <B.ZVO> is kept"
                  "\nConvert <C.ZV>"
                  "\n");
    EXPECT_EQ(outside.get("errors"), "novaform: B.ZV: No space left on device\n");
    EXPECT_EQ(outside.get("listing"), "A.ZV\nA.ZVO\nB.ZVO =big\nC.ZV\nC.ZVO\n");
    EXPECT_EQ(outside.get("files"), NEW_MODEL + "|" + NEW_MODEL_2);
}

// Every signal that ends a run in the middle of a conversion lets it remove its temporary.
class InterruptedRun : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedRun, ConversionLeavesNoTemporaryFile) {
    const int signal_number = GetParam();
    ModelDir d;
    std::string block;
    for (int i = 0; i < 1000; ++i) block += "=l\r\n:s\r\n" + std::to_string(i) + "\r\n";
    std::string big = "ZV!1\r\n";
    while (big.size() < (16u << 20)) big += block;
    d.put("A.ZV", big);
    RunOptions options;
    options.cwd = d.path();
    options.in_child = [] {
        rlimit no_core{0, 0};  // SIGQUIT would leave a core file beside the model files
        setrlimit(RLIMIT_CORE, &no_core);
    };
    zv::test::Process novaform({PROGRAM}, options);
    // Interrupt as soon as the hidden temporary file exists.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& e : fs::directory_iterator(d.path())) {
            if (e.path().filename().string().rfind(".A.ZV.", 0) == 0) seen = true;
        }
        if (!seen) usleep(500);
    }
    kill(novaform.pid(), signal_number);
    const RunResult r = novaform.wait();
    ASSERT_TRUE(seen) << "no temporary file appeared";
    // 16 MB take far longer to convert than the poll above takes to see the file, so a run
    // that ended on its own ignored the signal.
    ASSERT_NE(r.signal, 0) << "the run went on after the interrupt";
    EXPECT_EQ(r.signal, signal_number);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"A.ZVO"});
    EXPECT_TRUE(d.get("A.ZVO") == big);  // not printed: 16 MB
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Kills novaform outright (SIGKILL: no handler runs) at many points of a large conversion and
// looks at what is on disk after each: every original byte is still there, in the model file
// or in its backup; a model file that differs from the original is the complete new file;
// nothing but hidden temporaries is left besides. A second run then finishes the work.
TEST(UpgradeRun, KilledRunAlwaysLeavesEveryOriginalByteOnDisk) {
    const std::vector<std::string> names{"A.ZV", "B.ZV", "C.ZV"};
    std::map<std::string, std::string> originals, converted;
    for (std::size_t m = 0; m < names.size(); ++m) {
        std::string model = "ZV!1\r\n";
        for (int i = 0; model.size() < (1u << 20); ++i) {
            model += "=l\r\n:s\r\n" + std::to_string(i * 7 + static_cast<int>(m)) +
                     "\r\n=t\r\n#1\r\n:t\r\nSales " + names[m] + "\r\n=z\r\nrow " +
                     std::to_string(i) + "\r\n";
        }
        originals[names[m]] = model;
        converted[names[m]] = zv::upgrade::convert_model_text(model, zv::dos::FileMode::TEXT);
    }
    auto start_run = [&](const ModelDir& d) {
        RunOptions options;
        options.cwd = d.path();
        return std::make_unique<zv::test::Process>(std::vector<std::string>{PROGRAM}, options);
    };
    // One whole run sets the scale of the kill times.
    auto t0 = std::chrono::steady_clock::now();
    {
        ModelDir d;
        for (const auto& [name, bytes] : originals) d.put(name, bytes);
        ASSERT_EQ(start_run(d)->wait().exit_code, 0);
    }
    const auto whole = std::chrono::steady_clock::now() - t0;

    constexpr int KILLS = 32;
    std::set<std::string> states_seen;
    for (int k = 0; k < KILLS; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        ModelDir d;
        for (const auto& [name, bytes] : originals) d.put(name, bytes);
        const auto novaform = start_run(d);
        std::this_thread::sleep_for(whole * k / (KILLS - 8));  // the last ones come too late
        kill(novaform->pid(), SIGKILL);
        novaform->wait();

        std::string state;
        bool temporary = false;  // killed while a new file was being written
        for (const auto& e : fs::directory_iterator(d.path())) {
            const std::string entry = e.path().filename().string();
            temporary = temporary || entry[0] == '.';
            bool known = false;
            for (const auto& name : names) {
                known = known || entry == name || entry == name + "O" ||
                        entry.rfind("." + name + ".", 0) == 0;
            }
            EXPECT_TRUE(known) << "unexpected " << entry;
        }
        for (const auto& name : names) {
            const bool model = fs::exists(d.path() / name);
            const bool backup = fs::exists(d.path() / (name + "O"));
            ASSERT_TRUE(model || backup) << name << " and its backup are both missing";
            const std::string& original = originals[name];
            const bool in_model = model && d.get(name) == original;
            const bool in_backup = backup && d.get(name + "O") == original;
            ASSERT_TRUE(in_model || in_backup) << name << ": the original is lost";
            if (model && !in_model) {
                ASSERT_TRUE(d.get(name) == converted[name]) << name << " is not complete";
            }
            state += !backup ? 'o' : (model ? 'n' : 'b');
        }
        states_seen.insert(state + (temporary ? "+temporary" : ""));

        // The next run completes the upgrade.
        ASSERT_EQ(start_run(d)->wait().exit_code, 0);
        for (const auto& name : names) {
            ASSERT_TRUE(d.get(name) == converted[name]) << name;
            ASSERT_TRUE(d.get(name + "O") == originals[name]) << name;
        }
    }
    // The kills fell into different phases: before the renames, in the middle of writing a
    // new file, between conversions, after.
    EXPECT_GE(states_seen.size(), 3u) << ::testing::PrintToString(states_seen);
    EXPECT_TRUE(std::any_of(states_seen.begin(), states_seen.end(), [](const std::string& st) {
        return st.find("+temporary") != std::string::npos;
    })) << ::testing::PrintToString(states_seen);
    std::printf("states after the kills: %s\n", ::testing::PrintToString(states_seen).c_str());
}

// Nobody reading the console (a closed pipe, as in `novaform | head -1`) must not cut the
// run short between the renames and the conversions: every file is still upgraded.
TEST(UpgradeRun, ConsoleThatNobodyReadsDoesNotStopTheRun) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    d.put("B.ZV", OLD_MODEL_2);
    RunResult r = run_novaform(d.path(), {}, [] {
        signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test runner does
        int closed[2];
        if (pipe(closed) != 0) _exit(124);
        close(closed[0]);
        dup2(closed[1], 1);
        close(closed[1]);
    });
    EXPECT_EQ(r.exit_code, 0);
    std::map<std::string, std::string> expected{
        {"A.ZVO", OLD_MODEL}, {"B.ZVO", OLD_MODEL_2}, {"A.ZV", NEW_MODEL}, {"B.ZV", NEW_MODEL_2}};
    EXPECT_EQ(d.entries(), expected);
}

TEST(UpgradeRun, HelpAndVersionAnswerAndTouchNothing) {
    ModelDir d;
    d.put("A.ZV", OLD_MODEL);
    for (const char* option : {"--help", "-h"}) {
        RunResult help = run_novaform(d.path(), {option});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out.rfind("Usage: novaform\n", 0), 0u) << help.out;
    }
    RunResult version = run_novaform(d.path(), {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "novaform " ZV_VERSION "\n");
    RunResult bad = run_novaform(d.path(), {"A.ZV"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("takes no arguments"), std::string::npos) << bad.err;
    std::map<std::string, std::string> expected{{"A.ZV", OLD_MODEL}};
    EXPECT_EQ(d.entries(), expected);
}
