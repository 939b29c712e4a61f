// The floor for a conversion: the same opens, reads and writes that
// `razi convert FOLDER` performs on a workspace with lower-case names, in the
// same block sizes, with no encoding. What the converter takes beyond this is
// the cost of its own work.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts the numbered images in FOLDER/Files, picks the next free track number, then runs one loop
// that reads sound and images in step and writes fixed-size blocks to a temporary file. The file
// is synced and only then renamed to its track name. Buffer contents are never looked at: the
// counters alone decide when a read or write happens, and the output blocks stay zero.
constexpr std::size_t kFrameSize = 11760;
constexpr std::size_t kAudioPerFrame = 2940;
constexpr std::size_t kFramesPerWrite = 16;
constexpr std::size_t kImageBytes = 19253;
constexpr std::size_t kClosingRun = 81620;

// O_NONBLOCK keeps the open from waiting on a FIFO; anything but a regular file yields false.
bool Probe(const std::string& path, std::int64_t* size = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (size != nullptr) *size = info.st_size;
  ::close(fd);
  return regular;
}

// Repeats short reads until `size` bytes are in; end of file before that counts as failure.
bool ReadAll(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, buffer + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// perror reads errno, so call this before anything else can change it.
int Fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: copy_floor FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string files = folder + "/Files";

  int images = 0;
  while (images < 100000 && Probe(files + "/" + std::to_string(images) + ".bmp")) ++images;
  // The last ten images are counted but not converted: 110 images give 100 frames.
  const int frames = images - 10;
  std::int64_t audio_size = 0;
  if (!Probe(files + "/audio.wav", &audio_size)) return Fail("audio.wav");
  int track = 0;
  // The count of tracks present serves as the next number. With 0 and 2 present it gives 2, which
  // the lstat below then refuses.
  for (int n = 0; n < 99; ++n) {
    if (Probe(folder + "/" + std::to_string(n) + ".BIN")) ++track;
  }
  const std::string track_path = folder + "/" + std::to_string(track) + ".BIN";
  struct stat info;
  if (::lstat(track_path.c_str(), &info) == 0) return Fail("track exists");

  int audio = ::open((files + "/audio.wav").c_str(), O_RDONLY | O_CLOEXEC);
  const std::string temporary = folder + "/.copy-floor.tmp";
  // O_EXCL refuses a temporary file that already exists, such as one left by a failed run.
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (audio < 0 || out < 0) return Fail("open");

  std::vector<std::uint8_t> audio_block(kFramesPerWrite * kAudioPerFrame);
  std::vector<std::uint8_t> block(kFramesPerWrite * kFrameSize);
  std::vector<std::uint8_t> image(kImageBytes);
  std::size_t audio_left = 43 + kAudioPerFrame * static_cast<std::size_t>(frames > 0 ? frames : 0);
  std::size_t audio_held = 0;
  std::size_t used = 0;
  for (int k = 0; k < frames; ++k) {
    // The first frame takes 43 bytes more. A full block of 47040 leaves 44057 after it, enough for
    // 14 more frames, so the next read comes at k = 15.
    if (audio_held < kAudioPerFrame + (k == 0 ? 43 : 0)) {
      std::size_t want = std::min(audio_left, audio_block.size() - audio_held);
      if (!ReadAll(audio, audio_block.data() + audio_held, want)) return Fail("read audio");
      audio_left -= want;
      audio_held += want;
    }
    audio_held -= kAudioPerFrame + (k == 0 ? 43 : 0);
    if (used + kFrameSize > block.size()) {
      if (!WriteAll(out, block.data(), used)) return Fail("write");
      used = 0;
    }
    int fd = ::open((files + "/" + std::to_string(k) + ".bmp").c_str(),
                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !ReadAll(fd, image.data(), image.size())) {
      return Fail("read image");
    }
    ::close(fd);
    used += kFrameSize;
  }
  // Up to 9 pending frames fit in one write with the closing run (105840 + 81620 = 187460 of
  // 188160); 10 or more are written first.
  if (used + kClosingRun > block.size()) {
    if (!WriteAll(out, block.data(), used)) return Fail("write");
    used = 0;
  }
  used += kClosingRun;
  if (!WriteAll(out, block.data(), used)) return Fail("write");
  if (::fsync(out) != 0 || ::close(out) != 0) return Fail("sync");
  // RENAME_NOREPLACE fails if the track has appeared since the lstat, so no track is overwritten.
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, track_path.c_str(), RENAME_NOREPLACE) != 0) {
    return Fail("rename");
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
  ::close(audio);

  for (int n = 0; n < 99 && Probe(folder + "/" + std::to_string(n) + ".bin"); ++n) {
  }
  std::printf("copied %d frames into %s\n", frames, track_path.c_str());
  return 0;
}
