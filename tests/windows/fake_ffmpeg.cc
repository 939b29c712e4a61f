// A stand-in for ffmpeg.exe and ffprobe.exe (it is built under both names),
// so that razi prepare can be run under Wine, where there is no ffmpeg. It
// reads the command lines razi prepare gives them and answers as they do:
// frames as raw grey on stdout (8 or 16 bits, as asked), the loudness of
// every 100 ms on stdout and its summary on stderr, the sound as raw 8-bit
// samples on stdout.
//
// Its "video" is a text file of words such as "frames=20 audio=1
// seconds=1.333 hang=0": how many frames it holds, whether it has sound,
// how long it runs, and whether ffmpeg should stop making frames after the
// first and wait to be ended (writing its process id into the file that
// FAKE_FFMPEG_PID names). When FAKE_FFMPEG_LOG names a file, each run adds
// its arguments to it, one a line, after a line with the program's name.
// The sound it gives is byte k = (k * 7 + 3) % 256.

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide) {
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
  }
  return text;
}

struct Video {
  int frames = 0;
  bool audio = false;
  double seconds = 0;
  bool hang = false;
};

bool ReadVideo(const std::wstring& path, Video* video) {
  FILE* file = ::_wfopen(path.c_str(), L"rb");
  if (file == nullptr) return false;
  char text[256] = {};
  std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  int audio = 0, hang = 0;
  for (char* word = std::strtok(text, " \r\n"); word != nullptr;
       word = std::strtok(nullptr, " \r\n")) {
    std::sscanf(word, "frames=%d", &video->frames);
    std::sscanf(word, "audio=%d", &audio);
    std::sscanf(word, "seconds=%lf", &video->seconds);
    std::sscanf(word, "hang=%d", &hang);
  }
  video->audio = audio != 0;
  video->hang = hang != 0;
  return true;
}

// The value that follows `option` among the arguments, or "".
std::wstring ValueOf(const std::vector<std::wstring>& args, const wchar_t* option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) return args[i + 1];
  }
  return {};
}

bool Has(const std::vector<std::wstring>& args, const wchar_t* word) {
  for (const std::wstring& arg : args) {
    if (arg == word) return true;
  }
  return false;
}

void Log(const std::wstring& program, const std::vector<std::wstring>& args) {
  wchar_t log[MAX_PATH * 2];
  if (::GetEnvironmentVariableW(L"FAKE_FFMPEG_LOG", log, MAX_PATH * 2) == 0) return;
  FILE* file = ::_wfopen(log, L"ab");
  if (file == nullptr) return;
  std::fprintf(file, "%s\n", Utf8(program).c_str());
  for (const std::wstring& arg : args) std::fprintf(file, "%s\n", Utf8(arg).c_str());
  std::fclose(file);
}

int Probe(const Video& video) {
  // ffprobe writes its report in text mode, CR LF line ends and all.
  // Its flat form, each stream's type and length, then the file's length.
  int stream = 0;
  if (video.frames > 0) {
    std::printf("streams.stream.%d.index=%d\n", stream, stream);
    std::printf("streams.stream.%d.codec_type=\"video\"\n", stream);
    std::printf("streams.stream.%d.width=320\n", stream);
    std::printf("streams.stream.%d.height=240\n", stream);
    std::printf("streams.stream.%d.sample_aspect_ratio=\"1:1\"\n", stream);
    std::printf("streams.stream.%d.field_order=\"progressive\"\n", stream);
    std::printf("streams.stream.%d.start_time=\"0.000000\"\n", stream);
    std::printf("streams.stream.%d.duration=\"%.6f\"\n", stream, video.seconds);
    ++stream;
  }
  if (video.audio) {
    std::printf("streams.stream.%d.index=%d\n", stream, stream);
    std::printf("streams.stream.%d.codec_type=\"audio\"\n", stream);
    std::printf("streams.stream.%d.channels=1\n", stream);
    std::printf("streams.stream.%d.start_time=\"0.000000\"\n", stream);
    std::printf("streams.stream.%d.duration=\"N/A\"\n", stream);
    ++stream;
  }
  std::printf("format.start_time=\"0.000000\"\n");
  std::printf("format.duration=\"%.6f\"\n", video.seconds);
  return 0;
}

void HangAfterOneFrame() {
  wchar_t pid_file[MAX_PATH * 2];
  if (::GetEnvironmentVariableW(L"FAKE_FFMPEG_PID", pid_file, MAX_PATH * 2) > 0) {
    const std::wstring temporary = std::wstring(pid_file) + L".tmp";
    if (FILE* file = ::_wfopen(temporary.c_str(), L"wb")) {
      std::fprintf(file, "%lu", ::GetCurrentProcessId());
      std::fclose(file);
      ::MoveFileExW(temporary.c_str(), pid_file, 0);
    }
  }
  ::Sleep(INFINITE);
}

// The frames as 80 x 80 grey on stdout: a byte a pixel, or two (low byte
// first) where gray16le is asked for.
int MakeFrames(const Video& video, const std::vector<std::wstring>& args) {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  const int most = std::wcstol(ValueOf(args, L"-frames:v").c_str(), nullptr, 10);
  const int frames = most > 0 && most < video.frames ? most : video.frames;
  const std::size_t bytes = ValueOf(args, L"-pix_fmt") == L"gray16le" ? 2 : 1;
  std::vector<std::uint8_t> frame(80 * 80 * bytes);
  for (int k = 0; k < frames; ++k) {
    for (int row = 0; row < 80; ++row) {
      for (int col = 0; col < 80; ++col) {
        const auto grey = static_cast<std::uint8_t>((row * 3 + col + k * 17) % 256);
        const auto at = static_cast<std::size_t>(row * 80 + col) * bytes;
        frame[at] = grey;
        if (bytes == 2) frame[at + 1] = grey;
      }
    }
    if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) return 1;
    std::fflush(stdout);
    if (video.hang) HangAfterOneFrame();
  }
  return 0;
}

// What ffmpeg's loudness meter says: the loudness of every 100 ms on stdout,
// the first three of a window not yet filled, and its summary on stderr at
// the end of a run.
int MeasureLoudness(const Video& video) {
  const int blocks = 3 + static_cast<int>(video.seconds * 10);
  for (int k = 0; k < blocks; ++k) {
    std::printf("frame:%d    pts:%d    pts_time:%.1f\nlavfi.r128.M=-20.000\n", k, k * 4410, k / 10.0);
  }
  std::fflush(stdout);
  std::fprintf(stderr,
               "[Parsed_ebur128_1 @ 0000000000000001] Summary:\n\n"
               "  Integrated loudness:\n    I:         -20.0 LUFS\n    Threshold: -30.0 LUFS\n\n"
               "  Loudness range:\n    LRA:         1.0 LU\n    Threshold: -40.0 LUFS\n"
               "    LRA low:   -21.0 LUFS\n    LRA high:  -20.0 LUFS\n\n"
               "  True peak:\n    Peak:       -6.0 dBFS\n");
  return 0;
}

// The sound for as long as asked, but no longer than the video lasts.
int MakeSound(const Video& video, const std::vector<std::wstring>& args) {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  const double asked = std::wcstod(ValueOf(args, L"-t").c_str(), nullptr);
  const double seconds = asked > 0 && asked < video.seconds ? asked : video.seconds;
  const auto bytes = static_cast<long>(seconds * 44100);
  std::vector<std::uint8_t> sound(static_cast<std::size_t>(bytes));
  for (long k = 0; k < bytes; ++k) {
    sound[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((k * 7 + 3) % 256);
  }
  // Like ffmpeg, it stops without a word when the pipe is closed early.
  std::fwrite(sound.data(), 1, sound.size(), stdout);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return 2;
  std::vector<std::wstring> args(argv + 1, argv + count);
  wchar_t self[MAX_PATH * 2];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::wstring program = self;
  program = program.substr(program.find_last_of(L"\\/") + 1);
  Log(program, args);

  std::wstring input = ValueOf(args, L"-i");
  if (input.rfind(L"file:", 0) != 0) {
    std::fprintf(stderr, "%s: no file: protocol\n", Utf8(input).c_str());
    return 1;
  }
  input = input.substr(5);
  Video video;
  if (!ReadVideo(input, &video)) {
    std::fprintf(stderr, "%s: No such file or directory\n", Utf8(input).c_str());
    return 1;
  }
  if (_wcsicmp(program.c_str(), L"ffprobe.exe") == 0) return Probe(video);
  if (Has(args, L"rawvideo") && Has(args, L"pipe:1")) return MakeFrames(video, args);
  if (Has(args, L"null")) return MeasureLoudness(video);
  if (Has(args, L"pipe:1") && Has(args, L"u8")) return MakeSound(video, args);
  std::fprintf(stderr, "unexpected arguments\n");
  return 1;
}
