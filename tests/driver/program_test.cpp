// The kartos program itself: usage, help and version, and the program directory rule for the
// font when the program is copied elsewhere and started through a link on PATH.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/driver/test_support.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;

namespace {

// Runs a program with stdin /dev/null in `cwd`; `program` is looked up on `path` when it has
// no slash.
zv::test::RunResult run(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd = ".", const std::string& path = "") {
    zv::test::RunOptions options;
    options.cwd = cwd;
    if (!path.empty()) options.set_env = {{"PATH", path}};
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return zv::test::run(argv, options);
}

std::string kartos() {
    return std::string(ZV_STAGE_DIR) + "/kartos";
}

}  // namespace

TEST(KartosProgram, HelpVersionAndUsage) {
    zv::test::RunResult help = run(kartos(), {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: kartos [-q] [-o FILE] GRAPHFILE", 0), 0u) << help.out;
    zv::test::RunResult version = run(kartos(), {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("kartos ", 0), 0u);
    zv::test::RunResult none = run(kartos(), {});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("Usage: kartos"), std::string::npos);
}

TEST(KartosProgram, FontIsFoundInTheProgramDirectoryThroughALinkOnPath) {
    zv::test::TempDir t;
    fs::create_directories(t.path() / "bin");
    fs::create_directories(t.path() / "link");
    fs::create_directories(t.path() / "work");
    fs::copy_file(kartos(), t.path() / "bin" / "kartos");
    fs::create_symlink(t.path() / "bin" / "kartos", t.path() / "link" / "kartos");
    t.put("work/G.GRF", "t\r\nscr\r\n3\r\n4\r\n0\r\n0\r\n7\r\n.end\r\n\x1a");
    t.put("work/SCR.CFG", "UNIT=0\r\n");
    std::string work = t.file("work");
    std::string link_dir = t.file("link");

    zv::test::RunResult missing = run("kartos", {"G.GRF"}, work, link_dir);
    EXPECT_EQ(missing.exit_code, 102);
    EXPECT_EQ(missing.err, "kartos: Font File draft.fnt not found\n");

    fs::copy_file(zv::test::repository_font_path(), t.path() / "bin" / "DRAFT.FNT");
    zv::test::RunResult found = run("kartos", {"G.GRF"}, work, link_dir);
    EXPECT_NE(found.exit_code, 102);
    EXPECT_EQ(found.out.find("Font File"), std::string::npos) << found.out;
}
