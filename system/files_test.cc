/*
 * Exercises the path, descriptor and folder helpers, along with PendingFile and FolderLock, on
 * real files, folders and pipes, and compares contents, listings and errno values. Fixtures based
 * on TempFolderTest work inside folder_, so what a test leaves there is part of what it checks.
 * The PendingFile tests run once for each way of naming: Start creates and fills a file, and the
 * test then commits, discards or drops it. Where Windows behaves differently, conditional sections
 * change the setup or the expected result.
 */
#include "system/files.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "system/folder_lock.h"
#include "system/pending_file.h"
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::WriteFile;

// Two directions are checked: JoinPath must add a separator only where the folder does not end in
// one, and NamePart must get the name back from the joined path.
TEST(PathParts, JoinAndSplitWithTheSystemsSeparators) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
#ifdef _WIN32
  const Case joins[] = {
      {"C:\\disc", "0.BIN", "C:\\disc\\0.BIN"},
      {"C:\\", "0.BIN", "C:\\0.BIN"},        // a drive's root
      {"C:/disc/", "0.BIN", "C:/disc/0.BIN"},  // "/" is a separator too
  };
#else
  const Case joins[] = {
      {"/disc", "0.BIN", "/disc/0.BIN"},
      {"/", "0.BIN", "/0.BIN"},
      {"/disc/", "0.BIN", "/disc/0.BIN"},
  };
#endif
  for (const Case& c : joins) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;
    EXPECT_EQ(NamePart(c.joined), c.name) << c.joined;
  }
  struct Split {
    const char* path;
    const char* folder;
    const char* name;
  };
#ifdef _WIN32
  const Split splits[] = {
      {"C:\\disc\\Files\\0.bmp", "C:\\disc\\Files", "0.bmp"},
      {"C:/disc/0.BIN", "C:/disc", "0.BIN"},
      {"C:\\disc/Files\\0.bmp", "C:\\disc/Files", "0.bmp"},
      {"C:\\0.BIN", "C:\\", "0.BIN"},  // not "C:", the drive's current folder
      {"0.BIN", ".", "0.BIN"},
  };
#else
  // A file in the root keeps "/" as its folder, not an empty string, and a bare name gives ".", so
  // the folder part can always be opened or joined again.
  const Split splits[] = {
      {"/disc/Files/0.bmp", "/disc/Files", "0.bmp"},
      {"/0.BIN", "/", "0.BIN"},
      {"disc/0.BIN", "disc", "0.BIN"},
      {"0.BIN", ".", "0.BIN"},
  };
#endif
  for (const Split& c : splits) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
}

TEST(ReadFull, ReturnsTheErrorItselfAndCountsAShortRead) {
  int pipe_ends[2];
#ifdef _WIN32
  ASSERT_EQ(::_pipe(pipe_ends, 4096, _O_BINARY), 0);
#else
  ASSERT_EQ(::pipe(pipe_ends), 0);
#endif
  UniqueFd read_end(pipe_ends[0]);
  {
    UniqueFd write_end(pipe_ends[1]);
    // Three bytes fit into the pipe's buffer, so this returns although nobody reads yet. The end
    // of the scope closes the write end; without that, ReadFull would wait for the other seven
    // bytes instead of seeing the end.
    ASSERT_EQ(WriteAll(write_end.get(), Bytes{1, 2, 3}), 0);
  }
  std::uint8_t buffer[10];
  // A value that no read could give shows that ReadFull sets the count itself.
  std::size_t got = 99;
  errno = EINVAL;  // a stale value must not show
  EXPECT_EQ(ReadFull(read_end.get(), buffer, sizeof buffer, &got), 0) << "a short read is no error";
  EXPECT_EQ(got, 3u);
#ifdef _WIN32
  // A folder cannot be opened as a descriptor here; a pipe's write end
  // cannot be read.
  ASSERT_EQ(::_pipe(pipe_ends, 4096, _O_BINARY), 0);
  UniqueFd other_read_end(pipe_ends[0]), write_only(pipe_ends[1]);
  EXPECT_EQ(ReadFull(write_only.get(), buffer, sizeof buffer, &got), EBADF);
  EXPECT_EQ(got, 0u);
#else
  // POSIX lets a folder be opened read-only but refuses to read it, which gives a dependable read
  // error. The count left from the read before must go back to 0.
  UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(ReadFull(folder.get(), buffer, sizeof buffer, &got), EISDIR);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadAt(folder.get(), 0, buffer, sizeof buffer, &got), EISDIR);
#endif
}

// The parameter is the way of naming that Start passes to Create, so each test body must hold for
// both ways.
class PendingFileTest : public testing::TempFolderTest,
                        public ::testing::WithParamInterface<PendingFile::Naming> {
 protected:
  // Tells a test whether the pending file should be absent from the folder's listing.
  bool Unnamed() const {
#ifdef _WIN32
    return false;  // Windows has no unnamed files
#else
    // Only the parameter decides here, so the tests expect the file system of the temporary folder
    // to support unnamed files.
    return GetParam() == PendingFile::Naming::kUnnamedWherePossible;
#endif
  }

  // A file holding `bytes`, written and left pending.
  void Start(PendingFile* file, const Bytes& bytes) {
    std::string err;
    // A failed ASSERT leaves only Start, not the test that called it; the failure is recorded all
    // the same.
    ASSERT_TRUE(file->Create(folder_, &err, GetParam())) << err;
    ASSERT_TRUE(file->Write(bytes, &err)) << err;
  }

  // Makes the named temporaries in the folder look a minute old.
  void AgeTemporaries() {
    // An unnamed file is not in the listing and so is not aged. Other files present are aged too,
    // whatever their names.
    for (const std::string& name : Listing()) testing::AgeFile(Path(name), 60);
  }
};

TEST_P(PendingFileTest, ShowsNothingUnderItsNameUntilCommitted) {
  PendingFile file;
  Start(&file, {1, 2, 3});
  // Taken while the file is written but not committed, which is the state that another program
  // could see.
  std::vector<std::string> pending = Listing();
  if (Unnamed()) {
    EXPECT_TRUE(pending.empty()) << "an unnamed file has no entry at all";
  } else {
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending[0].starts_with(".zezoreduz-") && pending[0].ends_with(".tmp")) << pending[0];
  }
  std::string err;
  ASSERT_TRUE(file.Commit("0.BIN", PendingFile::Replace::kNever, &err)) << err;
  // The temporary name must be gone too, not merely joined by the final one.
  EXPECT_EQ(Listing(), std::vector<std::string>{"0.BIN"});
  EXPECT_EQ(ReadFile(Path("0.BIN")), (Bytes{1, 2, 3}));
}

TEST_P(PendingFileTest, NeverReplacesWithoutBeingAllowed) {
  WriteFile(Path("0.BIN"), {9});
  PendingFile file;
  Start(&file, {1, 2, 3});
  std::string err;
  EXPECT_FALSE(file.Commit("0.BIN", PendingFile::Replace::kNever, &err));
  // The message is the system's bare text for EEXIST, without a path.
  EXPECT_EQ(err, "File exists");
  EXPECT_EQ(ReadFile(Path("0.BIN")), Bytes{9});
  // `file` is still alive here, so it is the failed Commit, not the destructor, that has removed
  // the temporary.
  EXPECT_EQ(Listing(), std::vector<std::string>{"0.BIN"}) << "the pending file is gone";

  PendingFile replacing;
  Start(&replacing, {4});
  ASSERT_TRUE(replacing.Commit("0.BIN", PendingFile::Replace::kAllowed, &err)) << err;
  EXPECT_EQ(ReadFile(Path("0.BIN")), Bytes{4});
  EXPECT_EQ(Listing(), std::vector<std::string>{"0.BIN"});
}

// Covers both ways to give a file up: the destructor at the end of the inner scope, and Discard
// while the object lives on.
TEST_P(PendingFileTest, DiscardingOrDroppingItLeavesNothing) {
  {
    PendingFile dropped;
    Start(&dropped, Bytes(100000, 7));
  }
  PendingFile discarded;
  Start(&discarded, {1});
  discarded.Discard();
  EXPECT_TRUE(Listing().empty());
}

TEST_P(PendingFileTest, ASignalHandlerCanRemoveItsTemporaryName) {
  PendingFile file;
  Start(&file, {1});
  // Called directly, with no signal raised. `file` still exists, so an empty listing is the work
  // of this call and not of its destructor.
  RemovePendingFilesOnSignal();
#ifdef _WIN32
  // Windows removes a name that is still open once its last handle closes, as
  // all do when the program ends; a file so doomed can no longer be named.
  std::string err;
  EXPECT_FALSE(file.Commit("0.BIN", PendingFile::Replace::kNever, &err));
#endif
  EXPECT_TRUE(Listing().empty());
}

// Each file left in the folder has one reason to stay: its name does not fit, its writer is still
// alive, or it is too young. Only the old temporary without a writer meets every condition for
// removal.
TEST_P(PendingFileTest, OnlyTemporariesWhoseWriterIsGoneAreStale) {
  WriteFile(Path(".zezoreduz-0123456789ab.tmp"), {1});  // a killed writer's, unlocked
  WriteFile(Path(".zezoreduz-notes.txt"), {2});         // not a temporary name
  PendingFile in_progress;
  Start(&in_progress, {3});
  // Must come before the last file is written, or that one would look old as well. The file in
  // progress is aged on purpose, so that only its living writer protects it.
  AgeTemporaries();
  WriteFile(Path(".zezoreduz-ba9876543210.tmp"), {4});  // too young to tell

  EXPECT_TRUE(RemoveStaleTemporaries(folder_).empty());

  std::vector<std::string> left = Listing();
  EXPECT_EQ(std::count(left.begin(), left.end(), ".zezoreduz-0123456789ab.tmp"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), ".zezoreduz-ba9876543210.tmp"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), ".zezoreduz-notes.txt"), 1);
  // The notes and the young temporary make 2; a named file in progress makes 3.
  EXPECT_EQ(left.size(), Unnamed() ? 2u : 3u) << "the file in progress keeps its temporary name";
  std::string err;
  // The sweep must not have disturbed the writer, which can still give its file a name.
  EXPECT_TRUE(in_progress.Commit("1.BIN", PendingFile::Replace::kNever, &err)) << err;
}

// The last argument turns the parameter into a readable ending for each test's name, "Named" or
// "Unnamed".
INSTANTIATE_TEST_SUITE_P(Naming, PendingFileTest,
                         ::testing::Values(PendingFile::Naming::kUnnamedWherePossible,
                                           PendingFile::Naming::kNamed),
                         [](const auto& param_info) {
                           return param_info.param == PendingFile::Naming::kNamed ? "Named" : "Unnamed";
                         });

class FirstNonZeroTest : public testing::TempFolderTest {};

// A filler is told from a user's file by this scan: a byte missed would
// make a file of data be taken for a filler and replaced.
TEST_F(FirstNonZeroTest, FindsTheFirstByteThatIsNotZeroPastHoles) {
  struct Case {
    const char* what;
    std::int64_t size;
    std::vector<std::int64_t> set;  // offsets of bytes that are not zero
    std::int64_t expected;
  };
  constexpr std::int64_t kFillerSize = 300'000'000;
  std::vector<std::int64_t> scattered;  // more data runs than one query returns
  // Goes down from 299,999,999 in steps of 2,000,000 and stops after 1,999,999, which makes 150
  // offsets. They are in falling order, so scattered.back() is the lowest and the expected answer.
  for (std::int64_t at = kFillerSize - 1; at > 1'000'000; at -= 2'000'000) scattered.push_back(at);
  // The offsets in `set` need not be sorted: "two runs of data" lists the higher one first, yet
  // the lower must be found. In the 70,000 byte case, 65,536 is the first offset that a buffer of
  // 1 << 16 bytes filled from 0 does not hold.
  const Case cases[] = {
      {"empty", 0, {}, -1},
      {"a hole throughout", kFillerSize, {}, -1},
      {"the first byte", kFillerSize, {0}, 0},
      {"the last byte, after a hole", kFillerSize, {kFillerSize - 1}, kFillerSize - 1},
      {"two runs of data", kFillerSize, {200'000'000, 123'456'789}, 123'456'789},
      {"just past one read's buffer", 70'000, {65'536}, 65'536},
      {"many runs", kFillerSize, scattered, scattered.back()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("filler.BIN");
    testing::MakeSparseFile(path, c.size);
    {
      // Opening for both reading and writing keeps the contents, while writing alone would cut the
      // file to nothing and lose its holes. The scope closes the stream, so the bytes are in the
      // file before it is opened again.
      std::fstream file(testing::FsPath(path), std::ios::binary | std::ios::in | std::ios::out);
      for (std::int64_t at : c.set) file.seekp(at).put('\x01');
      ASSERT_TRUE(file.good());
    }
    OpenedFile opened;
    ASSERT_EQ(OpenRegularFile(path, &opened), 0);
    ASSERT_EQ(opened.size, c.size);
    int error = 0;
    EXPECT_EQ(FirstNonZero(opened.fd.get(), opened.size, &error), c.expected);
    // Finding only zeros is an answer, not a failure, so -1 must leave the error alone.
    EXPECT_EQ(error, 0);
  }
}

class FolderLockTest : public testing::TempFolderTest {};

TEST_F(FolderLockTest, OneHolderAtATime) {
  // Held by pointer so that the test can choose the moment at which the holder is destroyed.
  auto first = std::make_unique<FolderLock>();
  ASSERT_EQ(first->Acquire(folder_, 0), 0);
  auto second = std::make_unique<FolderLock>();
  // The first holder is in this same process, so the lock must keep out another FolderLock object
  // and not just another process.
  EXPECT_EQ(second->Acquire(folder_, 60), EWOULDBLOCK);
  first.reset();
  // The object that was refused can try again, and destroying the first holder was enough to free
  // the lock.
  EXPECT_EQ(second->Acquire(folder_, 0), 0);
#ifdef _WIN32
  // Here the lock is a file that no one else may open, gone with its holder.
  EXPECT_EQ(Listing(), std::vector<std::string>{".zezoreduz-lock"});
  second.reset();
#endif
  // Outside Windows `second` still holds the lock at this point, so no file shows even while it is
  // held.
  EXPECT_TRUE(Listing().empty()) << "the lock leaves no file";
  FolderLock missing;
  // The folder to be locked must exist; Acquire does not make it.
  EXPECT_EQ(missing.Acquire(Path("missing"), 0), ENOENT);
}

// The helpers that razi's prepare, new and preview are built on.
class RaziFileHelpersTest : public testing::TempFolderTest {};

TEST_F(RaziFileHelpersTest, MovingNeverReplacesButRenamingDoes) {
  WriteFile(Path("a"), {1});
  WriteFile(Path("b"), {2});
  testing::MakeFolder(Path("folder/inner"));
  WriteFile(Path("folder/inner/c"), {3});
  testing::MakeFolder(Path("taken"));

  EXPECT_EQ(MoveNoReplace(Path("a"), Path("b")), EEXIST);
  // A plain rename may replace an empty folder, so this fails if MoveNoReplace hands over to
  // Rename without looking at the name first.
  EXPECT_EQ(MoveNoReplace(Path("folder"), Path("taken")), EEXIST) << "not even an empty folder";
  // Both files must be whole after the refusal, the one to be moved as well as the one in its way.
  EXPECT_EQ(ReadFile(Path("a")), Bytes{1});
  EXPECT_EQ(ReadFile(Path("b")), Bytes{2});
  EXPECT_EQ(MoveNoReplace(Path("folder"), Path("moved")), 0);
  EXPECT_EQ(ReadFile(Path("moved/inner/c")), Bytes{3}) << "a folder moves with what it holds";
  EXPECT_EQ(MoveNoReplace(Path("missing"), Path("free")), ENOENT);

  // The same pair that MoveNoReplace refused above; here "b" takes the contents of "a".
  EXPECT_EQ(Rename(Path("a"), Path("b")), 0);
  EXPECT_EQ(ReadFile(Path("b")), Bytes{1});
  std::vector<std::string> names = FolderEntries(folder_);
  // Folders are listed in no particular order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "moved", "taken"}));
}

// A visit sees every name once, may remove each as it sees it, and stops
// when told; a folder that cannot be listed says why.
TEST_F(RaziFileHelpersTest, VisitingAFolderSeesEachNameOnceAndMayRemoveIt) {
  std::vector<std::string> made;
  for (int k = 0; k < 3000; ++k) {
    made.push_back("file " + std::to_string(k) + " with a name longer than a short string's");
    WriteFile(Path(made.back()), {});
  }
  std::vector<std::string> seen;
  // Each file is removed during its own visit, while the listing is still under way.
  EXPECT_EQ(VisitFolder(folder_, [&](const std::string& name) {
              seen.push_back(name);
              EXPECT_EQ(RemoveFile(Path(name)), 0) << name;
              return true;
            }),
            0);
  // Comparing whole sorted lists finds a name that was skipped as well as one that was seen twice.
  std::sort(made.begin(), made.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, made);
  EXPECT_TRUE(FolderEntries(folder_).empty());

  for (const char* name : {"a", "b", "c"}) WriteFile(Path(name), {});
  int visits = 0;
  // The first visit returns true (1 < 2) and the second false, so the third name is never seen.
  // Stopping early still counts as success.
  EXPECT_EQ(VisitFolder(folder_, [&](const std::string&) { return ++visits < 2; }), 0);
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(VisitFolder(Path("missing"), [](const std::string&) { return true; }), ENOENT);
}

TEST_F(RaziFileHelpersTest, AnExchangeSwapsBothOrSaysTheSystemCannot) {
  testing::MakeFolder(Path("one"));
  testing::MakeFolder(Path("two"));
  WriteFile(Path("one/1"), {1});
  WriteFile(Path("two/2"), {2});
  const int error = ExchangeEntries(Path("one"), Path("two"));
  // The values by which a system or file system says that it cannot exchange. The test is then
  // skipped, but only after checking that "one" still holds its own file.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP) {
    EXPECT_EQ(ReadFile(Path("one/1")), Bytes{1}) << "a refused exchange changes nothing";
    GTEST_SKIP() << "this file system cannot exchange: " << ErrorText(error);
  }
  ASSERT_EQ(error, 0) << ErrorText(error);
  // Each folder keeps its contents and only the names change places, so file "2" is now found
  // under "one".
  EXPECT_EQ(ReadFile(Path("one/2")), Bytes{2});
  EXPECT_EQ(ReadFile(Path("two/1")), Bytes{1});
  // An exchange needs both entries to exist; it does not turn into a plain rename.
  EXPECT_EQ(ExchangeEntries(Path("one"), Path("missing")), ENOENT);
}

TEST_F(RaziFileHelpersTest, UniqueFoldersGetFreshNamesOfTheirPrefix) {
  std::vector<std::string> made;
  for (int i = 0; i < 20; ++i) {
    std::string path;
    ASSERT_EQ(MakeUniqueFolder(folder_, ".razi-prepare-", &path), 0);
    const std::string name = NamePart(path);
    EXPECT_EQ(FolderPart(path), folder_);
    EXPECT_TRUE(name.starts_with(".razi-prepare-")) << name;
    // The six characters come on top of the prefix, and the check after this one looks at exactly
    // those.
    EXPECT_EQ(name.size(), std::string(".razi-prepare-").size() + 6) << name;
    EXPECT_TRUE(std::all_of(name.end() - 6, name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    })) << name;
    EXPECT_EQ(Entry(path).kind, EntryKind::kFolder);
    made.push_back(path);
  }
  // std::unique finds only neighbours that are equal, so the list must be sorted first. It returns
  // the end when there are none.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end()) << "a name was given twice";
  std::string path;
  EXPECT_EQ(MakeUniqueFolder(Path("missing"), "x-", &path), ENOENT);
}

TEST_F(RaziFileHelpersTest, ARealPathHasNoLinksAndNoDots) {
  testing::MakeFolder(Path("real/sub"));
  std::error_code error;
  std::filesystem::create_directory_symlink(testing::FsPath(Path("real")), testing::FsPath(Path("link")), error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  std::string real_folder, real;
  // The temporary folder may itself lie behind a link, so the expected path is built from a
  // resolved one and not from Path("real").
  ASSERT_EQ(RealPath(Path("real"), &real_folder), 0);
  // One path combines a link, ".." and "."; all three must be gone from the result.
  ASSERT_EQ(RealPath(Path("link/sub/../sub/."), &real), 0);
  EXPECT_EQ(real, JoinPath(real_folder, "sub"));
  // The link resolves, but the last part does not exist, and that alone makes the call fail.
  EXPECT_EQ(RealPath(Path("link/missing"), &real), ENOENT);
}

TEST_F(RaziFileHelpersTest, ANewFileIsNeverOneThatExists) {
  UniqueFd fd;
  ASSERT_EQ(CreateNewFile(Path("new"), &fd), 0);
  ASSERT_EQ(WriteAll(fd.get(), Bytes{1, 2, 3}), 0);
  // Taken through the descriptor before it is closed, to be compared with what the name leads to
  // afterwards. Device and inode together identify a file.
  const EntryInfo open = OpenFileEntry(fd.get());
  ASSERT_EQ(fd.Close(), 0);
  const EntryInfo named = Entry(Path("new"));
  EXPECT_EQ(open.kind, EntryKind::kFile);
  EXPECT_EQ(open.device, named.device);
  EXPECT_EQ(open.inode, named.inode) << "the open file is the named one";
  EXPECT_EQ(named.size, 3);

  EXPECT_EQ(CreateNewFile(Path("new"), &fd), EEXIST);
  // Close has emptied `fd`, and the refused creation must not put a descriptor into it.
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(ReadFile(Path("new")), (Bytes{1, 2, 3})) << "the existing file is untouched";
  EXPECT_EQ(CreateNewFile(Path("missing/new"), &fd), ENOENT);
  int error = 0;
  // No open file has the descriptor -1, so this checks both the kNone result and the reported
  // error.
  EXPECT_EQ(OpenFileEntry(-1, &error).kind, EntryKind::kNone);
  EXPECT_EQ(error, EBADF);
}

TEST_F(RaziFileHelpersTest, AnEntryTellsWhenItsDataLastChanged) {
  WriteFile(Path("old"), {1});
  // Fifty hours back is far from the moment of writing, so a time of creation or of the last
  // status change could not pass for it.
  const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(50);
  std::filesystem::last_write_time(testing::FsPath(Path("old")), when);
  // The file clock may count from a date of its own, so the time is converted to the system clock,
  // which counts from 1970. Fractions are cut off because `modified` holds whole seconds.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(when).time_since_epoch());
  EXPECT_EQ(Entry(Path("old")).modified, seconds.count());
}

TEST_F(RaziFileHelpersTest, FlushingAFolderNeedsOneThatExists) {
  WriteFile(Path("a"), {1});
  EXPECT_EQ(FlushFolderToDisk(folder_), 0);
  // On POSIX the error comes from opening the folder, before any flush is tried.
  EXPECT_EQ(FlushFolderToDisk(Path("missing")), ENOENT);
}

TEST_F(RaziFileHelpersTest, OnlyARegularFileThatMayRunIsExecutable) {
  WriteFile(Path("program"), {'#', '!'});
  testing::MakeFolder(Path("folder"));
  // Replaces the permissions with read, write and execute for the owner alone.
  std::filesystem::permissions(testing::FsPath(Path("program")), std::filesystem::perms::owner_all);
  EXPECT_TRUE(IsExecutableFile(Path("program")));
  // A folder usually carries execute bits as well, so the bits alone must not decide.
  EXPECT_FALSE(IsExecutableFile(Path("folder")));
  EXPECT_FALSE(IsExecutableFile(Path("missing")));
#ifndef _WIN32
  // Takes away only the right to execute; the file and its contents stay as they were when it
  // passed.
  std::filesystem::permissions(
      testing::FsPath(Path("program")), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(IsExecutableFile(Path("program"))) << "a file without the right to run";
#endif
}

TEST_F(FolderLockTest, ReleasingLetsTheNextHolderIn) {
  FolderLock first, second;
  ASSERT_EQ(first.Acquire(folder_, 0), 0);
  EXPECT_EQ(second.Acquire(folder_, 0), EWOULDBLOCK);
  first.Release();
  first.Release();  // twice does no harm
  EXPECT_EQ(second.Acquire(folder_, 0), 0);
  // A released FolderLock can be used again, and it is refused now only because `second` has the
  // lock.
  EXPECT_EQ(first.Acquire(folder_, 0), EWOULDBLOCK);
}
#ifdef _WIN32
TEST_F(FolderLockTest, ALockFileThatACrashLeftIsTakenOver) {
  // The file exists but nobody has it open, so its mere presence must not count as a held lock.
  WriteFile(Path(".zezoreduz-lock"), {});  // as a power cut leaves it
  {
    FolderLock lock;
    ASSERT_EQ(lock.Acquire(folder_, 0), 0);
    FolderLock second;
    // Having taken over the leftover file, the new holder must keep others out as usual.
    EXPECT_EQ(second.Acquire(folder_, 0), EWOULDBLOCK);
  }
  EXPECT_TRUE(Listing().empty()) << "gone with its new holder";
}
#endif

}  // namespace
}  // namespace zezoreduz
