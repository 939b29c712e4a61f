/*
 * Builds an old folder and its replacement in a temporary folder, runs ReplaceFolder on them and
 * compares what the folders hold with snapshots taken before the call. The fixture's SetUp makes
 * both folders and the snapshots, and Replace runs the call with the fixture's usual paths. The
 * tests cover both ways of swapping, a missing old folder, an entry that refuses to move over and
 * a swap that fails. After a failure they expect the folders to match the snapshots again.
 */
#include "system/replace_folder.h"

#include <sys/stat.h>

#include <filesystem>

#include "tests/test_support.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FolderContents;
using testing::MakeFolder;
using testing::WriteFile;

bool IsImage(const std::string& name) { return name.ends_with(".bmp"); }

class ReplaceFolderTest : public testing::TempFolderTest {
 protected:
  // 0.bmp is in both folders with different bytes (1 and 10), so a comparison shows which one
  // ended up in place. The folder sub cannot be hard-linked, so it takes the path that moves
  // entries after the swap, while the plain files are linked before it.
  void SetUp() override {
    TempFolderTest::SetUp();
    MakeFolder(Path("Files/sub"));
    WriteFile(Path("Files/0.bmp"), {1});
    WriteFile(Path("Files/1.bmp"), {2});
    WriteFile(Path("Files/notes.txt"), {'n'});
    WriteFile(Path("Files/sub/mine"), {'m'});
    for (char c = 'a'; c <= 'h'; ++c) WriteFile(Path(std::string("Files/extra-") + c), {Bytes::value_type(c)});
    MakeFolder(Path("new"));
    WriteFile(Path("new/0.bmp"), {10});
    old_ = FolderContents(Path("Files"));
    new_ = FolderContents(Path("new"));
  }

  bool Replace(FolderSwap swap, std::string* old_folder, std::string* err) {
    auto keep = [](const std::string& name) { return !IsImage(name); };
    return ReplaceFolder(Path("new"), Path("Files"), Path("aside"), keep, swap, old_folder, err);
  }

  std::map<std::string, Bytes> old_, new_;
};

TEST_F(ReplaceFolderTest, PutsTheNewFolderInPlaceAndCarriesTheOtherEntriesOver) {
  for (FolderSwap swap : {FolderSwap::kExchange, FolderSwap::kTwoRenames}) {
    SCOPED_TRACE(swap == FolderSwap::kExchange ? "exchange" : "two renames");
    // The pass before has changed the folders, so each pass builds them and the snapshots afresh.
    TearDown();
    SetUp();
    std::string old_folder, err;
    ASSERT_TRUE(Replace(swap, &old_folder, &err)) << err;
    std::map<std::string, Bytes> expected = old_;
    expected.erase("0.bmp");
    expected.erase("1.bmp");
    expected["0.bmp"] = {10};
    EXPECT_EQ(FolderContents(Path("Files")), expected);
    // An exchange leaves the old folder under the replacement's name; two renames leave it at
    // aside. The exchange pass thus needs a file system that can exchange, as the fallback would
    // answer aside.
    EXPECT_EQ(old_folder, swap == FolderSwap::kExchange ? Path("new") : Path("aside"));
    EXPECT_EQ(FolderContents(old_folder), (std::map<std::string, Bytes>{{"0.bmp", {1}}, {"1.bmp", {2}}}));
    EXPECT_EQ(fs::exists(Path("new")), swap == FolderSwap::kExchange);
  }
}

TEST_F(ReplaceFolderTest, WithoutAnOldFolderRenamesTheNewOne) {
  fs::remove_all(Path("Files"));
  // A value that is not empty shows that ReplaceFolder clears it itself.
  std::string old_folder = "unset", err;
  ASSERT_TRUE(Replace(FolderSwap::kExchange, &old_folder, &err)) << err;
  EXPECT_EQ(FolderContents(Path("Files")), new_);
  EXPECT_EQ(old_folder, "");
  EXPECT_FALSE(fs::exists(Path("new")));
}

// An entry that cannot move over (here: the new folder has one of that name)
// brings everything back: the entries moved before it and the old folder.
TEST_F(ReplaceFolderTest, AnEntryThatCannotMoveOverPutsEverythingBack) {
  for (FolderSwap swap : {FolderSwap::kExchange, FolderSwap::kTwoRenames}) {
    SCOPED_TRACE(swap == FolderSwap::kExchange ? "exchange" : "two renames");
    TearDown();
    SetUp();
    // This extra-e is a different file from the old one, so it can be neither linked nor moved
    // over without replacing. The snapshot is taken again below to include it.
    WriteFile(Path("new/extra-e"), {'N'});
    new_ = FolderContents(Path("new"));
    std::string old_folder, err;
    EXPECT_FALSE(Replace(swap, &old_folder, &err));
    EXPECT_EQ(err, "cannot move extra-e over into the new " + Path("Files") + ": File exists; " + Path("Files") +
                       " is as it was");
    EXPECT_EQ(FolderContents(Path("Files")), old_);
    // Equal only if the names hard-linked into the new folder before the swap were taken out
    // again.
    EXPECT_EQ(FolderContents(Path("new")), new_);
    EXPECT_FALSE(fs::exists(Path("aside")));
  }
}

TEST_F(ReplaceFolderTest, ASwapThatFailsLeavesBothFolders) {
  std::string old_folder, err;
  // The folder that would hold aside is missing, so the first of the two renames fails and Files
  // has not moved.
  EXPECT_FALSE(ReplaceFolder(Path("new"), Path("Files"), Path("missing/aside"), IsImage, FolderSwap::kTwoRenames,
                             &old_folder, &err));
  EXPECT_EQ(err, "cannot replace " + Path("Files") + ": No such file or directory; it is as it was");
  EXPECT_EQ(FolderContents(Path("Files")), old_);
  EXPECT_EQ(FolderContents(Path("new")), new_);

  // A folder cannot take the place of one of its own subfolders.
  MakeFolder(Path("Files/sub/inner"));
  // Taken again because inner was added after SetUp.
  old_ = FolderContents(Path("Files"));
  EXPECT_FALSE(ReplaceFolder(Path("Files"), Path("Files/sub/inner"), Path("aside"), IsImage, FolderSwap::kExchange,
                             &old_folder, &err));
  EXPECT_EQ(FolderContents(Path("Files")), old_);
}

}  // namespace
}  // namespace zezoreduz
