/*
 * Checks path handling, reads, pending files, the scan for non-zero bytes and the folder lock, on
 * real descriptors and on files in a temporary folder. The PendingFileTest cases run once for each
 * way of naming the file, and Unnamed() chooses between the expectations where the two differ. The
 * fixtures supply the folder, and many tests end by listing it, since what is left behind matters
 * as much as the result. Where the systems differ, each has its own branch with its own expected
 * values.
 */
#include "workspace/files.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::WriteFile;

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
  // A separator is added only where the folder does not end in one: "/" gives "/0.BIN", not
  // "//0.BIN".
  const Case joins[] = {
      {"/disc", "0.BIN", "/disc/0.BIN"},
      {"/", "0.BIN", "/0.BIN"},
      {"/disc/", "0.BIN", "/disc/0.BIN"},
  };
#endif
  // Only the name is split off again, for the folder need not come back as it was given: "/disc/"
  // joins to "/disc/0.BIN", whose folder part is "/disc".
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
  // The root keeps its separator, since an empty folder would mean something else, and a bare name
  // yields ".", which can be used as a folder.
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
    // Closed at the end of this block. Were it still open, the read below would wait for more
    // after the third byte instead of meeting the end.
    UniqueFd write_end(pipe_ends[1]);
    ASSERT_EQ(WriteAll(write_end.get(), Bytes{1, 2, 3}), 0);
  }
  std::uint8_t buffer[10];
  // Neither 0 nor 3, so the checks show that the call really set it.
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
  // A folder can be opened for reading, but read then fails with EISDIR, which makes a real read
  // error easy to get.
  UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(ReadFull(folder.get(), buffer, sizeof buffer, &got), EISDIR);
  // The 3 from the earlier read must not survive a failure.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadAt(folder.get(), 0, buffer, sizeof buffer, &got), EISDIR);
#endif
}

// Each TEST_P on this fixture runs once for each Naming value listed in INSTANTIATE_TEST_SUITE_P,
// and Start passes the value on to Create.
class PendingFileTest : public testing::TempFolderTest,
                        public ::testing::WithParamInterface<PendingFile::Naming> {
 protected:
  bool Unnamed() const {
#ifdef _WIN32
    return false;  // Windows has no unnamed files
#else
    // Takes "where possible" to be possible: off Windows, the temporary folder must be on a file
    // system with unnamed files, or the expectations of empty listings fail.
    return GetParam() == PendingFile::Naming::kUnnamedWherePossible;
#endif
  }

  // A file holding `bytes`, written and left pending.
  void Start(PendingFile* file, const Bytes& bytes) {
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    std::string err;
    ASSERT_TRUE(file->Create(folder_, &err, GetParam())) << err;
    ASSERT_TRUE(file->Write(bytes, &err)) << err;
  }

  // Makes the named temporaries in the folder look a minute old.
  void AgeTemporaries() {
    // Works from the folder's listing, so an unnamed pending file is not touched.
    for (const std::string& name : Listing()) testing::AgeFile(Path(name), 60);
  }
};

TEST_P(PendingFileTest, ShowsNothingUnderItsNameUntilCommitted) {
  PendingFile file;
  Start(&file, {1, 2, 3});
  // Taken before Commit, while the data is already written: this is what another program would
  // see.
  std::vector<std::string> pending = Listing();
  if (Unnamed()) {
    EXPECT_TRUE(pending.empty()) << "an unnamed file has no entry at all";
  } else {
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending[0].starts_with(".zezoreduz-") && pending[0].ends_with(".tmp")) << pending[0];
  }
  std::string err;
  ASSERT_TRUE(file.Commit("0.BIN", PendingFile::Replace::kNever, &err)) << err;
  EXPECT_EQ(Listing(), std::vector<std::string>{"0.BIN"});
  EXPECT_EQ(ReadFile(Path("0.BIN")), (Bytes{1, 2, 3}));
}

TEST_P(PendingFileTest, NeverReplacesWithoutBeingAllowed) {
  WriteFile(Path("0.BIN"), {9});
  PendingFile file;
  Start(&file, {1, 2, 3});
  std::string err;
  EXPECT_FALSE(file.Commit("0.BIN", PendingFile::Replace::kNever, &err));
  // The text is compared as it stands, so it has to be the same on every system.
  EXPECT_EQ(err, "File exists");
  EXPECT_EQ(ReadFile(Path("0.BIN")), Bytes{9});
  EXPECT_EQ(Listing(), std::vector<std::string>{"0.BIN"}) << "the pending file is gone";

  // Its content differs from both earlier ones, so the byte read back tells which file holds the
  // name: 9 for the old one, 4 for the replacement.
  PendingFile replacing;
  Start(&replacing, {4});
  ASSERT_TRUE(replacing.Commit("0.BIN", PendingFile::Replace::kAllowed, &err)) << err;
  EXPECT_EQ(ReadFile(Path("0.BIN")), Bytes{4});
  EXPECT_EQ(Listing(), std::vector<std::string>{"0.BIN"});
}

TEST_P(PendingFileTest, DiscardingOrDroppingItLeavesNothing) {
  {
    // Neither committed nor discarded, so the destructor at the end of the block has to do the
    // removing.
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
  // Called directly, with no signal raised. It takes no argument, so it has to know of `file`
  // without being told.
  RemovePendingFilesOnSignal();
#ifdef _WIN32
  // Windows removes a name that is still open once its last handle closes, as
  // all do when the program ends; a file so doomed can no longer be named.
  std::string err;
  EXPECT_FALSE(file.Commit("0.BIN", PendingFile::Replace::kNever, &err));
#endif
  EXPECT_TRUE(Listing().empty());
}

TEST_P(PendingFileTest, OnlyTemporariesWhoseWriterIsGoneAreStale) {
  WriteFile(Path(".zezoreduz-0123456789ab.tmp"), {1});  // a killed writer's, unlocked
  WriteFile(Path(".zezoreduz-notes.txt"), {2});         // not a temporary name
  PendingFile in_progress;
  Start(&in_progress, {3});
  // Ages the file in progress as well, so that it is spared for being in use and not for being
  // young. The temporary written after this line keeps its fresh time; the order matters.
  AgeTemporaries();
  WriteFile(Path(".zezoreduz-ba9876543210.tmp"), {4});  // too young to tell

  EXPECT_TRUE(RemoveStaleTemporaries(folder_).empty());

  std::vector<std::string> left = Listing();
  EXPECT_EQ(std::count(left.begin(), left.end(), ".zezoreduz-0123456789ab.tmp"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), ".zezoreduz-ba9876543210.tmp"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), ".zezoreduz-notes.txt"), 1);
  // The young temporary and the notes make two; a named file in progress is the third.
  EXPECT_EQ(left.size(), Unnamed() ? 2u : 3u) << "the file in progress keeps its temporary name";
  std::string err;
  // The cleanup must not have harmed the file in progress: it can still get its final name.
  EXPECT_TRUE(in_progress.Commit("1.BIN", PendingFile::Replace::kNever, &err)) << err;
}

INSTANTIATE_TEST_SUITE_P(Naming, PendingFileTest,
                         ::testing::Values(PendingFile::Naming::kUnnamedWherePossible,
                                           PendingFile::Naming::kNamed),
                         [](const auto& param_info) {
                           // Gives the runs readable names, ending in /Named or /Unnamed instead
                           // of an index.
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
  // Made as a sparse file, so this size costs little disk space and the scan has long holes to
  // pass.
  constexpr std::int64_t kFillerSize = 300'000'000;
  std::vector<std::int64_t> scattered;  // more data runs than one query returns
  // Runs downwards from 299,999,999 to 1,999,999, which makes 150 offsets with the smallest last;
  // that is why `scattered.back()` is the expected answer.
  for (std::int64_t at = kFillerSize - 1; at > 1'000'000; at -= 2'000'000) scattered.push_back(at);
  // An expected -1 means that no byte differs from zero. In "two runs of data" the larger offset
  // is written first, so the answer has to follow the place in the file and not the order of
  // writing. Offset 65,536 is the first one after a block of 64 KiB.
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
      // Opened for reading as well as writing, because writing alone would empty the file and lose
      // its size and holes. The block closes the stream, so the bytes are in the file before it is
      // opened again.
      std::fstream file(testing::FsPath(path), std::ios::binary | std::ios::in | std::ios::out);
      for (std::int64_t at : c.set) file.seekp(at).put('\x01');
      ASSERT_TRUE(file.good());
    }
    OpenedFile opened;
    ASSERT_EQ(OpenRegularFile(path, &opened), 0);
    // Makes sure that setting the bytes did not lengthen the file.
    ASSERT_EQ(opened.size, c.size);
    int error = 0;
    EXPECT_EQ(FirstNonZero(opened.fd.get(), opened.size, &error), c.expected);
    // Checked apart from the result, since -1 is also the proper answer for a file of zeros.
    EXPECT_EQ(error, 0);
  }
}

class FolderLockTest : public testing::TempFolderTest {};

TEST_F(FolderLockTest, OneHolderAtATime) {
  // Held by pointer, so that the lock can be given up in the middle of the test by destroying its
  // holder.
  auto first = std::make_unique<FolderLock>();
  ASSERT_EQ(first->Acquire(folder_, 0), 0);
  auto second = std::make_unique<FolderLock>();
  EXPECT_EQ(second->Acquire(folder_, 60), EWOULDBLOCK);
  first.reset();
  // The object that was refused before can try again once the lock is free.
  EXPECT_EQ(second->Acquire(folder_, 0), 0);
#ifdef _WIN32
  // Here the lock is a file that no one else may open, gone with its holder.
  EXPECT_EQ(Listing(), std::vector<std::string>{".zezoreduz-lock"});
  second.reset();
#endif
  // Off Windows `second` still holds the lock at this point, so even a held lock must not show as
  // a file in the folder.
  EXPECT_TRUE(Listing().empty()) << "the lock leaves no file";
  FolderLock missing;
  EXPECT_EQ(missing.Acquire(Path("missing"), 0), ENOENT);
}

#ifdef _WIN32
TEST_F(FolderLockTest, ALockFileThatACrashLeftIsTakenOver) {
  // The file exists but no one has it open, so its presence alone must not count as a held lock.
  WriteFile(Path(".zezoreduz-lock"), {});  // as a power cut leaves it
  {
    FolderLock lock;
    ASSERT_EQ(lock.Acquire(folder_, 0), 0);
    FolderLock second;
    // A lock taken over this way has to keep others out just as a fresh one does.
    EXPECT_EQ(second.Acquire(folder_, 0), EWOULDBLOCK);
  }
  EXPECT_TRUE(Listing().empty()) << "gone with its new holder";
}
#endif

}  // namespace
}  // namespace zezoreduz
