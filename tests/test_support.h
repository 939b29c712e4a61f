#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/window_services.h"

namespace zezoreduz::testing {

using Bytes = std::vector<std::uint8_t>;

/// `path` with each "/" turned into this system's separator, as the program
/// writes paths; unchanged where the separator is "/".
std::string NativePath(const std::string& path);

/// The path type's view of `path`, a UTF-8 text as the program's paths are.
/// Every file system call of the tests goes through it, for Windows reads a
/// plain narrow string in the local code page instead.
std::filesystem::path FsPath(const std::string& path);

/// A fresh, empty folder for each test, removed afterwards. On Windows its
/// name holds letters beyond ASCII, so that every test also checks that paths
/// reach the system's wide-character calls intact.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// `name` inside the folder; "/" in `name` separates folders on every system.
  std::string Path(const std::string& name) const;
  /// The folder's entries, sorted, with "/" between folders and after them;
  /// recursive. The same on every system.
  std::vector<std::string> Listing() const;

  std::string folder_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
/// Every entry under `folder`, recursively, by path relative to it: a file's
/// bytes, a symbolic link's target prefixed "-> ", "/" for a folder.
std::map<std::string, Bytes> FolderContents(const std::string& folder);
Bytes ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
/// Removes the file or empty folder `path`; true when there was one.
bool RemovePath(const std::string& path);
/// Removes `path` and everything in it.
void RemoveTree(const std::string& path);
bool PathExists(const std::string& path);
/// The size of the file at `path`, or -1 when there is none.
std::int64_t FileSize(const std::string& path);
/// Sets the file's length to `size`: cut, or extended with zeros.
void ResizeFile(const std::string& path, std::int64_t size);
/// Dates the file's last change `seconds` back from now.
void AgeFile(const std::string& path, int seconds);

/// A frame image of `size` bytes: the classic 54-byte header of an 80 x 80,
/// 24-bit, bottom-row-first BMP, then pixels whose sampled (green) bytes at
/// 55 + 3p are `sample(p)`, p counted in file order (bottom row first), and
/// whose other bytes are `filler`. The encoder must read nothing else.
Bytes MakeImage(const std::function<std::uint8_t(int p)>& sample, std::size_t size = 19254,
                std::uint8_t filler = 0xA7);
/// The same sampled value everywhere.
Bytes UniformImage(std::uint8_t value);

/// An audio file of `size` bytes whose every byte differs from its neighbours,
/// so that a byte out of place shows.
Bytes MakeAudio(std::size_t size);

/// The level of a sampled value as the converter has always quantized it: a
/// chain of tests, each on the value the one before it left.
int ReferenceRoundHex(int v);

/// The track that `frames` frames of `images` and `audio` make, built the slow
/// way, step by step as the format describes, independently of the encoder.
Bytes ReferenceTrack(const std::vector<Bytes>& images, const Bytes& audio, int frames);

/// A well-formed track of `frames` frames: every marker in place, pictures
/// and audio all zero. With `first_audio`, the first audio byte.
Bytes TrackOf(int frames, std::uint8_t first_audio = 0);

/// A track of `frames` frames that takes no room on disk: its length and its
/// first group are a track's, the rest reads as zero. For tests that need
/// tracks of hundreds of megabytes.
void MakeSparseTrack(const std::string& path, std::int64_t frames);

/// A file of `size` zero bytes that takes no room on disk.
void MakeSparseFile(const std::string& path, std::int64_t size);

/// A track as a real cue-sheet reader (libcue) sees it.
struct SheetTrack {
  std::string file;
  long pregap_frames;
  bool operator==(const SheetTrack&) const = default;
};
void PrintTo(const SheetTrack& track, std::ostream* out);

/// The tracks that libcue reads from a sheet; none when it cannot parse it.
/// On Windows, where libcue is not built, the program's own reader reads it.
std::vector<SheetTrack> ParseSheet(const std::string& sheet);

/// Where two byte strings first differ, for failure messages; "" when equal.
std::string FirstDifference(const Bytes& actual, const Bytes& expected);

#ifndef _WIN32
/// While it lives, a file this process writes may grow to `bytes` at most: a
/// write beyond fails with EFBIG (SIGXFSZ is ignored meanwhile). Windows has
/// no such limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t old_soft_limit_;
  void (*old_handler_)(int);
};
#else
/// While it lives, the file `path` is held open with no sharing, as another
/// program may hold it: no one else can open it.
class HeldWithoutSharing {
 public:
  explicit HeldWithoutSharing(const std::string& path);
  ~HeldWithoutSharing();
  HeldWithoutSharing(const HeldWithoutSharing&) = delete;
  HeldWithoutSharing& operator=(const HeldWithoutSharing&) = delete;

 private:
  void* handle_;
};
#endif

/// Window services that record every call.
class FakeWindow : public WindowServices {
 public:
  std::string GetCaption(Button button) override;
  void SetCaption(Button button, const std::string& text) override;
  int CheckBoxState() override;
  void MessageBox(const std::string& prompt, const std::string& title) override;
  void EndProgram() override;

  std::string convert = kConvertCaption;
  std::string finalize = kFinalizeCaption;
  int check_box = 1;
  /// Every caption set on Convert, in order.
  std::vector<std::string> convert_captions;
  std::vector<Message> messages;
  int check_box_reads = 0;
  bool ended = false;
  /// Calls of any service after EndProgram: there must be none.
  int calls_after_end = 0;
  /// Called on every Convert caption, to change files in the middle of a run.
  std::function<void(const std::string&)> on_convert_caption;

 private:
  void Record();
};

/// The operation stopped with exactly this one message and did not ask to end.
void ExpectStoppedWith(const FakeWindow& window, Outcome outcome, const std::string& title,
                       const std::string& prompt);

}  // namespace zezoreduz::testing
