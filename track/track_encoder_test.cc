#include "track/track_encoder.h"

#include <algorithm>

#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::MakeImage;
using testing::UniformImage;

// The converter has always quantized as a chain of tests, each on the value
// the one before it left: every value a sample may hold gives its level.
TEST(RoundHex, GivesTheLevelsOfTheChainOfThresholds) {
  for (int v = -32768; v <= 32767; ++v) {
    ASSERT_EQ(RoundHex(static_cast<std::int16_t>(v)), testing::ReferenceRoundHex(v)) << v;
  }
  struct Case {
    std::int16_t value, level;
  };
  const Case edges[] = {{0, 0},   {16, 0},   {17, 1},   {32, 1},  {33, 2},
                        {48, 2},  {128, 7},  {129, 8},  {240, 14}, {241, 15}, {255, 15}};
  for (const Case& c : edges) EXPECT_EQ(RoundHex(c.value), c.level) << c.value;
}

// Decodes with every decoder, expecting them to agree, and returns the frame.
FrameBuffer Decode(const Bytes& image) {
  std::span<const std::uint8_t, kImageBytesRead> bytes(image.data(), kImageBytesRead);
  FrameBuffer portable, fastest;
  // The two buffers start with different fills, so a byte that neither decoder writes shows up as
  // a disagreement instead of passing unnoticed.
  portable.fill(0xEE);
  fastest.fill(0xDD);
  DecodeFrameImage(bytes, &portable, Decoder::kPortable);
  DecodeFrameImage(bytes, &fastest, Decoder::kFastest);
  EXPECT_EQ(portable, fastest) << "the decoders disagree";
  return portable;
}

TEST(DecodeFrameImage, TheDecodersAgreeOnRandomImages) {
  // A fixed seed makes every run use the same images. The unsigned arithmetic wraps at 32 bits by
  // definition, and each byte comes from bits 23 to 30 of the state.
  std::uint32_t state = 12345;
  for (int round = 0; round < 50; ++round) {
    Bytes image(kImageBytesRead);
    for (std::uint8_t& b : image) {
      state = state * 1103515245 + 12345;
      b = static_cast<std::uint8_t>(state >> 23);
    }
    // The returned frame isn't needed, since the comparison happens inside Decode.
    Decode(image);
  }
}

TEST(DecodeFrameImage, UniformImagesPackTwoLevelsPerByte) {
  struct Case {
    std::uint8_t sample, packed;
  };
  const Case cases[] = {{0, 0x00}, {16, 0x00}, {17, 0x11}, {255, 0xFF}, {128, 0x77}};
  for (const Case& c : cases) {
    FrameBuffer frame = Decode(UniformImage(c.sample));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [&](std::uint8_t b) { return b == c.packed; }))
        << "sampled " << int{c.sample};
  }
}

TEST(DecodeFrameImage, ReadsOnlyTheSampledBytesOfTheFirst19253) {
  Bytes image = MakeImage([](int) { return 0; }, 19253, 0xFF);
  FrameBuffer frame = Decode(image);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DecodeFrameImage, LeftPixelInTheHighNibble) {
  // Pixels 0 and 1 of the stored bottom row: 241 then 17.
  Bytes image = MakeImage([](int p) { return p == 0 ? 241 : p == 1 ? 17 : 0; });
  FrameBuffer frame = Decode(image);
  // 3160 is 79 x 40, the start of the last row in the buffer. 241 gives level 15 and 17 gives
  // level 1, hence 0xF1; swapped nibbles would give 0x1F.
  EXPECT_EQ(frame[3160], 0xF1);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 3199);
}

TEST(DecodeFrameImage, TheStoredBottomRowEndsTheBuffer) {
  // Stored first: the picture's bottom row bright, everything else dark; the
  // top row gets a ramp so that its order within the row shows too.
  Bytes image = MakeImage([](int p) -> std::uint8_t {
    int stored_row = p / 80, col = p % 80;
    if (stored_row == 0) return 255;
    if (stored_row == 79) return static_cast<std::uint8_t>(col * 3 + 17);
    return 0;
  });
  FrameBuffer frame = Decode(image);
  for (std::size_t i = 3160; i < 3200; ++i) EXPECT_EQ(frame[i], 0xFF) << i;
  for (std::size_t i = 40; i < 3160; ++i) ASSERT_EQ(frame[i], 0) << i;
  for (std::size_t pair = 0; pair < 40; ++pair) {
    auto level = [](int col) { return RoundHex(static_cast<std::int16_t>(col * 3 + 17)); };
    int left = level(static_cast<int>(2 * pair)), right = level(static_cast<int>(2 * pair + 1));
    EXPECT_EQ(frame[pair], left * 16 + right) << pair;
  }
}

TEST(FrameBlocks, MarkersPixelsAndOneAudioBytePerGroup) {
  Bytes audio(kAudioBytesPerFrame);
  // Neighbouring audio bytes differ by 13 modulo 256, so audio shifted by one group would be
  // caught.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i * 13 + 1);
  FrameBuffer frame;
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
  // The fill, 238, equals none of the markers, so a marker byte left unwritten fails below.
  Bytes out(kFrameSize, 0xEE);
  std::span<std::uint8_t, kFrameSize> all(out.data(), kFrameSize);
  std::span<const std::uint8_t, kAudioBytesPerFrame> groups(audio.data(), kAudioBytesPerFrame);
  // The blocks take 670, 1600 and 670 groups of four bytes: 2680 + 6400 + 2680 = 11760, with no
  // gap or overlap.
  WriteHeaderBlock(all.first<2680>(), groups.first<670>());
  WritePixelBlock(frame, all.subspan<2680, 6400>(), groups.subspan<670, 1600>());
  WriteTrailerBlock(all.last<2680>(), groups.last<670>());

  for (std::size_t g = 0; g < kGroupsPerFrame; ++g) {
    const std::uint8_t* group = &out[4 * g];
    ASSERT_EQ(group[3], audio[g]) << "group " << g;
    if (g < 670) {
      ASSERT_EQ(Bytes(group, group + 3), Bytes(3, 225)) << "group " << g;
    } else if (g < 2270) {
      std::size_t j = g - 670;
      ASSERT_EQ(group[0], frame[2 * j]) << "group " << g;
      ASSERT_EQ(group[1], frame[2 * j + 1]) << "group " << g;
      ASSERT_EQ(group[2], 90) << "group " << g;
    } else {
      ASSERT_EQ(Bytes(group, group + 3), Bytes(3, 210)) << "group " << g;
    }
  }
}

TEST(TrackFormat, Sizes) {
  EXPECT_EQ(kFrameSize, 11760u);
  EXPECT_EQ(kFrameSize % 2352, 0u) << "a frame is whole audio CD sectors";
  EXPECT_EQ(TrackLength(0), 81620);
  EXPECT_EQ(TrackLength(10), 199220);
  EXPECT_EQ(AudioBytesNeeded(101), 43 + 2940 * 101);
  // A negative count is treated as zero frames, which leaves just the skipped bytes.
  EXPECT_EQ(AudioBytesNeeded(-5), 43);
}

}  // namespace
}  // namespace zezoreduz
