// The directory helpers the upgrader relies on: the rename that never replaces a file, the
// exclusive create, and the backup and model names derived from each other.
#include "platform/dos/directory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "upgrade/upgrader.h"

namespace fs = std::filesystem;
using namespace zv;

using zv::test::TempDir;

TEST(RenameNoReplace, RenamesOntoAFreeName) {
    TempDir t;
    auto from = t.put("A.ZV", "model");
    EXPECT_EQ(dos::rename_no_replace(from, (t.path() / "A.ZVO").string()), dos::RenameResult::DONE);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(t.get("A.ZVO"), "model");
}

TEST(RenameNoReplace, NeverReplacesAnExistingFile) {
    TempDir t;
    auto from = t.put("A.ZV", "model");
    auto to = t.put("A.ZVO", "older backup");
    // A refusal must leave both files with their bytes, so the contents are compared as well as
    // the result.
    EXPECT_EQ(dos::rename_no_replace(from, to), dos::RenameResult::TARGET_EXISTS);
    EXPECT_EQ(t.get("A.ZV"), "model");
    EXPECT_EQ(t.get("A.ZVO"), "older backup");
    // Not even a dangling link is replaced.
    fs::create_symlink("nowhere", t.path() / "B.ZVO");
    // fs::exists follows links and would call this name free, so the rename has to judge the
    // directory entry itself, not what it points to.
    EXPECT_EQ(dos::rename_no_replace(from, (t.path() / "B.ZVO").string()),
              dos::RenameResult::TARGET_EXISTS);
    EXPECT_TRUE(fs::exists(from));
}

TEST(RenameNoReplace, MissingSourceFails) {
    TempDir t;
    // A missing source gives a different result from a taken target, so a caller can tell the two
    // apart.
    EXPECT_EQ(dos::rename_no_replace((t.path() / "none").string(), (t.path() / "x").string()),
              dos::RenameResult::FAILED);
}

TEST(CreateNew, RefusesAnExistingName) {
    TempDir t;
    auto existing = t.put("A.ZV", "keep");
    dos::DosFile f;
    EXPECT_FALSE(dos::create_new(f, existing, dos::FileMode::TEXT));
    EXPECT_EQ(t.get("A.ZV"), "keep");
    // The same f is used again after the refused create. ASSERT stops the test here because the
    // write below needs an open file.
    ASSERT_TRUE(dos::create_new(f, (t.path() / "B.ZV").string(), dos::FileMode::TEXT));
    dos::write_text(f, "a\n");
    EXPECT_TRUE(dos::close(f));
    // TEXT mode writes each line end as CR LF, so the two characters given become three bytes on
    // disk.
    EXPECT_EQ(t.get("B.ZV"), "a\r\n");
}

TEST(BackupNames, FollowTheCaseOfTheExtension) {
    EXPECT_EQ(upgrade::backup_name_for("MODEL.ZV"), "MODEL.ZVO");
    EXPECT_EQ(upgrade::backup_name_for("model.zv"), "model.zvo");
    // The added letter takes its case from the last letter of the extension, not the first: Zv
    // gives Zvo, while zV gives zVO.
    EXPECT_EQ(upgrade::backup_name_for("Model.Zv"), "Model.Zvo");
    EXPECT_EQ(upgrade::backup_name_for("model.zV"), "model.zVO");
    EXPECT_EQ(upgrade::model_name_for("MODEL.ZVO"), "MODEL.ZV");
    EXPECT_EQ(upgrade::model_name_for("model.zvo"), "model.zv");
}
