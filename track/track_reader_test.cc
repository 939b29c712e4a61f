#include "track/track_reader.h"

#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::MakeAudio;
using testing::MakeImage;
using testing::ReferenceTrack;
using testing::WriteFile;

class TrackReaderTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (int k = 0; k < 3; ++k) {
      // The cast wraps the values at 256, and the step of 50 for each image keeps the three
      // pictures apart, so frames returned in the wrong order would be noticed.
      images_.push_back(MakeImage([k](int p) { return static_cast<std::uint8_t>(p * 7 + k * 50); }));
    }
    // Exactly what three frames need: 43 skipped bytes and 2940 for each frame, 8863 in all.
    audio_ = MakeAudio(43 + 2940 * 3);
    track_ = ReferenceTrack(images_, audio_, 3);
  }

  TrackCheck Read(const Bytes& track) {
    WriteFile(Path("t.BIN"), track);
    return ReadTrack(Path("t.BIN"));
  }

  std::vector<Bytes> images_;
  Bytes audio_;
  Bytes track_;
};

TEST_F(TrackReaderTest, GivesBackEveryFramesPictureAndAudio) {
  WriteFile(Path("t.BIN"), track_);
  std::vector<std::int64_t> seen;
  TrackCheck check = ReadTrack(Path("t.BIN"), [&](std::int64_t frame, const FrameBuffer& picture,
                                                  std::span<const std::uint8_t, 2940> audio) {
    FrameBuffer expected;
    DecodeFrameImage(std::span<const std::uint8_t, kImageBytesRead>(
                         images_[static_cast<std::size_t>(frame)].data(), kImageBytesRead),
                     &expected);
    EXPECT_EQ(picture, expected) << "frame " << frame;
    // Frame 1 starts at 43 + 2940 = 2983 in the audio file.
    auto first = audio_.begin() + 43 + 2940 * frame;
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), first)) << "frame " << frame;
    seen.push_back(frame);
    return true;
  });
  EXPECT_EQ(check.result, TrackCheck::Result::kWellFormed);
  EXPECT_EQ(check.frames, 3);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_F(TrackReaderTest, FindsTheFirstFaultInEachBlock) {
  struct Case {
    std::size_t offset;
    const char* problem;
  };
  // Each offset is a frame start plus four bytes per group plus the byte within the group: 2 x
  // 11760 + 2939 x 4 + 2 = 35278. The messages count frames and groups from 1 but bytes of the
  // file from 0.
  const Case cases[] = {
      {11760 + 4 * 4 + 1,
       "fault at byte 11777 (frame 2, group 5 of 2940, header block): expected 225, found 226"},
      {670 * 4 + 2, "fault at byte 2682 (frame 1, group 671 of 2940, pixel block): expected 90, found 91"},
      {2 * 11760 + 2939 * 4 + 2,
       "fault at byte 35278 (frame 3, group 2940 of 2940, trailer block): expected 210, found 211"},
      {3 * 11760 + 99, "fault at byte 35379 (closing run, byte 100 of 81620): expected 0, found 1"},
  };
  for (const Case& c : cases) {
    Bytes track = track_;
    ++track[c.offset];
    // Eight bytes on is the same byte two groups later, again a marker; from the last trailer
    // group it falls on byte 7 of the closing run.
    track[c.offset + 8] ^= 0xFF;  // a later fault is not the one reported
    TrackCheck check = Read(track);
    EXPECT_EQ(check.result, TrackCheck::Result::kFault) << c.offset;
    EXPECT_EQ(check.offset, static_cast<std::int64_t>(c.offset));
    EXPECT_EQ(check.problem, c.problem);
  }
}

// A byte of the closing run that is not zero is a fault wherever it lies,
// its first byte and its last among them; the last frame's last audio byte
// before it may hold anything.
TEST_F(TrackReaderTest, EveryByteOfTheClosingRunIsRead) {
  const std::size_t run = 3 * kFrameSize;
  std::vector<std::size_t> positions = {0, 1, 2, 3, kClosingRunSize / 2, kClosingRunSize - 3, kClosingRunSize - 2,
                                        kClosingRunSize - 1};
  for (std::size_t i = 997; i < kClosingRunSize; i += 4999) positions.push_back(i);
  for (std::size_t i : positions) {
    Bytes track = track_;
    track[run + i] = 0x80;
    const TrackCheck check = Read(track);
    EXPECT_EQ(check.result, TrackCheck::Result::kFault) << "byte " << i << " of the closing run";
    EXPECT_EQ(check.offset, static_cast<std::int64_t>(run + i));
    EXPECT_EQ(check.problem, "fault at byte " + std::to_string(run + i) + " (closing run, byte " + std::to_string(i + 1) +
                                 " of 81620): expected 0, found 128");
  }
  Bytes track = track_;
  track[run - 1] = 0xFF;  // the last group's audio byte
  EXPECT_EQ(Read(track).result, TrackCheck::Result::kWellFormed);
  track[run - 2] = 0;  // the last group's last trailer marker
  EXPECT_EQ(Read(track).offset, static_cast<std::int64_t>(run - 2));
}

TEST_F(TrackReaderTest, PixelsAndAudioMayHoldAnyValue) {
  Bytes track = track_;
  // Audio equal to the header marker must not confuse the reader, which tells blocks apart by
  // position alone.
  for (std::size_t group = 0; group < 2940; ++group) track[4 * group + 3] = 225;  // audio
  track[670 * 4] = 0xFF;                                                           // a pixel pair
  track[670 * 4 + 1] = 0x00;
  EXPECT_EQ(Read(track).result, TrackCheck::Result::kWellFormed);
}

TEST_F(TrackReaderTest, AWrongLengthIsAFault) {
  // These are an empty file, one byte either side of a track with no frames, one byte short of a
  // single frame (81620 + 11760 - 1 = 93379), and one byte too many after three frames.
  for (std::size_t length : {std::size_t{0}, std::size_t{81619}, std::size_t{81621},
                             std::size_t{93379}, track_.size() + 1}) {
    Bytes track = track_;
    track.resize(length);
    TrackCheck check = Read(track);
    EXPECT_EQ(check.result, TrackCheck::Result::kFault) << length;
    EXPECT_EQ(check.problem, "its length, " + std::to_string(length) +
                                 " bytes, is not 11760 x F + 81620 for a whole number of frames F");
  }
  EXPECT_EQ(Read(Bytes(81620, 0)).result, TrackCheck::Result::kWellFormed) << "no frames, only the closing run";
}

TEST_F(TrackReaderTest, AMissingFileIsUnread) {
  TrackCheck check = ReadTrack(Path("missing.BIN"));
  EXPECT_EQ(check.result, TrackCheck::Result::kUnread);
  EXPECT_EQ(check.problem, "cannot open it: No such file or directory");
}

TEST_F(TrackReaderTest, TheVisitorCanStop) {
  WriteFile(Path("t.BIN"), track_);
  int visits = 0;
  TrackCheck check = ReadTrack(Path("t.BIN"), [&](std::int64_t, const FrameBuffer&,
                                                  std::span<const std::uint8_t, 2940>) {
    // The first visit returns true and the second false, so the third frame is never delivered.
    return ++visits < 2;
  });
  EXPECT_EQ(check.result, TrackCheck::Result::kStopped);
  EXPECT_EQ(visits, 2);
}

}  // namespace
}  // namespace zezoreduz
