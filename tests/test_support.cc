#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
// windows.h makes MessageBox a macro, which would rename FakeWindow's.
#undef MessageBox
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <libcue.h>
#endif

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "disc/cue_sheet.h"
#include "samples/sample.h"
#include "system/files.h"

namespace zezoreduz::testing {

namespace fs = std::filesystem;

namespace {

// Uses forward slashes on every platform, so expected names in tests need only one spelling.
// NativeUtf8 keeps the platform's separators.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string NativeUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
std::wstring Wide(const std::string& path) { return FsPath(path).wstring(); }
#endif

}  // namespace

std::string NativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', kPathSeparator[0]);
  return native;
}

// The char8_t string marks the bytes as UTF-8. A plain char string would be read in the active
// code page on Windows.
fs::path FsPath(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

void TempFolderTest::SetUp() {
#ifdef _WIN32
  const std::string prefix = "zezoreduz-test-\xC3\xBC\xC3\x9F-";  // "ü", "ß"
#else
  const std::string prefix = "zezoreduz-test-";
#endif
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The clock is mixed in so that seeds still differ where random_device repeats its values.
  std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::string temp = NativeUtf8(fs::temp_directory_path());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // sizeof counts the closing null, so one is taken off to leave the 36 usable characters.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::string candidate = JoinPath(temp, name);
    std::error_code error;
    // Creating the folder is also the test for a free name, so two test processes cannot both
    // claim it. An existing folder gives false without an error, and the loop tries another name;
    // a real error stops at the assertion.
    if (fs::create_directory(FsPath(candidate), error)) {
      folder_ = candidate;
      return;
    }
    ASSERT_FALSE(error) << "cannot make " << candidate << ": " << error.message();
  }
  FAIL() << "no free name for a test folder in " << temp;
}

void TempFolderTest::TearDown() {
  std::error_code ignored;
  // A test may have taken away write permission on the folder, and without it the entries inside
  // could not be removed.
  fs::permissions(FsPath(folder_), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(FsPath(folder_), ignored);
}

std::string TempFolderTest::Path(const std::string& name) const {
  return JoinPath(folder_, NativePath(name));
}

// Folders end in "/", so a folder `a` holding `b` lists as "a/", "a/b". The sort is needed because
// directory iteration has no set order.
std::vector<std::string> TempFolderTest::Listing() const {
  std::vector<std::string> names;
  const fs::path folder = FsPath(folder_);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = Utf8(fs::relative(entry.path(), folder));
    if (entry.is_directory()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT returns from this function only; the calling test goes on.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::map<std::string, Bytes> FolderContents(const std::string& folder) {
  std::map<std::string, Bytes> contents;
  std::error_code error;
  const fs::path root = FsPath(folder);
  // With the error code passed in, a folder that cannot be opened gives an empty map instead of an
  // exception.
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    std::string name = Utf8(fs::relative(entry.path(), root));
    // Links must be tested first, because is_directory follows them and would record a link to a
    // folder as a folder.
    if (entry.is_symlink()) {
      std::string target = "-> " + Utf8(fs::read_symlink(entry.path()));
      contents[name] = Bytes(target.begin(), target.end());
    } else if (entry.is_directory()) {
      contents[name] = Bytes{'/'};
    } else {
      contents[name] = ReadFile(NativeUtf8(entry.path()));
    }
  }
  return contents;
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeFolder(const std::string& path) { fs::create_directories(FsPath(path)); }

// Removes a file or an empty folder and returns false if nothing was there. A folder with contents
// makes it throw; RemoveTree handles those.
bool RemovePath(const std::string& path) { return fs::remove(FsPath(path)); }

void RemoveTree(const std::string& path) { fs::remove_all(FsPath(path)); }

bool PathExists(const std::string& path) { return fs::exists(FsPath(path)); }

std::int64_t FileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(FsPath(path), error);
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  return error ? -1 : static_cast<std::int64_t>(size);
}

void ResizeFile(const std::string& path, std::int64_t size) {
  std::error_code error;
  fs::resize_file(FsPath(path), static_cast<std::uintmax_t>(size), error);
  ASSERT_FALSE(error) << "cannot resize " << path << ": " << error.message();
}

// Builds an 80 x 80 bitmap in which `sample` sets only the middle byte of each three-byte pixel;
// other pixel bytes keep `filler`. A `size` below 19254 cuts the image short, and a larger one
// adds filler at the end.
Bytes MakeImage(const std::function<std::uint8_t(int p)>& sample, std::size_t size,
                std::uint8_t filler) {
  Bytes image(size, filler);
  // The classic header: 80 x 80, 24 bits, bottom row first, pixels at 54.
  const std::uint32_t fields[] = {19254, 0, 54, 40, 80, 80};
  Bytes header = {'B', 'M'};
  for (std::uint32_t field : fields) {
    // Low byte first: 19254 is 0x4B36 and is stored as 36 4B 00 00.
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
  }
  header.insert(header.end(), {1, 0, 24, 0});  // planes, bits per pixel
  header.resize(54, 0);                         // no compression, no palette
  // The smaller length keeps an image of under 54 bytes from being written past its end.
  std::copy_n(header.begin(), std::min(header.size(), size), image.begin());
  for (int p = 0; p < 6400; ++p) {
    // Pixel 0 has its middle byte at 55 and pixel 6399 at 19252, just inside a full image.
    std::size_t offset = 55 + 3 * static_cast<std::size_t>(p);
    if (offset < size) image[offset] = sample(p);
  }
  return image;
}

Bytes UniformImage(std::uint8_t value) {
  return MakeImage([value](int) { return value; });
}

Bytes MakeAudio(std::size_t size) {
  Bytes audio(size);
  // i * 7 alone repeats every 256 bytes; i / 256 shifts each block by one, so displaced blocks
  // show up. Byte 0 is 3, byte 1 is 10 and byte 256 is 4.
  for (std::size_t i = 0; i < size; ++i) audio[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + 3);
  return audio;
}

// The quantizer as a chain of tests, each on the value the one before left.
int ReferenceRoundHex(int v) {
  // Every result is at most 15, below all the later thresholds, so once a test has replaced the
  // value no later one changes it. For example 240 fails the first two tests, becomes 14 and stays
  // 14, while 17 falls through to the last and becomes 1.
  if (v <= 16) v = 0;
  if (v > 240) v = 15;
  if (v > 224) v = 14;
  if (v > 208) v = 13;
  if (v > 192) v = 12;
  if (v > 176) v = 11;
  if (v > 160) v = 10;
  if (v > 144) v = 9;
  if (v > 128) v = 8;
  if (v > 112) v = 7;
  if (v > 96) v = 6;
  if (v > 80) v = 5;
  if (v > 64) v = 4;
  if (v > 48) v = 3;
  if (v > 32) v = 2;
  if (v > 16) v = 1;
  return v;
}

// Each frame is 670 + 1600 + 670 groups of four bytes, the fourth being audio, so it uses 2940
// audio bytes. `images` must hold at least `frames` entries and `audio` at least 43 + 2940 *
// frames bytes; otherwise at() throws.
Bytes ReferenceTrack(const std::vector<Bytes>& images, const Bytes& audio, int frames) {
  Bytes track;
  std::size_t audio_at = 43;
  auto next_audio = [&] { return audio.at(audio_at++); };
  std::uint8_t frame_buffer[3200] = {};
  for (int k = 0; k < frames; ++k) {
    for (int g = 0; g < 670; ++g) track.insert(track.end(), {225, 225, 225, next_audio()});

    // Read the image: skip 53 bytes, then 3,200 times skip 2, read h, skip 2,
    // read l; every 40 packed bytes go to positions c ... c + 39 (from 1).
    const Bytes& image = images.at(static_cast<std::size_t>(k));
    // The first skip leads to 55 and the next to 58, the same middle bytes that MakeImage sets.
    std::size_t at = 53;
    std::vector<std::uint8_t> row_buffer;
    for (int c = 3200; c >= 1; --c) {
      at += 2;
      int h = image.at(at++);
      at += 2;
      int l = image.at(at++);
      // Two pixels share a byte, the first in the high half: 240 and 17 round to 14 and 1 and give
      // 225.
      row_buffer.push_back(static_cast<std::uint8_t>(16 * ReferenceRoundHex(h) + ReferenceRoundHex(l)));
      if (row_buffer.size() == 40) {
        // The first row is complete at c = 3161 and fills positions 3160 to 3199; the last is
        // complete at c = 1 and fills 0 to 39. This turns the bottom-up image over and overwrites
        // the whole buffer for each frame.
        std::copy(row_buffer.begin(), row_buffer.end(), frame_buffer + (c - 1));
        row_buffer.clear();
      }
    }

    for (int j = 0; j < 1600; ++j) {
      track.insert(track.end(), {frame_buffer[2 * j], frame_buffer[2 * j + 1], 90, next_audio()});
    }
    for (int g = 0; g < 670; ++g) track.insert(track.end(), {210, 210, 210, next_audio()});
  }
  track.insert(track.end(), 81620, 0);
  return track;
}

Bytes TrackOf(int frames, std::uint8_t first_audio) {
  Bytes track = BlankTrack(frames);
  // Byte 3 is the audio byte of the first group, which a track without frames does not have.
  if (frames > 0) track[3] = first_audio;
  return track;
}

#ifdef _WIN32
void MakeSparseFile(const std::string& path, std::int64_t size) {
  // Windows makes a file sparse only when asked; otherwise extending it
  // would take its length in disk space.
  HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": error " << ::GetLastError();
  DWORD returned = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool resized = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  // Read before CloseHandle, which may replace the last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  ASSERT_TRUE(resized) << path << ": error " << error;
}
#else
void MakeSparseFile(const std::string& path, std::int64_t size) {
  // The file must exist before it can be resized. The added length reads as zeros.
  WriteFile(path, {});
  ResizeFile(path, size);
}
#endif

void MakeSparseTrack(const std::string& path, std::int64_t frames) {
  // One frame gives 11760 + 81620 = 93380 bytes. Only the first group is then written, and the
  // rest stays zero.
  MakeSparseFile(path, 11760 * frames + 81620);
  if (frames == 0) return;
  // Opening for both reading and writing keeps the contents; writing alone would cut the file to
  // nothing.
  std::fstream file(FsPath(path), std::ios::binary | std::ios::in | std::ios::out);
  const std::uint8_t first_group[] = {225, 225, 225, 0};
  file.write(reinterpret_cast<const char*>(first_group), sizeof first_group);
  // Closing flushes the stream, so the check after it also catches a write that fails only then.
  file.close();
  ASSERT_FALSE(file.fail()) << path;
}

// GoogleTest finds this function by its name and uses it to show tracks in failure messages.
void PrintTo(const SheetTrack& track, std::ostream* out) {
  *out << track.file << " (pregap " << track.pregap_frames << " frames)";
}

#ifdef _WIN32
std::vector<SheetTrack> ParseSheet(const std::string& sheet) {
  // libcue is not built for Windows, so here the program's own reader checks
  // the sheets; the Linux build checks them against libcue.
  std::vector<SheetTrack> tracks;
  std::vector<CueSheetEntry> entries;
  std::string err;
  // A sheet that cannot be parsed gives no tracks, as in the libcue version.
  if (!ParseCueSheet(sheet, &entries, &err)) return tracks;
  for (const CueSheetEntry& entry : entries) {
    tracks.push_back({entry.file, entry.pregap ? long{kPregapSectors} : 0L});
  }
  return tracks;
}
#else
std::vector<SheetTrack> ParseSheet(const std::string& sheet) {
  std::vector<SheetTrack> tracks;
  Cd* cd = cue_parse_string(sheet.c_str());
  if (cd == nullptr) return tracks;
  // libcue numbers tracks from 1, so the count itself is included.
  for (int i = 1; i <= cd_get_ntrack(cd); ++i) {
    Track* track = cd_get_track(cd, i);
    // libcue reports a track without a pregap as -1.
    tracks.push_back({track_get_filename(track), std::max(0L, track_get_zero_pre(track))});
  }
  cd_delete(cd);
  return tracks;
}
#endif

std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
  std::ostringstream out;
  // Passing both ends stops the comparison at the shorter sequence. If one is a prefix of the
  // other, the offset is the shorter length and no byte values are printed.
  auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) return "";
  // Offset 11764, for instance, is frame 1, group 1.
  auto offset = a - actual.begin();
  out << "lengths " << actual.size() << " and " << expected.size() << "; first difference at byte "
      << offset << " (frame " << offset / 11760 << ", group " << (offset % 11760) / 4 << ")";
  if (a != actual.end() && e != expected.end()) {
    out << ": " << int{*a} << " instead of " << int{*e};
  }
  return out.str();
}

#ifdef _WIN32
void AgeFile(const std::string& path, int seconds) {
  // Only the right to change attributes: it is granted even while a writer
  // holds the file without sharing writes.
  HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": error " << ::GetLastError();
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // The time comes as two 32-bit halves; joining them lets the subtraction borrow from the upper
  // one.
  ULARGE_INTEGER when;
  when.LowPart = now.dwLowDateTime;
  when.HighPart = now.dwHighDateTime;
  when.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000;  // in 100 ns
  FILETIME then{when.LowPart, when.HighPart};
  // The null leaves the creation time alone; the access and write times are both set.
  const bool set = ::SetFileTime(file, nullptr, &then, &then);
  ::CloseHandle(file);
  ASSERT_TRUE(set) << path;
}

// A share mode of 0 makes other attempts to open the file for reading or writing fail until this
// object is destroyed.
HeldWithoutSharing::HeldWithoutSharing(const std::string& path)
    : handle_(::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
  EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path << ": error " << ::GetLastError();
}

HeldWithoutSharing::~HeldWithoutSharing() {
  if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
}
#else
void AgeFile(const std::string& path, int seconds) {
  const timespec then = {::time(nullptr) - seconds, 0};
  const timespec times[2] = {then, then};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Applies to the whole process until destruction, so nested limits must end in reverse order.
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit;
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  old_soft_limit_ = limit.rlim_cur;
  // By default SIGXFSZ kills the process. Ignored, it lets a write beyond the limit fail with
  // EFBIG, so it must be in place before the limit drops.
  old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, because an unprivileged process could not raise a lowered hard
  // limit again.
  limit.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // The hard limit is read afresh and written back unchanged.
  limit.rlim_cur = old_soft_limit_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, old_handler_);
}
#endif

void ExpectStoppedWith(const FakeWindow& window, Outcome outcome, const std::string& title,
                       const std::string& prompt) {
  EXPECT_EQ(outcome, Outcome::kStopped);
  // This must be an ASSERT, since the lines below index the first message.
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].title, title);
  EXPECT_EQ(window.messages[0].prompt, prompt);
  EXPECT_FALSE(window.ended);
}

std::string FakeWindow::GetCaption(Button button) {
  Record();
  return button == Button::kConvert ? convert : finalize;
}

void FakeWindow::SetCaption(Button button, const std::string& text) {
  Record();
  if (button == Button::kConvert) {
    convert = text;
    convert_captions.push_back(text);
    // The caption and its history are updated first, so the callback already sees the new text.
    if (on_convert_caption) on_convert_caption(text);
  } else {
    finalize = text;
  }
}

int FakeWindow::CheckBoxState() {
  Record();
  ++check_box_reads;
  return check_box;
}

void FakeWindow::MessageBox(const std::string& prompt, const std::string& title) {
  Record();
  messages.push_back({prompt, title});
}

void FakeWindow::EndProgram() {
  // Recorded before `ended` is set, so the first call does not count as one made after the end,
  // but a second call does.
  Record();
  ended = true;
}

void FakeWindow::Record() {
  // Late calls are only counted, leaving it to the test to check the number.
  if (ended) ++calls_after_end;
}

}  // namespace zezoreduz::testing
