// razi's Windows side, checked under Wine or on Windows: the command lines
// it hands programs, running them, prepare with a stand-in for ffmpeg, the
// folder swap and the scratch folders, burn and new. A plain program with
// checks of its own; it exits 1 when one fails.

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "system/files.h"
#include "system/folder_lock.h"
#include "system/process.h"
#include "system/replace_folder.h"
#include "system/utf16.h"
#include "system/windows_command_line.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;

int g_failures = 0;

// `text` with what does not print shown as escapes, for failure messages.
std::string Shown(const std::string& text) {
  std::string shown = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + "\"";
}

void Expect(bool ok, const std::string& what,
            std::source_location where = std::source_location::current()) {
  if (ok) return;
  ++g_failures;
  std::printf("  FAILED, line %u: %s\n", static_cast<unsigned>(where.line()), what.c_str());
}

void ExpectEqual(const std::string& actual, const std::string& expected, const std::string& what,
                 std::source_location where = std::source_location::current()) {
  Expect(actual == expected, what + ": got " + Shown(actual) + ", expected " + Shown(expected),
         where);
}

void ExpectEqual(long long actual, long long expected, const std::string& what,
                 std::source_location where = std::source_location::current()) {
  Expect(actual == expected,
         what + ": got " + std::to_string(actual) + ", expected " + std::to_string(expected),
         where);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

fs::path Native(const std::string& path) { return fs::path(Utf16(path)); }

std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* file = ::_wfopen(Utf16(path).c_str(), L"rb")) {
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.append(buffer, got);
    }
    std::fclose(file);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = ::_wfopen(Utf16(path).c_str(), L"wb");
  if (file == nullptr) {
    Expect(false, "cannot write " + path);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void MakeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(Native(path), error);
  Expect(!error, "cannot make " + path);
}

bool Exists(const std::string& path) {
  return Entry(path, Links::kDoNotFollow).kind != EntryKind::kNone;
}

std::vector<std::string> SortedEntries(const std::string& folder) {
  std::vector<std::string> names = FolderEntries(folder);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ScratchFolders(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : SortedEntries(folder)) {
    if (name.starts_with(".razi-prepare-")) found.push_back(name);
  }
  return found;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Removes `path` and all it holds, as far as it can.
void RemoveTree(const std::string& path) {
  if (Entry(path, Links::kDoNotFollow).kind == EntryKind::kFolder) {
    for (const std::string& name : FolderEntries(path)) RemoveTree(JoinPath(path, name));
    RemoveFolder(path);
  } else {
    RemoveFile(path);
  }
}

// A fresh folder for one check, with a name no script would like, removed
// afterwards.
class TempFolder {
 public:
  TempFolder() {
    static int serial = 0;
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    // Process numbers come round again: a name left by an earlier run that
    // could not clean up is passed over, so each check starts empty.
    do {
      path_ = JoinPath(Utf8(temp), "razi test " + std::to_string(::GetCurrentProcessId()) + "-" +
                                       std::to_string(++serial) + " \xC3\xBC%&^");
    } while (Entry(path_).kind != EntryKind::kNone);
    MakeFolders(path_);
  }
  // With razi's own file layer, which reaches past 260 characters as the
  // C library's does not.
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path(const std::string& name) const { return JoinPath(path_, name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets an environment variable for as long as it lives; the programs razi
// starts inherit it.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::string& value) : name_(name) {
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
    had_ = length > 0 && length < 32768;
    if (had_) old_ = old;
    ::SetEnvironmentVariableW(name, Utf16(value).c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

std::string Here() { return ExecutableFolder(); }
std::string RaziPath() { return JoinPath(Here(), "razi.exe"); }
std::string ChildPath() { return JoinPath(Here(), "razi_test_child.exe"); }
std::string FakeFfmpegFolder() { return JoinPath(Here(), "fake-ffmpeg"); }

struct Run {
  bool started = false;
  int status = -1;
  std::string out, err;
};

// Runs `program` with `args` through RunProgram, keeping all it writes.
Run RunAndKeep(const std::string& program, const std::vector<std::string>& args,
               const std::string& working_folder = "") {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  Run run;
  ProgramOptions options;
  options.working_folder = working_folder;
  options.on_output = [&](std::span<const std::uint8_t> bytes) {
    run.out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  ProgramResult result = RunProgram(argv, options);
  run.started = result.started;
  run.status = result.exit_status;
  run.err = result.started ? result.errors : result.start_reason;
  return run;
}

// razi.exe with the stand-in ffmpeg on PATH, or with `path` as PATH.
Run Razi(const std::vector<std::string>& args, const std::string& path = FakeFfmpegFolder()) {
  ScopedVariable search(L"PATH", path);
  return RunAndKeep(RaziPath(), args);
}

// A stand-in video of `frames` frames (see fake_ffmpeg.cc).
void MakeVideo(const std::string& path, int frames, bool audio, bool hang = false) {
  char text[128];
  std::snprintf(text, sizeof text, "frames=%d audio=%d seconds=%.3f hang=%d\n", frames,
                audio ? 1 : 0, frames / 15.0, hang ? 1 : 0);
  WriteFile(path, text);
}

// A process started directly, for checks that must end razi from outside.
struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
  ~Started() {
    if (process != nullptr) {
      ::TerminateProcess(process, 1);
      ::CloseHandle(process);
    }
  }
};

// Starts `program` on the command line `line` as it stands.
bool StartLine(const std::string& program, const std::string& command_line, DWORD flags,
               Started* started) {
  std::wstring line = Utf16(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(Utf16(program).c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  started->process = info.hProcess;
  started->id = info.dwProcessId;
  return true;
}

bool Start(const std::string& program, const std::vector<std::string>& args, DWORD flags,
           Started* started) {
  return StartLine(program, WindowsCommandLine(program, args), flags, started);
}

// Waits up to `seconds` for `done`; no check of how long anything takes.
bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The process whose id the stand-in ffmpeg wrote into `pid_file`, once it has.
HANDLE WaitForFfmpeg(const std::string& pid_file) {
  if (!WaitFor([&] { return Exists(pid_file); })) return nullptr;
  const DWORD pid = std::stoul(ReadFile(pid_file));
  return ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
}

bool Ended(HANDLE process) { return ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0; }

// ---------------------------------------------------------------------------
// The command line

void QuotesArgumentsAsWindowsReadsThem() {
  struct Case {
    std::string argument, quoted;
  };
  const Case kCases[] = {
      {"plain", "plain"},
      {"", "\"\""},  // an empty argument must still be one
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"line\nend", "\"line\nend\""},  // not a separator, but quoted to be safe
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"C:\\dir\\file", "C:\\dir\\file"},      // backslashes alone are no escape
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // but before the closing quote they are
      {"C:\\my dir\\\\", "\"C:\\my dir\\\\\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // a backslash before a quote, both kept
      {"\\\\server\\share\\a b", "\"\\\\server\\share\\a b\""},
      {"file:C:\\Videos\\a&b ^%x%!.mkv",
       "\"file:C:\\Videos\\a&b ^%x%!.mkv\""},  // no shell reads it
      {"\xC3\xBC\xC3\xA9 x", "\"\xC3\xBC\xC3\xA9 x\""},
  };
  for (const Case& c : kCases) {
    ExpectEqual(QuoteWindowsArgument(c.argument), c.quoted, "quoting " + Shown(c.argument));
  }
  ExpectEqual(WindowsCommandLine("C:\\Program Files\\ffmpeg.exe", {"-i", "a b"}),
              "\"C:\\Program Files\\ffmpeg.exe\" -i \"a b\"", "a whole command line");
  ExpectEqual(WindowsCommandLine("C:\\x\"y.exe", {}), "", "a program path with a quote");
}

// Every argument of up to five characters from those that matter to the
// rules comes back whole through CommandLineToArgvW, alone and among others.
void EveryShortArgumentComesBackWhole() {
  const std::string kAlphabet[] = {"a", " ", "\"", "\\", "\t", "\xC3\xBC"};
  std::vector<std::string> arguments{""};
  for (std::size_t start = 0, length = 0; length < 5; ++length) {
    const std::size_t end = arguments.size();
    for (std::size_t i = start; i < end; ++i) {
      for (const std::string& c : kAlphabet) arguments.push_back(arguments[i] + c);
    }
    start = end;
  }
  int failed = 0;
  for (const std::string& argument : arguments) {
    const std::vector<std::string> words{argument, "next", argument};
    const std::wstring line = Utf16(WindowsCommandLine("C:\\x.exe", words));
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
    bool same = parsed != nullptr && count == 4 && Utf8(parsed[0]) == "C:\\x.exe";
    for (int i = 1; same && i < 4; ++i) {
      same = Utf8(parsed[i]) == words[static_cast<std::size_t>(i - 1)];
    }
    ::LocalFree(parsed);
    if (!same && ++failed <= 5) Expect(false, "did not come back whole: " + Shown(argument));
  }
  ExpectEqual(failed, 0,
              "arguments of " + std::to_string(arguments.size()) + " that did not come back whole");
}

// Command lines as the command prompt hands them over: "/?" asks for help,
// a usage error's pointer to the help can be pasted there (it takes no
// single quotes), and a quoted folder that ends in a backslash, which the C
// runtime's rules would read as a quote running on into the next word, is
// that folder.
void CommandLinesAsTheCommandPromptWritesThem() {
  const struct {
    std::vector<std::string> args;
    const char* starts;
  } kHelps[] = {{{"/?"}, "Usage: razi COMMAND"}, {{"convert", "/?"}, "Usage: razi convert [FOLDER]"}};
  for (const auto& help : kHelps) {
    Run run = Razi(help.args);
    ExpectEqual(run.status, 0, "the exit status of razi " + Joined(help.args));
    Expect(run.out.starts_with(help.starts), "razi " + Joined(help.args) + " said: " + run.out);
  }
  ExpectEqual(Razi({"frobnicate"}).err,
              "razi: unknown command frobnicate; for help, run: " + RaziPath() + " help\n",
              "a usage error's pointer to the help");

  TempFolder temp;
  MakeFolders(temp.Path("My Discs"));
  const std::string disc = temp.Path("My Discs\\disc one");
  Started razi;
  Expect(StartLine(RaziPath(), "\"" + RaziPath() + "\" sample \"" + disc + "\\\" --frames 1",
                   DETACHED_PROCESS, &razi),
         "starting razi");
  Expect(Ended(razi.process), "razi did not end");
  DWORD code = 1;
  ::GetExitCodeProcess(razi.process, &code);
  ExpectEqual(code, 0, "razi sample's exit code, given \"" + disc + "\\\"");
  Expect(Exists(JoinPath(disc, "Files\\audio.wav")), "the sample in " + disc);
}

// ---------------------------------------------------------------------------
// Running a program

void RunProgramHandsOverArgumentsExactly() {
  const std::vector<std::string> args{"",
                                      "a b",
                                      "say \"hi\"",
                                      "C:\\my dir\\",
                                      "\\\\",
                                      "\"\\\"",
                                      "%PATH%",
                                      "a&b|c>d",
                                      "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xB5",
                                      "-i",
                                      "file:C:\\x y\\z.mkv"};
  std::vector<std::string> argv{"echo"};
  argv.insert(argv.end(), args.begin(), args.end());
  Run run = RunAndKeep(ChildPath(), argv);
  Expect(run.started, "the child did not start: " + run.err);
  std::string expected;
  for (const std::string& arg : args) expected += arg + std::string(1, '\0');
  ExpectEqual(run.out, expected, "the words the child read");
  ExpectEqual(run.status, 0, "the child's exit status");
}

void RunProgramGivesLinesErrorsAndExitStatus() {
  std::vector<std::string> lines;
  ProgramResult result =
      RunProgram({ChildPath(), "lines"}, [&](std::string_view line) { lines.emplace_back(line); });
  ExpectEqual(Joined(lines), "one two three", "the lines, without their CR");
  ExpectEqual(static_cast<long long>(lines.size()), 3, "how many lines");
  ExpectEqual(result.errors, "warned\r\n", "what it wrote on stderr, as it wrote it");
  ExpectEqual(result.exit_status, 0, "its exit status");

  Run failing = RunAndKeep(ChildPath(), {"exit", "3"});
  ExpectEqual(failing.status, 3, "a plain exit status");
  ProgramResult crashed = RunProgram({ChildPath(), "exit", "0xC0000005"});
  ExpectEqual(EndText(crashed), "exit status 0xC0000005",
              "an NTSTATUS exit code, as a message shows it");
  ProgramResult plain;
  plain.exit_status = 3;
  ExpectEqual(EndText(plain), "exit status 3", "a plain exit status, as a message shows it");
}

void RunProgramRunsInTheFolderGivenWithNothingOnStdin() {
  TempFolder temp;
  Run where = RunAndKeep(ChildPath(), {"where"}, temp.path());
  ExpectEqual(where.out, temp.path(), "the child's current folder");
  Run in = RunAndKeep(ChildPath(), {"stdin"});
  ExpectEqual(in.out, "0", "bytes on the child's stdin");
}

void RunProgramEndsAProgramWhoseOutputIsRefused() {
  std::size_t taken = 0;
  ProgramOptions options;
  options.on_output = [&](std::span<const std::uint8_t> bytes) {
    taken += bytes.size();
    return taken < 100000;
  };
  ProgramResult result = RunProgram({ChildPath(), "flood"}, options);
  Expect(result.started, "the flood started");
  Expect(taken >= 100000, "it read up to the refusal");
  Expect(!result.interrupted, "an ended program is no interrupt");
}

// What razi feeds a program's stdin arrives whole; a program that stops
// reading makes the writer return false without a hang; a feed that gives up
// ends the program before it sees the end of its stdin.
void RunProgramFeedsStdin() {
  // Only letters: the child reads its stdin in text mode.
  const std::vector<std::uint8_t> block(100000, 'x');
  struct Case {
    std::vector<std::string> args;
    int blocks;
    bool gives_up;
    std::string out;
    bool refused;
    int exit_status;
  };
  const Case cases[] = {
      {{"stdin"}, 50, false, "5000000", false, 0},
      {{"stdin"}, 0, false, "0", false, 0},
      {{"exit", "3"}, 700, false, "", true, 3},
      // Still running once it refuses: it is waited for, not ended.
      {{"close-stdin", "4"}, 700, false, "", true, 4},
      {{"stdin"}, 1, true, "", false, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{ChildPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int written = 0;
    bool refused = false;
    std::string out;
    ProgramOptions options;
    options.on_input = [&](const InputWriter& write) {
      for (; written < c.blocks; ++written) {
        if (!write(block)) {
          refused = true;
          return false;
        }
      }
      return !c.gives_up;
    };
    options.on_output = [&](std::span<const std::uint8_t> bytes) {
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return true;
    };
    ProgramResult result = RunProgram(argv, options);
    const std::string what = c.args[0] + " fed " + std::to_string(c.blocks) + " blocks";
    Expect(result.started, what + ": started");
    ExpectEqual(out, c.out, what + ": its output");
    Expect(refused == c.refused, what + ": the writer refused " + (refused ? "" : "not"));
    ExpectEqual(result.exit_status, c.exit_status, what + ": its exit status");
  }
}

// A program is looked for on PATH only: not in the current folder, where a
// user's download might lie.
void RunProgramLooksOnPathOnly() {
  TempFolder temp;
  std::error_code error;
  fs::copy_file(Native(ChildPath()), Native(temp.Path("lookhere.exe")), error);
  Expect(!error, "cannot copy the child");
  const std::wstring old_folder = fs::current_path().wstring();
  fs::current_path(Native(temp.path()), error);
  {
    ScopedVariable search(L"PATH", JoinPath(temp.path(), "nothing here"));
    ProgramResult missing = RunProgram({"lookhere", "exit", "0"});
    Expect(!missing.started, "a program in the current folder only was run");
    ExpectEqual(missing.start_error, ENOENT, "its start error");
  }
  {
    ScopedVariable search(L"PATH", "C:\\nowhere;;\"" + temp.path() + "\"");
    ProgramResult found = RunProgram({"lookhere", "exit", "7"});
    Expect(found.started,
           "a program in a quoted folder on PATH was not found: " + found.start_reason);
    ExpectEqual(found.exit_status, 7, "its exit status");
  }
  fs::current_path(fs::path(old_folder), error);
}

// ---------------------------------------------------------------------------
// razi prepare, with the stand-in ffmpeg

// The frames, spare images and sound (or silence) of a prepared workspace of
// `frames` frames.
void ExpectPrepared(const std::string& files, int frames, bool sound) {
  int images = 0;
  while (Entry(JoinPath(files, std::to_string(images) + ".bmp")).size == 19254) ++images;
  ExpectEqual(images, frames + 10, "the frame images and the ten spares in " + files);
  ExpectEqual(ReadFile(JoinPath(files, std::to_string(frames + 9) + ".bmp")),
              ReadFile(JoinPath(files, std::to_string(frames - 1) + ".bmp")),
              "a spare repeats the last frame");
  const std::string audio = ReadFile(JoinPath(files, "audio.wav"));
  ExpectEqual(static_cast<long long>(audio.size()), 44 + 2940LL * frames, "the size of audio.wav");
  // The first and last 5 ms (and the samples its rounding adds) fade in and
  // out: there the samples lie between silence and the sound ffmpeg gave.
  constexpr std::size_t kFade = 44100 * 5 / 1000 + 2;
  bool same = audio.size() > 44;
  for (std::size_t k = 44; same && k < audio.size(); ++k) {
    const int given = sound ? static_cast<int>(((k - 44) * 7 + 3) % 256) : 128;
    const int sample = static_cast<std::uint8_t>(audio[k]);
    const bool faded = k - 44 < kFade || audio.size() - k <= kFade;
    same = faded ? std::abs(sample - 128) <= std::abs(given - 128) + 1 : sample == given;
  }
  Expect(same,
         sound ? "audio.wav carries the sound ffmpeg gave, byte for byte" : "audio.wav is silence");
}

void PrepareMakesAWorkspaceFromAVideoOfAnyName() {
  TempFolder temp;
  const std::string video = temp.Path("my video \xC3\xBC & co's (1) %TEMP% ^!.mkv");
  const std::string disc = temp.Path("new disc");
  MakeVideo(video, 20, true);
  ScopedVariable log(L"FAKE_FFMPEG_LOG", temp.Path("ffmpeg.log"));
  Run run = Razi({"prepare", video, disc});
  ExpectEqual(run.status, 0, "prepare's exit status; it said " + run.err);
  ExpectEqual(run.out,
              "Workspace prepared: " + JoinPath(disc, "Files") +
                  " (20 frames, 0:01.33 at 15 frames a second; 30 images and audio.wav)\n",
              "what prepare said");
  ExpectPrepared(JoinPath(disc, "Files"), 20, true);
  Expect(ScratchFolders(disc).empty(), "a scratch folder stayed: " + Joined(ScratchFolders(disc)));
  const std::string logged = ReadFile(temp.Path("ffmpeg.log"));
  Expect(Contains(logged, "ffprobe.exe\n") && Contains(logged, "ffmpeg.exe\n"),
         "ffprobe and ffmpeg ran");
  Expect(Contains(logged, "\nfile:" + video + "\n"),
         "the video's name reached ffmpeg whole: " + logged);
  ExpectEqual(Razi({"convert", disc}).status, 0, "converting what prepare made");
}

void PrepareReplacesFilesOnlyWithForceAndKeepsTheUsersOwn() {
  TempFolder temp;
  const std::string video = temp.Path("v.mkv");
  MakeVideo(video, 15, false);
  // Windows finds the folder in any case of its name; the swap keeps the
  // name's case as stored.
  const std::string files = temp.Path("disc\\files");
  MakeFolders(JoinPath(files, "sub"));
  WriteFile(JoinPath(files, "0.BMP"), "old");
  WriteFile(JoinPath(files, "notes.txt"), "n");
  WriteFile(JoinPath(files, "sub\\mine.bmp"), "m");
  Run refused = Razi({"prepare", video, temp.Path("disc")});
  ExpectEqual(refused.status, 1, "prepare without --force");
  ExpectEqual(refused.err,
              "razi: error: " + temp.Path("disc\\Files") +
                  " already holds frame images or audio; "
                  "give --force to replace them\n",
              "its message");
  ExpectEqual(ReadFile(JoinPath(files, "0.BMP")), "old", "the old image after the refusal");

  Run run = Razi({"prepare", video, temp.Path("disc"), "--force"});
  ExpectEqual(run.status, 0, "prepare --force; it said " + run.err);
  ExpectPrepared(files, 15, false);
  ExpectEqual(ReadFile(JoinPath(files, "notes.txt")), "n", "the user's notes");
  ExpectEqual(ReadFile(JoinPath(files, "sub\\mine.bmp")), "m", "the user's subfolder");
  ExpectEqual(Joined(SortedEntries(temp.Path("disc"))), "files", "the program folder's entries");
}

void PrepareWithoutFfmpegSaysWhereToPutIt() {
  TempFolder temp;
  MakeVideo(temp.Path("v.mkv"), 15, true);
  Run run = Razi({"prepare", temp.Path("v.mkv"), temp.Path("disc")}, temp.Path("empty"));
  ExpectEqual(run.status, 1, "prepare without ffmpeg");
  ExpectEqual(
      run.err,
      "razi: error: razi needs ffmpeg and ffprobe to read videos; put ffmpeg.exe and "
      "ffprobe.exe into the folder razi.exe is in, or into a folder on PATH\n",
      "its message");
  Expect(!Exists(temp.Path("disc")), "prepare made the program folder anyway");
}

// razi killed outright takes ffmpeg along, through its job; the next prepare
// removes the scratch folder it left, but never one that a run holds, and
// never a user's own file.
void AKilledPrepareEndsFfmpegAndIsCleanedUpByTheNext() {
  TempFolder temp;
  const std::string disc = temp.Path("disc");
  MakeVideo(temp.Path("long.mkv"), 500, true, true);
  MakeFolders(disc);
  ScopedVariable search(L"PATH", FakeFfmpegFolder());
  ScopedVariable pid_file(L"FAKE_FFMPEG_PID", temp.Path("ffmpeg.pid"));
  Started razi;
  Expect(Start(RaziPath(), {"prepare", temp.Path("long.mkv"), disc}, CREATE_NO_WINDOW, &razi),
         "starting razi");
  HANDLE ffmpeg = WaitForFfmpeg(temp.Path("ffmpeg.pid"));
  Expect(ffmpeg != nullptr, "ffmpeg did not start");
  if (ffmpeg == nullptr) return;
  ::TerminateProcess(razi.process, 1);
  Expect(Ended(razi.process), "razi did not end");
  Expect(Ended(ffmpeg), "ffmpeg outlived razi");
  ::TerminateProcess(ffmpeg, 1);
  ::CloseHandle(ffmpeg);
  const std::vector<std::string> left = ScratchFolders(disc);
  ExpectEqual(static_cast<long long>(left.size()), 1, "scratch folders left by the killed run");

  // One whose run died while it held a user's file, and one still held.
  const std::string user = JoinPath(disc, ".razi-prepare-user1");
  MakeFolders(JoinPath(user, "old"));
  WriteFile(JoinPath(user, "old\\3.bmp"), "3");
  WriteFile(JoinPath(user, "old\\notes.txt"), "n");
  const std::string held = JoinPath(disc, ".razi-prepare-held1");
  MakeFolders(JoinPath(held, "Files"));
  WriteFile(JoinPath(held, "Files\\0.bmp"), "0");
  FolderLock lock;
  ExpectEqual(lock.Acquire(held, 0), 0, "locking the held folder");

  MakeVideo(temp.Path("short.mkv"), 15, false);
  Run run = Razi({"prepare", temp.Path("short.mkv"), disc});
  ExpectEqual(run.status, 0, "the next prepare; it said " + run.err);
  ExpectEqual(Joined(ScratchFolders(disc)), ".razi-prepare-held1 .razi-prepare-user1",
              "the scratch folders left");
  Expect(Exists(JoinPath(held, "Files\\0.bmp")), "a held scratch folder was emptied");
  Expect(!Exists(JoinPath(user, "old\\3.bmp")), "a dead run's image stayed");
  ExpectEqual(ReadFile(JoinPath(user, "old\\notes.txt")), "n",
              "the user's file in a dead run's folder");
  ExpectEqual(run.err,
              "razi: warning: " + user +
                  " is left over from an interrupted prepare; razi removed its "
                  "frame images and audio, but not " +
                  JoinPath(user, "old\\notes.txt") + ": look through it and remove it\n",
              "the warning");
}

// Runs razi with `args` on a console of its own, sends it Ctrl-C once the
// file `ready` exists, and checks that razi ended as the system ends a
// program on Ctrl-C. False, having said so, where there is no console to
// send it on; a failure when ZEZOREDUZ_CONSOLE_EXPECTED says there is one, so
// that the check cannot quietly stop running.
bool InterruptRazi(const std::string& ready, const std::vector<std::string>& args) {
  std::vector<std::string> child_args{"ctrl-c", ready, RaziPath()};
  child_args.insert(child_args.end(), args.begin(), args.end());
  Started sender;
  Expect(Start(ChildPath(), child_args, CREATE_NEW_CONSOLE, &sender),
         "starting the child that sends Ctrl-C");
  Expect(Ended(sender.process), "razi did not end on Ctrl-C");
  DWORD code = 0;
  ::GetExitCodeProcess(sender.process, &code);
  if (code == 77) {
    if (::GetEnvironmentVariableW(L"ZEZOREDUZ_CONSOLE_EXPECTED", nullptr, 0) > 0) {
      Expect(false, "no console to send Ctrl-C on, where this run was to have one");
    } else {
      std::printf("  (skipped: no console to send Ctrl-C on)\n");
    }
    return false;
  }
  ExpectEqual(code, 0xC000013A, "razi's exit code (STATUS_CONTROL_C_EXIT)");
  return true;
}

// Ctrl-C ends razi only after razi has ended ffmpeg and removed its scratch
// folder and the program folder it made. Wine makes a console only on a
// display: without one this check is skipped.
void AnInterruptedPrepareCleansUpFirst() {
  TempFolder temp;
  const std::string disc = temp.Path("fresh");
  MakeVideo(temp.Path("long.mkv"), 500, true, true);
  ScopedVariable search(L"PATH", FakeFfmpegFolder());
  ScopedVariable pid_file(L"FAKE_FFMPEG_PID", temp.Path("ffmpeg.pid"));
  if (!InterruptRazi(temp.Path("ffmpeg.pid"), {"prepare", temp.Path("long.mkv"), disc})) return;
  const std::string pid = ReadFile(temp.Path("ffmpeg.pid"));
  HANDLE ffmpeg = pid.empty()
                      ? nullptr
                      : ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(pid));
  if (ffmpeg != nullptr) {
    Expect(Ended(ffmpeg), "ffmpeg outlived razi");
    ::TerminateProcess(ffmpeg, 1);
    ::CloseHandle(ffmpeg);
  }
  Expect(!Exists(disc), "the program folder razi made stayed: " + Joined(SortedEntries(disc)));
}

// Ctrl-C in the middle of razi sample, which makes its files in a scratch
// folder: razi ends as the system would end it and leaves nothing of the
// run, neither the scratch folder nor the program folder it made.
void AnInterruptedSampleLeavesNoTemporaries() {
  TempFolder temp;
  const std::string disc = temp.Path("disc");
  if (!InterruptRazi(JoinPath(disc, ".razi-sample-*\\new\\300.bmp"),
                     {"sample", disc, "--frames", "99990"})) {
    return;
  }
  Expect(!Exists(disc), "the run left " + Joined(SortedEntries(disc)));
}

// ---------------------------------------------------------------------------
// The folder swap and its way back, with two renames

void ReplaceFolderSwapsWithTwoRenamesAndGoesBack() {
  TempFolder temp;
  MakeFolders(temp.Path("Files\\sub"));
  WriteFile(temp.Path("Files\\0.bmp"), "old");
  WriteFile(temp.Path("Files\\notes.txt"), "n");
  MakeFolders(temp.Path("new"));
  WriteFile(temp.Path("new\\0.bmp"), "new");
  auto keep = [](const std::string& name) { return !name.ends_with(".bmp"); };
  std::string old_folder, err;
  Expect(ReplaceFolder(temp.Path("new"), temp.Path("Files"), temp.Path("aside"), keep,
                       FolderSwap::kExchange, &old_folder, &err),
         "the swap failed: " + err);
  ExpectEqual(old_folder, temp.Path("aside"),
              "where the old folder went, with no exchange on Windows");
  ExpectEqual(Joined(SortedEntries(temp.Path("Files"))), "0.bmp notes.txt sub",
              "the new folder's entries");
  ExpectEqual(ReadFile(temp.Path("Files\\0.bmp")), "new", "the new image");
  ExpectEqual(Joined(SortedEntries(temp.Path("aside"))), "0.bmp", "what stayed in the old folder");

  // An entry that cannot move over brings everything back.
  MakeFolders(temp.Path("newer"));
  WriteFile(temp.Path("newer\\notes.txt"), "N");
  old_folder.clear();
  Expect(!ReplaceFolder(temp.Path("newer"), temp.Path("Files"), temp.Path("aside2"), keep,
                        FolderSwap::kExchange, &old_folder, &err),
         "a swap that cannot carry an entry over succeeded");
  ExpectEqual(err,
              "cannot move notes.txt over into the new " + temp.Path("Files") + ": File exists; " +
                  temp.Path("Files") + " is as it was",
              "its message");
  ExpectEqual(ReadFile(temp.Path("Files\\0.bmp")), "new", "the folder in place after the way back");
  ExpectEqual(ReadFile(temp.Path("newer\\notes.txt")), "N", "the replacement after the way back");
  Expect(!Exists(temp.Path("aside2")), "the aside name stayed");
}

// ---------------------------------------------------------------------------
// The file helpers that razi asks for

void FileHelpersKeepTheirPromises() {
  TempFolder temp;
  std::string made;
  ExpectEqual(MakeUniqueFolder(temp.path(), ".razi-prepare-", &made), 0, "making a unique folder");
  ExpectEqual(NamePart(made).size(), std::string(".razi-prepare-").size() + 6, "its name's length");
  Expect(FolderPart(made) == temp.path() && Entry(made).kind == EntryKind::kFolder,
         "it is a folder in its parent");

  WriteFile(temp.Path("a"), "a");
  WriteFile(temp.Path("b"), "b");
  ExpectEqual(MoveNoReplace(temp.Path("a"), temp.Path("b")), EEXIST, "moving onto a taken name");
  ExpectEqual(ReadFile(temp.Path("b")), "b", "the taken name's file");
  ExpectEqual(Rename(temp.Path("a"), temp.Path("b")), 0, "renaming over a file");
  ExpectEqual(ReadFile(temp.Path("b")), "a", "the file renamed over");
  ExpectEqual(ExchangeEntries(temp.Path("b"), made), ENOTSUP, "an exchange");

  UniqueFd fd;
  ExpectEqual(CreateNewFile(temp.Path("c"), &fd), 0, "creating a new file");
  ExpectEqual(WriteAll(fd.get(), std::vector<std::uint8_t>{1, 2, 3}), 0, "writing it");
  const EntryInfo open_entry = OpenFileEntry(fd.get());
  fd.Close();
  ExpectEqual(CreateNewFile(temp.Path("c"), &fd), EEXIST, "creating it again");
  const EntryInfo entry = Entry(temp.Path("c"));
  Expect(open_entry.kind == EntryKind::kFile && open_entry.inode == entry.inode &&
             open_entry.device == entry.device,
         "the open file's entry is the file's");
  ExpectEqual(entry.size, 3, "its size");
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(Native(temp.Path("c")), when);
  ExpectEqual(Entry(temp.Path("c")).modified,
              std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(when).time_since_epoch())
                  .count(),
              "when its data last changed");
  ExpectEqual(FlushFolderToDisk(temp.path()), 0, "flushing the folder");
  int error = 0;
  Expect(OpenFileEntry(-1, &error).kind == EntryKind::kNone && error == EBADF,
         "the entry of no file");

  std::string real;
  ExpectEqual(RealPath(temp.Path("c"), &real), 0, "the real path");
  Expect(NamePart(real) == "c" && real.find("\\\\?\\") == std::string::npos && real.size() > 3 &&
             real[1] == ':',
         "a drive path without a prefix: " + real);
  ExpectEqual(RealPath(temp.Path("missing"), &real), ENOENT, "the real path of nothing");
}

// ---------------------------------------------------------------------------
// razi burn and razi new

void BurnChecksTheDiscAndSaysHowToBurnIt() {
  TempFolder temp;
  const std::string disc = temp.Path("disc");
  ExpectEqual(Razi({"sample", disc, "--frames", "53"}).status, 0, "the sample");
  ExpectEqual(Razi({"convert", disc}).status, 0, "converting it");
  Run unfinished = Razi({"burn", disc});
  ExpectEqual(unfinished.status, 1, "burning an unfinished disc");
  ExpectEqual(unfinished.err,
              "razi: error: the disc in " + disc +
                  " is not ready to burn: there is no cue sheet RAZI.cue: finalize the disc first\n",
              "its message");
  ExpectEqual(Razi({"finalize", disc}).status, 0, "finalizing it");
  Run run = Razi({"burn", disc});
  ExpectEqual(run.status, 0, "burning the finished disc; it said " + run.err);
  Expect(Contains(run.out, disc + ": ok\n"), "the inspection's report: " + run.out);
  Expect(Contains(run.out, "\n  " + JoinPath(disc, "RAZI.cue") + "\n"),
         "the sheet to burn: " + run.out);
  Expect(Contains(run.out, "disc at once\n(DAO)") && Contains(run.out, "BINARY") &&
             Contains(run.out, "file order"),
         "the advice: " + run.out);
  ExpectEqual(Razi({"burn", "--dry-run", disc}).status, 2, "an option of the Linux burn");
}

void NewCopiesTheWindowProgramFromBesideRazi() {
  TempFolder temp;
  const std::string tools = temp.Path("tools");
  MakeFolders(tools);
  std::error_code error;
  fs::copy_file(Native(RaziPath()), Native(JoinPath(tools, "razi.exe")), error);
  Expect(!error, "cannot copy razi.exe");
  const std::string razi = JoinPath(tools, "razi.exe");
  Run refused = RunAndKeep(razi, {"new", temp.Path("disc")});
  ExpectEqual(refused.status, 1, "new without the window program");
  ExpectEqual(refused.err,
              "razi: error: the window program zezoreduz.exe is not installed beside razi (" +
                  tools + "); keep razi.exe and zezoreduz.exe in one folder\n",
              "its message");
  Expect(!Exists(temp.Path("disc")), "new made the folder anyway");

  WriteFile(JoinPath(tools, "zezoreduz.exe"), "MZ stands in for the window program");
  Run run = RunAndKeep(razi, {"new", temp.Path("disc")});
  ExpectEqual(run.status, 0, "new; it said " + run.err);
  ExpectEqual(ReadFile(temp.Path("disc\\zezoreduz.exe")), "MZ stands in for the window program",
              "the copy");
  Expect(Entry(temp.Path("disc\\Files")).kind == EntryKind::kFolder, "the Files folder");
  // razi.exe is not on PATH: the command names it as it was started.
  Expect(Contains(run.out, "\"" + razi + "\" prepare VIDEO \"" + temp.Path("disc") + "\" makes them"),
         "a folder with spaces quoted for the command prompt: " + run.out);
}

// Started from Explorer, razi.exe has a console of its own that closes when
// it ends: it says what it is, how to give it a command and where the window
// program is, all of it on a console of 25 rows, and waits for a key. What it
// writes there are characters, whatever the console's code page, which it
// leaves alone. Wine makes a console only on a display: without one these
// checks are skipped.
void StartedFromExplorerItWaitsForAKey() {
  const std::string kWait = "Press any key to close this window.";
  Run run = RunAndKeep(ChildPath(), {"own-console", kWait, RaziPath()});
  if (run.status == 77) {
    Expect(::GetEnvironmentVariableW(L"ZEZOREDUZ_CONSOLE_EXPECTED", nullptr, 0) == 0,
           "no console of its own for razi, where this run was to have one");
    std::printf("  (skipped: no console to start razi on)\n");
    return;
  }
  ExpectEqual(run.status, 0, "razi's exit status; its console showed " + run.out);
  const std::size_t first_row = run.out.find('\n') + 1;  // after the code page's line
  const std::string shown = run.out.substr(first_row);
  Expect(shown.starts_with("razi.exe is a command-line program"), "what it said first: " + shown);
  Expect(Contains(shown, "type cmd in Explorer's address bar") && Contains(shown, "zezoreduz.exe"),
         "how to give it a command, and the window program: " + shown);
  Expect(!Contains(shown, "Making a disc:"), "no overview: " + shown);
  const std::string up_to_wait = shown.substr(0, shown.find(kWait));
  const auto rows = std::count(up_to_wait.begin(), up_to_wait.end(), '\n') + 1;
  Expect(rows <= 25, "it takes " + std::to_string(rows) + " rows: " + shown);

  // A name beyond ASCII, on a console whose code page cannot show it.
  TempFolder temp;
  const std::string folder = temp.Path("\xC3\xBC\xE2\x82\xAC \xE6\x97\xA5 disc");
  Run sample = RunAndKeep(ChildPath(), {"own-console", kWait, RaziPath(), "sample", folder, "--frames", "1"});
  ExpectEqual(sample.status, 0, "razi sample's exit status; its console showed " + sample.out);
  Expect(Contains(sample.out, "Sample workspace written: " + folder + "\\Files"), "what it showed: " + sample.out);
  const std::string code_pages = sample.out.substr(0, sample.out.find('\n'));
  const std::string oem = code_pages.substr(code_pages.rfind(' ') + 1);
  ExpectEqual(code_pages, "code page " + oem + ", OEM code page " + oem, "the console's code page while razi ran");
}

// A conversion on a console of its own draws its progress line over and
// over, and clears it before it says what it wrote: no escape shows, and the
// message starts on the first row. Skipped without a console, as above.
void OnAConsoleTheProgressLineIsDrawnOver() {
  TempFolder temp;
  const std::string disc = temp.Path("disc");
  ExpectEqual(Razi({"sample", disc, "--frames", "600"}).status, 0, "razi sample's exit status");
  Run run = RunAndKeep(ChildPath(), {"own-console", "Press any key", RaziPath(), "convert", disc});
  if (run.status == 77) {
    std::printf("  (skipped: no console to start razi on)\n");
    return;
  }
  ExpectEqual(run.status, 0, "razi convert's exit status; its console showed " + run.out);
  const std::string shown = run.out.substr(run.out.find('\n') + 1);  // after the code page's line
  Expect(shown.starts_with("RAZI track complete!\n"), "what the console showed: " + Shown(shown));
  Expect(!Contains(shown, "\x1B") && !Contains(shown, "[K"), "an escape showed: " + Shown(shown));
}

// ---------------------------------------------------------------------------
// Paths: shares, the verbatim form, long paths, and forms that name no folder

// A share of its own for one check, as \\SERVER\share and as the folder it
// is: under Wine, \\SERVER\share is the folder dosdevices\unc\SERVER\share of
// the prefix (the Unix folder WINEPREFIX, drive Z:). Nothing when not under
// Wine, where a share must be set up by hand.
struct TestShare {
  std::string unc;
  std::string local;
};

std::optional<TestShare> MakeTestShare() {
  wchar_t prefix[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || prefix[0] != L'/') return std::nullopt;
  std::string unix_prefix = Utf8(std::wstring(prefix, length));
  std::replace(unix_prefix.begin(), unix_prefix.end(), '/', '\\');
  const std::string server = "zezoreduz-test-" + std::to_string(::GetCurrentProcessId());
  TestShare share{"\\\\" + server + "\\share", "Z:" + unix_prefix + "\\dosdevices\\unc\\" + server + "\\share"};
  MakeFolders(share.local);
  return share;
}

void RemoveTestShare(const TestShare& share) {
  std::error_code error;
  fs::remove_all(Native(FolderPart(share.local)), error);
}

// sample, convert, finalize and inspect in `disc`: a whole disc there, its
// track as short as a CD allows.
void ExpectADiscIn(const std::string& disc, const std::string& what) {
  ExpectEqual(Razi({"sample", disc, "--frames", "53"}).status, 0, what + ": sample");
  Run converted = Razi({"convert", disc});
  ExpectEqual(converted.status, 0, what + ": convert; it said " + converted.err);
  Expect(Contains(converted.out, "Track written: " + JoinPath(disc, "0.BIN")), what + ": " + converted.out);
  ExpectEqual(Razi({"finalize", disc}).status, 0, what + ": finalize");
  Run inspected = Razi({"inspect", disc});
  ExpectEqual(inspected.status, 0, what + ": inspect; it said " + inspected.out + inspected.err);
}

// A folder on a share, in its plain and its verbatim form, and a drive's
// folder in the verbatim form each hold a disc made there, and nowhere else;
// a path that names a device or only a computer is refused, and nothing is
// made.
void SharesAndVerbatimPathsNameTheirOwnPlace() {
  TempFolder temp;
  const std::string work = temp.Path("work");
  MakeFolders(work);
  if (std::optional<TestShare> share = MakeTestShare()) {
    Run made = RunAndKeep(RaziPath(), {"new", share->unc + "\\disc"}, work);
    ExpectEqual(made.status, 0, "razi new on a share; it said " + made.err);
    Expect(Contains(made.out, "Program folder made: " + share->unc + "\\disc"), "what new said: " + made.out);
    Expect(Exists(share->local + "\\disc\\zezoreduz.exe"), "the window program on the share");
    const std::string server = share->unc.substr(2, share->unc.find('\\', 2) - 2);
    for (const char* drive : {"C:\\", "Z:\\"}) {
      Expect(!Exists(std::string(drive) + server), std::string("new wrote to ") + drive + server);
    }
    Expect(SortedEntries(work).empty(), "new wrote into the current folder");

    // razi.exe itself on the share finds the window program beside it.
    const std::string tools = share->unc + "\\tools";
    MakeFolders(tools);
    std::error_code error;
    fs::copy_file(Native(RaziPath()), Native(tools + "\\razi.exe"), error);
    WriteFile(tools + "\\zezoreduz.exe", "MZ stands in for the window program");
    Run beside = RunAndKeep(tools + "\\razi.exe", {"new", share->unc + "\\from the share"}, work);
    ExpectEqual(beside.status, 0, "razi.exe on a share, new; it said " + beside.err);
    ExpectEqual(ReadFile(share->local + "\\from the share\\zezoreduz.exe"), "MZ stands in for the window program",
                "the window program copied from beside razi.exe on the share");

    ExpectADiscIn(share->unc + "\\plain", "a share");
    Expect(Exists(share->local + "\\plain\\0.BIN"), "the track on the share");
    const std::string verbatim = "\\\\?\\UNC\\" + share->unc.substr(2) + "\\verbatim";
    ExpectADiscIn(verbatim, "a share, verbatim");
    Expect(Exists(share->local + "\\verbatim\\RAZI.cue"), "the cue sheet on the share");
    RemoveTestShare(*share);
  } else {
    std::printf("  (no share to try outside Wine)\n");
  }
  ExpectADiscIn("\\\\?\\" + temp.Path("verbatim drive"), "a drive, verbatim");
  Expect(Exists(temp.Path("verbatim drive\\RAZI.cue")), "the cue sheet in the drive's folder");

  struct Refused {
    std::string path;
    std::string why;
  };
  const Refused refused[] = {
      {"NUL", "it names the device \\\\.\\NUL, not a file or folder"},
      {"\\\\.\\C:", "it names the device \\\\.\\C:, not a file or folder"},
      {temp.Path("x\\CON"), "it names the device \\\\.\\CON, not a file or folder"},
      {"\\\\zezoreduz-nowhere", "it names the computer \\\\zezoreduz-nowhere, not a folder it shares"},
      {"\\\\?\\" + temp.Path("x\\..\\y"), "a \\\\?\\ path is taken as it stands"},
      {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x", "a \\\\?\\ path must lead to a drive"},
      {temp.Path("a<b|c"), "Windows allows no < in a file or folder name"},
      {temp.Path("all*.mp4"), "Windows allows no * in a file or folder name"},
      {"\\\\?\\" + temp.Path("disc."), "the name \"disc.\" ends in a dot, which Explorer"},
  };
  const std::vector<std::string> before = SortedEntries(temp.path());
  for (const Refused& r : refused) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"sample", r.path},
                                                 std::vector<std::string>{"new", r.path},
                                                 std::vector<std::string>{"preview", "--video", r.path, work}}) {
      Run run = RunAndKeep(RaziPath(), args, work);
      ExpectEqual(run.status, 1, args[0] + " " + r.path + ": its exit status");
      Expect(run.err.starts_with("razi: error: cannot use " + r.path + ": " + r.why), "its message: " + run.err);
    }
  }
  ExpectEqual(Joined(SortedEntries(temp.path())), Joined(before), "a refused path made something");
  Expect(SortedEntries(work).empty(), "a refused path wrote into the current folder");
}

// A program folder whose path is longer than the 260 characters of old:
// every call gets the verbatim form.
void ALongProgramFolderConvertsAndFinalizes() {
  TempFolder temp;
  std::string disc = temp.path();
  while (disc.size() < 300) disc = JoinPath(disc, "a folder of forty characters, for length");
  MakeFolders(FolderPart(disc));  // sample makes the last folder only
  ExpectADiscIn(disc, "a path of " + std::to_string(disc.size()) + " characters");
  ExpectEqual(Entry(JoinPath(disc, "0.BIN")).size, 11760 * 53 + 81620, "the track");
}

// ffmpeg is looked for beside razi.exe first, then on PATH, and never in the
// current folder, where a download might lie.
void FfmpegIsFoundBesideRaziFirst() {
  TempFolder temp;
  const std::string tools = temp.Path("tools"), work = temp.Path("work");
  MakeFolders(tools);
  MakeFolders(work);
  std::error_code error;
  fs::copy_file(Native(RaziPath()), Native(JoinPath(tools, "razi.exe")), error);
  Expect(!error, "cannot copy razi.exe");
  for (const char* program : {"ffmpeg.exe", "ffprobe.exe"}) {
    fs::copy_file(Native(JoinPath(FakeFfmpegFolder(), program)), Native(JoinPath(work, program)), error);
    Expect(!error, std::string("cannot copy ") + program);
  }
  MakeVideo(temp.Path("v.mkv"), 15, true);
  const std::string razi = JoinPath(tools, "razi.exe");
  {
    ScopedVariable search(L"PATH", temp.Path("nothing here"));
    Run run = RunAndKeep(razi, {"prepare", temp.Path("v.mkv"), temp.Path("disc")}, work);
    ExpectEqual(run.status, 1, "prepare with ffmpeg in the current folder only");
    Expect(Contains(run.err, "into the folder razi.exe is in, or into a folder on PATH"), "its message: " + run.err);
  }
  for (const char* program : {"ffmpeg.exe", "ffprobe.exe"}) {
    fs::rename(Native(JoinPath(work, program)), Native(JoinPath(tools, program)), error);
    Expect(!error, std::string("cannot move ") + program);
  }
  {
    ScopedVariable search(L"PATH", temp.Path("nothing here"));
    Run run = RunAndKeep(razi, {"prepare", temp.Path("v.mkv"), temp.Path("disc")}, work);
    ExpectEqual(run.status, 0, "prepare with ffmpeg beside razi.exe; it said " + run.err);
    ExpectPrepared(temp.Path("disc\\Files"), 15, true);
  }
}

// A folder given with "/" as its separator, as many programs write paths:
// extract names the files it made there with "\" only.
void ExtractNamesItsFilesWithOneSeparator() {
  TempFolder temp;
  const std::string disc = temp.Path("disc");
  ExpectEqual(Razi({"sample", disc, "--frames", "2"}).status, 0, "razi sample's exit status");
  ExpectEqual(Razi({"convert", disc}).status, 0, "razi convert's exit status");
  std::string forward = temp.Path("out");
  std::replace(forward.begin(), forward.end(), '\\', '/');
  Run run = Razi({"extract", JoinPath(disc, "0.BIN"), forward});
  ExpectEqual(run.status, 0, "razi extract's exit status; it said " + run.err);
  ExpectEqual(run.out,
              "Extracted 2 frames as " + temp.Path("out\\0.png") + " ... 1.png and 5879 audio bytes as " +
                  temp.Path("out\\audio.wav") + "\n",
              "what extract said");
}

// What razi prints is UTF-8 with the line ends of Linux, whatever the code page.
void OutputIsUtf8WithPlainLineEnds() {
  TempFolder temp;
  Run run = Razi({"sample", temp.Path("\xC3\xBC\xE2\x82\xAC disc"), "--frames", "1"});
  ExpectEqual(run.out,
              "Sample workspace written: " + temp.Path("\xC3\xBC\xE2\x82\xAC disc\\Files") +
                  " (1 frames, 11 images and audio.wav)\n",
              "what sample said");
  Run usage = Razi({"sample"});
  ExpectEqual(usage.status, 2, "a usage error's status");
  Expect(!Contains(usage.err, "\r"), "a CR in " + Shown(usage.err));
}

// Started with no console and nothing to write to, as a scheduler or a
// window program may start it, razi still does its work.
void WorksWithoutAConsole() {
  TempFolder temp;
  Started razi;
  Expect(Start(RaziPath(), {"sample", temp.Path("disc"), "--frames", "2"}, DETACHED_PROCESS, &razi),
         "starting razi");
  Expect(Ended(razi.process), "razi did not end");
  DWORD code = 1;
  ::GetExitCodeProcess(razi.process, &code);
  ExpectEqual(code, 0, "razi's exit code");
  ExpectEqual(Entry(temp.Path("disc\\Files\\audio.wav")).size, 44 + 2 * 2940,
              "the sample's audio.wav");
}

}  // namespace
}  // namespace zezoreduz

// With a name, runs only that check.
int main(int argc, char** argv) {
  using namespace zezoreduz;
  struct Check {
    const char* name;
    void (*run)();
  };
  const Check kChecks[] = {
      {"QuotesArgumentsAsWindowsReadsThem", QuotesArgumentsAsWindowsReadsThem},
      {"EveryShortArgumentComesBackWhole", EveryShortArgumentComesBackWhole},
      {"CommandLinesAsTheCommandPromptWritesThem", CommandLinesAsTheCommandPromptWritesThem},
      {"RunProgramHandsOverArgumentsExactly", RunProgramHandsOverArgumentsExactly},
      {"RunProgramGivesLinesErrorsAndExitStatus", RunProgramGivesLinesErrorsAndExitStatus},
      {"RunProgramRunsInTheFolderGivenWithNothingOnStdin",
       RunProgramRunsInTheFolderGivenWithNothingOnStdin},
      {"RunProgramEndsAProgramWhoseOutputIsRefused", RunProgramEndsAProgramWhoseOutputIsRefused},
      {"RunProgramLooksOnPathOnly", RunProgramLooksOnPathOnly},
      {"RunProgramFeedsStdin", RunProgramFeedsStdin},
      {"FileHelpersKeepTheirPromises", FileHelpersKeepTheirPromises},
      {"ReplaceFolderSwapsWithTwoRenamesAndGoesBack", ReplaceFolderSwapsWithTwoRenamesAndGoesBack},
      {"PrepareMakesAWorkspaceFromAVideoOfAnyName", PrepareMakesAWorkspaceFromAVideoOfAnyName},
      {"PrepareReplacesFilesOnlyWithForceAndKeepsTheUsersOwn",
       PrepareReplacesFilesOnlyWithForceAndKeepsTheUsersOwn},
      {"PrepareWithoutFfmpegSaysWhereToPutIt", PrepareWithoutFfmpegSaysWhereToPutIt},
      {"AKilledPrepareEndsFfmpegAndIsCleanedUpByTheNext",
       AKilledPrepareEndsFfmpegAndIsCleanedUpByTheNext},
      {"AnInterruptedPrepareCleansUpFirst", AnInterruptedPrepareCleansUpFirst},
      {"AnInterruptedSampleLeavesNoTemporaries", AnInterruptedSampleLeavesNoTemporaries},
      {"BurnChecksTheDiscAndSaysHowToBurnIt", BurnChecksTheDiscAndSaysHowToBurnIt},
      {"NewCopiesTheWindowProgramFromBesideRazi", NewCopiesTheWindowProgramFromBesideRazi},
      {"OutputIsUtf8WithPlainLineEnds", OutputIsUtf8WithPlainLineEnds},
      {"ExtractNamesItsFilesWithOneSeparator", ExtractNamesItsFilesWithOneSeparator},
      {"WorksWithoutAConsole", WorksWithoutAConsole},
      {"SharesAndVerbatimPathsNameTheirOwnPlace", SharesAndVerbatimPathsNameTheirOwnPlace},
      {"ALongProgramFolderConvertsAndFinalizes", ALongProgramFolderConvertsAndFinalizes},
      {"FfmpegIsFoundBesideRaziFirst", FfmpegIsFoundBesideRaziFirst},
      {"StartedFromExplorerItWaitsForAKey", StartedFromExplorerItWaitsForAKey},
      {"OnAConsoleTheProgressLineIsDrawnOver", OnAConsoleTheProgressLineIsDrawnOver},
  };
  int failed_checks = 0;
  std::size_t run = 0;
  for (const Check& check : kChecks) {
    if (argc > 1 && std::string(argv[1]) != check.name) continue;
    ++run;
    std::printf("[ RUN  ] %s\n", check.name);
    std::fflush(stdout);
    const int before = g_failures;
    check.run();
    const bool ok = g_failures == before;
    failed_checks += ok ? 0 : 1;
    std::printf("[ %s ] %s\n", ok ? " OK " : "FAIL", check.name);
    std::fflush(stdout);
  }
  std::printf("%d of %zu checks failed\n", failed_checks, run);
  return failed_checks == 0 && run > 0 ? 0 : 1;
}
