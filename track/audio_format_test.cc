/*
 * Builds small audio files byte by byte and checks what CheckAudioFile, CheckAudioFormat and
 * SoundFilter make of them. FmtBody lays out the body of a format chunk, PutChunk wraps a body in
 * a chunk, and Wav joins chunks into a file; Describe then turns the check's answer into one
 * string that a table of cases can compare. The filter tests take another path: Carried runs a
 * file through SoundFilter in pieces, and OnlySound works out the expected bytes from the bounds
 * of the sound. Outside Windows, a last test passes headers written by ffmpeg through Describe
 * too.
 */
#include "track/audio_format.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "samples/byte_writer.h"
#include "samples/wav.h"
#ifndef _WIN32
#include "tests/run_program.h"
#endif
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using Chunks = std::vector<std::pair<const char*, Bytes>>;

constexpr std::uint16_t kPcm = 0x0001;
constexpr std::uint16_t kFloat = 0x0003;
constexpr std::uint16_t kExtensible = 0xFFFE;

// The defaults spell the playable format, 8-bit mono PCM at 44100 Hz, so Format{} stands for it
// throughout the tests.
struct Format {
  std::uint16_t tag = kPcm;
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 8;
  std::uint16_t sub_format = kPcm;  // for kExtensible
};

// The size field counts the body without its pad byte, while the chunk still takes up an even
// number of bytes. A body of 5 bytes gives a size of 5 and 14 bytes in total: 8 of header, 5 of
// body, 1 of padding.
void PutChunk(Bytes* out, const char* name, const Bytes& body) {
  PutText(out, name);
  PutLittleEndian(out, static_cast<std::uint32_t>(body.size()), 4);
  out->insert(out->end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out->push_back(0);
}

// Gives 16 bytes for a plain format and 40 for an extensible one. Tests that cut or patch the
// result rely on the offsets: the tag at 0, the channels at 2, the bits at 14, the sub-format at
// 24.
Bytes FmtBody(const Format& f) {
  Bytes body;
  // Bits are rounded up to whole bytes: 24 bits on 6 channels make blocks of 6 * 3 = 18 bytes, and
  // the 0 bits of the MP3 cases make (0 + 7) / 8 = 0.
  const std::uint32_t block = f.channels * ((f.bits + 7) / 8u);
  PutLittleEndian(&body, f.tag, 2);
  PutLittleEndian(&body, f.channels, 2);
  PutLittleEndian(&body, f.rate, 4);
  PutLittleEndian(&body, f.rate * block, 4);
  PutLittleEndian(&body, block, 2);
  PutLittleEndian(&body, f.bits, 2);
  if (f.tag == kExtensible) {
    // The 22 counts what follows it: 2 bytes of bits, 4 of speaker positions and the 16 of the
    // GUID, which starts with the sub-format.
    PutLittleEndian(&body, 22, 2);  // the extension's size
    PutLittleEndian(&body, f.bits, 2);
    PutLittleEndian(&body, f.channels == 1 ? 0x4 : 0x3, 4);  // speaker positions
    PutLittleEndian(&body, f.sub_format, 2);
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
      body.push_back(b);
    }
  }
  return body;
}

// A WAV file's start: RIFF/WAVE, the chunks given, and the head of "data".
Bytes Wav(const Chunks& chunks, const char* riff = "RIFF") {
  Bytes out;
  PutText(&out, riff);
  // This size stays 1000 whatever the real length: with a plain format chunk alone the file has 12
  // + 24 + 108 = 144 bytes.
  PutLittleEndian(&out, 1000, 4);
  PutText(&out, "WAVE");
  for (const auto& [name, body] : chunks) PutChunk(&out, name, body);
  PutText(&out, "data");
  PutLittleEndian(&out, 100, 4);
  out.insert(out.end(), 100, 0x80);
  return out;
}

Bytes Wav(const Format& f) { return Wav(Chunks{{"fmt ", FmtBody(f)}}); }

// A playable answer that still names a format gets a string no case expects, so such a mixed
// answer fails its case.
std::string Describe(const Bytes& head) {
  AudioFormatCheck check = CheckAudioFormat(head);
  if (check.playable) return check.found.empty() ? "playable" : "playable, yet found: " + check.found;
  return check.found;
}

TEST(AudioFormatTest, TellsThePlayableFormatFromEveryOther) {
  struct Case {
    Bytes head;
    std::string expected;
  };
  Bytes odd_junk(5, 0xEE);
  Format cd_quality{kPcm, 2, 44100, 16};
  // The last two cases put the format beyond the first kAudioHeadBytes: the smaller LIST moves its
  // chunk header to 12 + 8 + 65546 = 65566. A check that looked only at the file's head would fail
  // them.
  const Case cases[] = {
      {WavHeader(2940), "playable"},  // what razi sample and prepare write
      {Wav(Format{}), "playable"},
      {Wav(Format{kPcm, 2, 48000, 16}), "16-bit stereo PCM at 48000 Hz"},
      {Wav(Format{kPcm, 1, 22050, 8}), "8-bit mono PCM at 22050 Hz"},
      {Wav(Format{kPcm, 2, 44100, 8}), "8-bit stereo PCM at 44100 Hz"},
      {Wav(Format{kPcm, 1, 44100, 16}), "16-bit mono PCM at 44100 Hz"},
      {Wav(Format{kPcm, 6, 96000, 24}), "24-bit 6-channel PCM at 96000 Hz"},
      {Wav(Format{kFloat, 2, 44100, 32}), "32-bit float stereo at 44100 Hz"},
      {Wav(Format{0x0055, 2, 44100, 0}), "MP3 (format 0x0055)"},
      {Wav(Format{0x0006, 1, 8000, 8}), "A-law (format 0x0006)"},
      {Wav(Format{0x1234, 1, 44100, 8}), "format 0x1234"},
      // The extensible header names its format by a GUID.
      {Wav(Format{kExtensible, 1, 44100, 8, kPcm}), "playable"},
      {Wav(Format{kExtensible, 2, 44100, 16, kPcm}), "16-bit stereo PCM at 44100 Hz"},
      {Wav(Format{kExtensible, 2, 48000, 32, kFloat}), "32-bit float stereo at 48000 Hz"},
      {Wav(Format{kExtensible, 2, 44100, 0, 0x0055}), "MP3 (format 0x0055)"},
      {[] {
         Bytes head = Wav(Format{kExtensible, 1, 44100, 8, kPcm});
         // The offset adds the RIFF header (12), the chunk header (8), the GUID's place in the
         // body (24) and its last index (15). The sub-format still says PCM, so the case holds
         // only when the rest of the GUID is compared too.
         head[12 + 8 + 24 + 15] ^= 1;  // the GUID's last byte
         return head;
       }(),
       "an extensible format of unknown kind"},
      // Other chunks may come before the format; an odd one is padded.
      {Wav({{"JUNK", odd_junk}, {"fmt ", FmtBody(Format{})}}), "playable"},
      {Wav({{"LIST", Bytes(30, 'x')}, {"bext", Bytes(7, 1)}, {"fmt ", FmtBody(cd_quality)}}),
       "16-bit stereo PCM at 44100 Hz"},
      {Wav({{"ds64", Bytes(28, 0)}, {"fmt ", FmtBody(cd_quality)}}, "RF64"), "16-bit stereo PCM at 44100 Hz"},
      // Metadata of any size may come first, as some editors write it.
      {Wav({{"LIST", Bytes(kAudioHeadBytes + 10, 'x')}, {"fmt ", FmtBody(Format{})}}), "playable"},
      {Wav({{"LIST", Bytes(kAudioHeadBytes * 3 + 1, 'x')}, {"fmt ", FmtBody(cd_quality)}}),
       "16-bit stereo PCM at 44100 Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.head), c.expected);
}

TEST(AudioFormatTest, AMalformedHeaderCannotBeRead) {
  const std::string unreadable = "a WAV header whose format cannot be read";
  Bytes short_fmt = FmtBody(Format{});
  // Cuts off the bits field at bytes 14 and 15. PutChunk then writes 14 as the size, so the chunk
  // itself stays well formed.
  short_fmt.resize(14);
  Bytes short_extensible = FmtBody(Format{kExtensible, 1, 44100, 8, kPcm});
  // Keeps the extension's size field, which still promises 22 bytes, but none of those bytes.
  short_extensible.resize(18);
  Bytes no_channels = FmtBody(Format{});
  // This is the low byte of the channel count; the high byte is 0 already, so the count becomes 0.
  no_channels[2] = 0;
  Bytes huge_junk = Wav({{"JUNK", Bytes(4, 0)}, {"fmt ", FmtBody(Format{})}});
  // Byte 16 is the low byte of the size, 4 bytes into the chunk at 12. The size goes from 4 to
  // 255, so the body would end at 20 + 255 = 275 in a file of 156 bytes.
  huge_junk[16] = 0xFF;  // the JUNK chunk now runs far past the end
  Bytes endless_chunks;
  PutText(&endless_chunks, "RIFF");
  PutLittleEndian(&endless_chunks, 100, 4);
  PutText(&endless_chunks, "WAVE");
  // Empty chunks take 8 bytes each, so a valid format chunk does follow, at 12 + 40000. The
  // expected answer therefore rests on the check giving up after some number of chunks, not on a
  // missing format.
  for (int k = 0; k < 5000; ++k) PutChunk(&endless_chunks, "JUNK", {});
  PutChunk(&endless_chunks, "fmt ", FmtBody(Format{}));

  EXPECT_EQ(Describe(Wav(Chunks{})), unreadable) << "no format chunk before the samples";
  EXPECT_EQ(Describe(Wav({{"fmt ", short_fmt}})), unreadable) << "a format chunk too short";
  EXPECT_EQ(Describe(Wav({{"fmt ", short_extensible}})), unreadable) << "an extensible one without its GUID";
  EXPECT_EQ(Describe(Wav({{"fmt ", no_channels}})), unreadable) << "no channels";
  EXPECT_EQ(Describe(huge_junk), unreadable) << "a chunk longer than the file";
  EXPECT_EQ(Describe(endless_chunks), unreadable) << "more chunks before the format than a WAV file has";
}

// The chunks of a WAV file may come in any order: the format is found after
// the samples too.
TEST(AudioFormatTest, TheFormatIsFoundAfterTheSamples) {
  // Both bodies before the format have odd lengths, so the format chunk lies at 12 + 14 + 18 = 44
  // and a walk that forgot the pad bytes would miss it.
  auto samples_first = [](const Format& f) {
    Bytes wav;
    PutText(&wav, "RIFF");
    PutLittleEndian(&wav, 100, 4);
    PutText(&wav, "WAVE");
    PutChunk(&wav, "data", Bytes(5, 0x80));
    PutChunk(&wav, "LIST", Bytes(9, 'x'));
    PutChunk(&wav, "fmt ", FmtBody(f));
    return wav;
  };
  EXPECT_EQ(Describe(samples_first(Format{})), "playable");
  EXPECT_EQ(Describe(samples_first(Format{kPcm, 2, 48000, 16})), "16-bit stereo PCM at 48000 Hz");
}

// Only the chunks' headers are read on the way to the format, so a reader
// that fails is told, and a file of gigabytes costs a few reads.
TEST(AudioFormatTest, AFileIsReadOnlyWhereItsChunkHeadersAre) {
  const Bytes fmt_chunk = [] {
    Bytes chunk;
    PutChunk(&chunk, "fmt ", FmtBody(Format{kPcm, 1, 22050, 8}));
    return chunk;
  }();
  // Fits an unsigned 32-bit size field but not a signed one, and is even, so no pad byte shifts
  // fmt_at.
  constexpr std::uint64_t kData = std::uint64_t{3} << 30;  // 3 GB of samples before the format
  const std::uint64_t fmt_at = 12 + 8 + kData;
  const std::uint64_t size = fmt_at + fmt_chunk.size();
  std::vector<std::uint64_t> offsets;
  // Serves the huge file from two short buffers, the first 20 bytes and the format chunk. An
  // offset within the samples gives 0 bytes and no error.
  auto read = [&](std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) {
    offsets.push_back(offset);
    Bytes header;
    PutText(&header, "RIFF");
    PutLittleEndian(&header, 0xFFFFFFF0, 4);
    PutText(&header, "WAVE");
    PutText(&header, "data");
    PutLittleEndian(&header, static_cast<std::uint32_t>(kData), 4);
    const Bytes& from = offset >= fmt_at ? fmt_chunk : header;
    const std::uint64_t start = offset >= fmt_at ? offset - fmt_at : offset;
    *got = 0;
    for (; *got < out.size() && start + *got < from.size(); ++*got) out[*got] = from[start + *got];
    return 0;
  };
  int error = 0;
  AudioFormatCheck check = CheckAudioFile(size, read, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(check.found, "8-bit mono PCM at 22050 Hz");
  // The exact list fixes how the check groups its reads: the RIFF header, the data chunk's header,
  // then the format chunk's header and its body 8 bytes on. Reading the format chunk in one go
  // would fail here.
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 12, fmt_at, fmt_at + 8}));

  auto failing = [](std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) {
    // The first read succeeds and gives a WAV header, so the error has to come through from a
    // later read.
    if (offset > 0) return EIO;
    const char riff[] = "RIFF\x10\0\0\0WAVE";
    *got = std::min<std::size_t>(out.size(), 12);
    std::copy_n(riff, *got, out.begin());
    return 0;
  };
  // The answer is dropped because it means nothing once an error is set.
  CheckAudioFile(1000, failing, &error);
  EXPECT_EQ(error, EIO);
}

// Cut short anywhere, a header is either no WAV header at all (before "WAVE"
// is complete), or unreadable until the whole format chunk is there.
TEST(AudioFormatTest, ATruncatedHeaderIsUnreadableUntilItsFormatIsComplete) {
  const Bytes full = Wav({{"JUNK", Bytes(3, 0)}, {"fmt ", FmtBody(Format{kPcm, 2, 48000, 16})}});
  // The RIFF header, the JUNK chunk with its pad byte (8 + 3 + 1), the format chunk's header and
  // its body: 48. Cuts of 12 to 47 bytes are unreadable, and 48 is the first that is enough.
  const std::size_t fmt_end = 12 + 12 + 8 + 16;
  for (std::size_t length = 0; length < full.size(); ++length) {
    Bytes head(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    std::string expected = length < 12          ? "playable"
                           : length < fmt_end  ? "a WAV header whose format cannot be read"
                                                : "16-bit stereo PCM at 48000 Hz";
    ASSERT_EQ(Describe(head), expected) << "cut to " << length << " bytes";
  }
}

TEST(AudioFormatTest, AFileWithoutAWavHeaderIsCarriedAsItIs) {
  using namespace std::string_view_literals;
  // Takes a string_view because the headers hold zero bytes, at which a plain C string would end.
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  EXPECT_EQ(Describe({}), "playable");
  EXPECT_EQ(Describe(testing::MakeAudio(5000)), "playable");
  EXPECT_EQ(Describe(text("ID3\x04\x00\x00\x00\x00\x00\x00 an MP3 file"sv)), "playable");
  // The literal is split before "AVI" because A is a hex digit and would otherwise join the escape
  // \x00.
  EXPECT_EQ(Describe(text("RIFF\x10\x00\x00\x00" "AVI LIST"sv)), "playable") << "RIFF, but not WAVE";
}

// The bytes a disc carries of `file`, filtered in pieces of `piece` bytes.
Bytes Carried(const Bytes& file, std::size_t piece) {
  Bytes out = file;
  // The constructor sees the whole file as its head but uses none of it up: Filter still starts at
  // the first byte.
  SoundFilter filter(file);
  for (std::size_t at = 0; at < out.size(); at += piece) {
    filter.Filter(std::span(out).subspan(at, std::min(piece, out.size() - at)));
  }
  return out;
}

// `file` with the bytes outside [begin, end) silent.
Bytes OnlySound(Bytes file, std::size_t begin, std::size_t end) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (i < begin || i >= end) file[i] = kSilentByte;
  }
  return file;
}

TEST(SoundFilterTest, OnlyTheDataChunkOfAWavFileIsSound) {
  auto samples = [](std::size_t n) {
    Bytes bytes;
    // Neighbouring samples differ by 13 modulo 256, so a shift by one byte shows. The value 128
    // turns up too, at i = 29, and has to pass like any other sample.
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(7 + 13 * i));
    return bytes;
  };
  auto riff = [](const char* name) {
    Bytes out;
    PutText(&out, name);
    PutLittleEndian(&out, 1000, 4);
    PutText(&out, "WAVE");
    return out;
  };
  // Takes the size apart from the body so that a header can contradict its data, as the sizes 0,
  // 0xFFFFFFFF and 5000 do below. It adds no pad byte; an odd body needs one by hand.
  auto chunk = [](Bytes out, const char* name, const Bytes& body, std::uint32_t size) {
    PutText(&out, name);
    PutLittleEndian(&out, size, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes file;
    std::size_t sound_begin, sound_end;
  };
  const Bytes canonical = [&] {
    Bytes wav = WavHeader(300);
    Bytes body = samples(300);
    wav.insert(wav.end(), body.begin(), body.end());
    return wav;
  }();
  const Bytes fmt = FmtBody(Format{});
  // The samples start at 12 + 24 + 34 + 8 = 78, where 34 is the LIST chunk with its header.
  const Bytes with_list = chunk(chunk(chunk(riff("RIFF"), "fmt ", fmt, 16), "LIST", Bytes(26, 'L'), 26),
                                "data", samples(200), 200);
  Bytes list_after = chunk(chunk(riff("RIFF"), "fmt ", fmt, 16), "data", samples(101), 101);
  // Neither 0 nor 128, so the comparison fails if the filter passes it as sound. It lies at 44 +
  // 101 = 145, the first byte past the samples.
  list_after.push_back(0x55);  // the data chunk's pad byte
  list_after = chunk(list_after, "LIST", Bytes(40, 'L'), 40);
  const Case cases[] = {
      {"the 44-byte header razi writes", canonical, 44, canonical.size()},
      {"a LIST chunk before the samples, as ffmpeg writes one", with_list, 78, with_list.size()},
      {"chunks after the samples, behind a pad byte", list_after, 44, 145},
      {"a data size of 0: the samples run to the end",
       chunk(chunk(riff("RIFF"), "fmt ", fmt, 16), "data", samples(90), 0), 44, 134},
      {"a data size of 0xFFFFFFFF: the same",
       chunk(chunk(riff("RF64"), "fmt ", fmt, 16), "data", samples(90), 0xFFFFFFFF), 44, 134},
      {"a data size past the end of the file",
       chunk(chunk(riff("RIFF"), "fmt ", fmt, 16), "data", samples(90), 5000), 44, 134},
      {"no data chunk at all: only silence", chunk(riff("RIFF"), "fmt ", fmt, 16), 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes expected = OnlySound(c.file, c.sound_begin, c.sound_end);
    // The piece sizes cut chunk headers at different points, which the filter has to bridge
    // between calls. Where the samples start at byte 44, a piece of 43 leaves the last byte of the
    // data size for the second call.
    for (std::size_t piece : {c.file.size(), std::size_t{1}, std::size_t{7}, std::size_t{43}}) {
      ASSERT_EQ(Carried(c.file, piece), expected) << c.what << ", in pieces of " << piece;
    }
  }
}

TEST(SoundFilterTest, AFileWithoutAWavHeaderIsCarriedUnchanged) {
  const Bytes raw = testing::MakeAudio(5000);
  EXPECT_EQ(Carried(raw, raw.size()), raw);
  EXPECT_EQ(Carried(raw, 100), raw);
  Bytes avi;
  PutText(&avi, "RIFF");
  PutLittleEndian(&avi, 100, 4);
  PutText(&avi, "AVI LIST and more");
  // Pieces of 5 bytes end the first call before the form name at byte 8, so the filter has to
  // judge the file by the head given to its constructor.
  EXPECT_EQ(Carried(avi, 5), avi) << "RIFF, but not WAVE";
}

#ifndef _WIN32  // ffmpeg is a Linux program here, run with fork and exec
using testing::HaveFfmpeg;

class AudioFormatFfmpegTest : public testing::TempFolderTest {};

TEST_F(AudioFormatFfmpegTest, ReadsTheHeadersFfmpegWrites) {
  // A machine without ffmpeg skips the test instead of failing it.
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  const Case cases[] = {
      {{"-c:a", "pcm_u8", "-ac", "1", "-ar", "44100"}, "playable"},
      {{"-c:a", "pcm_u8", "-ac", "1", "-ar", "44100", "-rf64", "always"}, "playable"},
      {{"-c:a", "pcm_u8", "-ac", "1", "-ar", "44100", "-metadata", "title=x"}, "playable"},
      {{"-c:a", "pcm_s16le", "-ac", "2", "-ar", "48000"}, "16-bit stereo PCM at 48000 Hz"},
      {{"-c:a", "pcm_u8", "-ac", "1", "-ar", "22050"}, "8-bit mono PCM at 22050 Hz"},
      {{"-c:a", "pcm_f32le", "-ac", "2", "-ar", "44100"}, "32-bit float stereo at 44100 Hz"},
      {{"-c:a", "pcm_s24le", "-ac", "6", "-ar", "44100"}, "24-bit 6-channel PCM at 44100 Hz"},
      {{"-c:a", "pcm_alaw", "-ac", "1", "-ar", "8000"}, "A-law (format 0x0006)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = Path(std::to_string(n++) + ".wav");
    // The tone comes from ffmpeg's own lavfi generator, so no input file is needed. The options go
    // after the input and before the output name, which makes them apply to the output.
    std::vector<std::string> args{"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(out);
    ASSERT_EQ(testing::RunProgram("/usr/bin/env", args).exit_status, 0) << out;
    Bytes head = testing::ReadFile(out);
    // Leaves only the start of the larger files, as a caller with just the head would have. The
    // 6-channel case has 8820 * 18 = 158760 bytes of samples and is cut.
    if (head.size() > kAudioHeadBytes) head.resize(kAudioHeadBytes);
    EXPECT_EQ(Describe(head), c.expected) << c.options[1];
  }
}
#endif

}  // namespace
}  // namespace zezoreduz
