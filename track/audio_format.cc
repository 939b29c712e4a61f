#include "track/audio_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "track/track_encoder.h"

namespace zezoreduz {

namespace {

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", the length, "WAVE"
constexpr std::size_t kChunkHeaderSize = 8;  // the name, the length
constexpr std::size_t kFmtBaseSize = 16;     // the fields every "fmt " chunk has
constexpr std::size_t kFmtExtensibleSize = 40;
constexpr std::size_t kSubFormatOffset = 24;

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

constexpr std::uint16_t kPlayableChannels = 1;
constexpr std::uint32_t kPlayableRate = kAudioSampleRate;
constexpr std::uint16_t kPlayableBits = 8;

// An extensible format's sub-format GUID is a plain format tag (two bytes,
// little-endian) followed by these bytes.
constexpr std::uint8_t kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr char kUnreadable[] = "a WAV header whose format cannot be read";

struct Named {
  std::uint16_t tag;
  const char* name;
};
constexpr Named kFormatNames[] = {
    {0x0002, "Microsoft ADPCM"}, {0x0006, "A-law"},      {0x0007, "mu-law"},
    {0x0011, "IMA ADPCM"},       {0x0031, "GSM 6.10"},   {0x0050, "MPEG audio"},
    {0x0055, "MP3"},             {0x00FF, "AAC"},        {0x0161, "WMA"},
    {0x2000, "AC-3"},            {0x2001, "DTS"},        {0xF1AC, "FLAC"},
};

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool HasText(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
  std::size_t length = std::strlen(text);
  return at + length <= bytes.size() && std::memcmp(bytes.data() + at, text, length) == 0;
}

bool IsWavHeader(std::span<const std::uint8_t> head) {
  // RF64 and BW64 are the same layout for files beyond 4 GB.
  return (HasText(head, 0, "RIFF") || HasText(head, 0, "RF64") || HasText(head, 0, "BW64")) &&
         HasText(head, 8, "WAVE");
}

// Chunks a WAV file may have before its format is found: real ones have a
// handful, so a longer walk through a file is over data that is no header.
constexpr int kMostChunks = 1024;

// The "fmt " chunk of a WAV file, as much of it as the format takes.
struct FmtChunk {
  std::uint32_t length = 0;  // as its header gives it
  std::uint8_t body[kFmtExtensibleSize] = {};
  std::span<const std::uint8_t> Body() const {
    return {body, std::min<std::size_t>(length, kFmtExtensibleSize)};
  }
};

// Finds the "fmt " chunk of the WAV file of `size` bytes, stepping over
// every other chunk, the samples too, wherever they are; each takes an even
// number of bytes. False when there is none whose body lies within the file,
// and *error when the file cannot be read.
bool FindFmtChunk(std::uint64_t size, const AudioReader& read, FmtChunk* fmt, int* error) {
  std::uint64_t at = kRiffHeaderSize;
  for (int chunks = 0; chunks < kMostChunks && at + kChunkHeaderSize <= size; ++chunks) {
    std::uint8_t header[kChunkHeaderSize];
    std::size_t got = 0;
    if (*error = read(at, header, &got); *error != 0 || got < kChunkHeaderSize) return false;
    const std::uint32_t length = Read32(header, 4);
    const std::uint64_t body = at + kChunkHeaderSize;
    if (HasText(header, 0, "fmt ")) {
      if (body + length > size) return false;
      fmt->length = length;
      const std::span<std::uint8_t> wanted(fmt->body, fmt->Body().size());
      if (*error = read(body, wanted, &got); *error != 0 || got < wanted.size()) return false;
      return true;
    }
    at = body + length + (length & 1);
  }
  return false;
}

std::string Hex(std::uint16_t tag) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", tag);
  return text;
}

std::string Channels(std::uint16_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "-channel";
}

std::string NamedFormat(std::uint16_t tag) {
  const Named* named = std::find_if(std::begin(kFormatNames), std::end(kFormatNames),
                                    [&](const Named& n) { return n.tag == tag; });
  if (named == std::end(kFormatNames)) return "format " + Hex(tag);
  return std::string(named->name) + " (format " + Hex(tag) + ")";
}

// What a data chunk's size says when a program that wrote the file could not
// go back to fill it in: the samples run to the end of the file.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

}  // namespace

AudioFormatCheck CheckAudioFile(std::uint64_t size, const AudioReader& read, int* error) {
  std::uint8_t riff[kRiffHeaderSize] = {};
  std::size_t got = 0;
  if (*error = read(0, riff, &got); *error != 0) return {};
  if (!IsWavHeader({riff, got})) return {};
  const AudioFormatCheck unreadable{false, kUnreadable};
  FmtChunk chunk;
  if (!FindFmtChunk(size, read, &chunk, error) || chunk.length < kFmtBaseSize) return unreadable;
  const std::span<const std::uint8_t> fmt = chunk.Body();
  std::uint16_t tag = Read16(fmt, 0);
  const std::uint16_t channels = Read16(fmt, 2);
  const std::uint32_t rate = Read32(fmt, 4);
  const std::uint16_t bits = Read16(fmt, 14);
  if (tag == kFormatExtensible) {
    if (fmt.size() < kFmtExtensibleSize) return unreadable;
    if (!std::equal(std::begin(kSubFormatGuidTail), std::end(kSubFormatGuidTail),
                    fmt.begin() + kSubFormatOffset + 2)) {
      return {false, "an extensible format of unknown kind"};
    }
    tag = Read16(fmt, kSubFormatOffset);
  }
  if (tag != kFormatPcm && tag != kFormatFloat) return {false, NamedFormat(tag)};
  if (channels == 0 || rate == 0 || bits == 0) return unreadable;
  if (tag == kFormatPcm && channels == kPlayableChannels && rate == kPlayableRate && bits == kPlayableBits) {
    return {};
  }
  const std::string kind = tag == kFormatPcm ? Channels(channels) + " PCM" : "float " + Channels(channels);
  return {false, std::to_string(bits) + "-bit " + kind + " at " + std::to_string(rate) + " Hz"};
}

AudioFormatCheck CheckAudioFormat(std::span<const std::uint8_t> bytes) {
  auto read = [bytes](std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) {
    const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
    *got = std::min(out.size(), bytes.size() - from);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), *got, out.begin());
    return 0;
  };
  int error = 0;
  return CheckAudioFile(bytes.size(), read, &error);
}

SoundFilter::SoundFilter(std::span<const std::uint8_t> head)
    : state_(IsWavHeader(head) ? State::kSilence : State::kRaw), left_(kRiffHeaderSize) {}

void SoundFilter::Filter(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    switch (state_) {
      case State::kRaw:
        return;
      case State::kSound:
      case State::kSilence: {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
        if (state_ == State::kSilence) std::fill_n(bytes.begin(), part, kSilentByte);
        bytes = bytes.subspan(part);
        left_ -= part;
        if (left_ > 0) break;
        if (state_ == State::kSound && pad_after_sound_) {
          state_ = State::kSilence;
          left_ = 1;
        } else {
          state_ = State::kChunkHeader;
        }
        break;
      }
      case State::kChunkHeader: {
        header_[header_bytes_++] = bytes.front();
        bytes.front() = kSilentByte;
        bytes = bytes.subspan(1);
        if (header_bytes_ < kChunkHeaderSize) break;
        header_bytes_ = 0;
        const std::uint32_t length = Read32(header_, 4);
        const bool data = !data_seen_ && HasText(header_, 0, "data");
        data_seen_ = data_seen_ || data;
        if (data && (length == 0 || length == kUnknownSize)) {
          left_ = UINT64_MAX;
        } else {
          left_ = data ? length : std::uint64_t{length} + (length & 1);
        }
        pad_after_sound_ = data && (length & 1) != 0;
        state_ = data ? State::kSound : State::kSilence;
        break;
      }
    }
  }
}

}  // namespace zezoreduz
