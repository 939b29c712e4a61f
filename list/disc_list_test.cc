#include "list/disc_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zezoreduz {
namespace {

std::vector<ListWord> Words(const std::vector<std::string>& texts) {
  std::vector<ListWord> words;
  for (const std::string& text : texts) words.push_back({text, 0});
  return words;
}

// Words as razi disc's command line gives them: parts, settings after the
// track they are for, pictures joined by +, and names that are files taken
// whole whatever they hold.
TEST(DiscListTest, TakesTracksAndTheirSettingsFromWords) {
  const std::set<std::string> files = {"me@home.mp4", "fade=off"};
  const NamesFile names_file = [&](const std::string& path) { return files.count(path) > 0; };
  std::vector<ListedTrack> tracks;
  std::string err;
  ASSERT_TRUE(ParseTrackWords(Words({"a.mp4@1:20+45", "fit=crop", "crop=top", "b.mkv@7", "c.jpg@+3", "+", "d.png",
                                     "audio=song.ogg", "loudness=off", "me@home.mp4", "fade=off", "e.mp4@+2",
                                     "crop=0.25,0.7", "levels=auto", "sharpen=on", "audio=none"}),
                              names_file, &tracks, &err))
      << err;
  ASSERT_EQ(tracks.size(), 6u);
  EXPECT_EQ(tracks[0].parts, (std::vector<ListedPart>{{"a.mp4", 80, 45.0}}));
  EXPECT_EQ(tracks[0].settings.fit, PictureFit::kCrop);
  EXPECT_EQ(tracks[0].settings.crop, (CropPoint{0.5, 0}));
  EXPECT_EQ(tracks[1].parts, (std::vector<ListedPart>{{"b.mkv", 7, std::nullopt}}));
  EXPECT_EQ(tracks[1].settings, VideoSettings{});
  EXPECT_EQ(tracks[2].parts, (std::vector<ListedPart>{{"c.jpg", 0, 3.0}, {"d.png", 0, std::nullopt}}));
  EXPECT_EQ(tracks[2].settings.audio, "song.ogg");
  EXPECT_EQ(tracks[2].settings.loudness, std::optional<std::optional<double>>(std::optional<double>())) << "off";
  // Names of files, whatever they hold, are tracks of their own.
  for (std::size_t k : {3, 4}) {
    EXPECT_EQ(tracks[k].parts.size(), 1u) << k;
    EXPECT_EQ(tracks[k].settings, VideoSettings{}) << k;
  }
  EXPECT_EQ(tracks[3].parts.front().path, "me@home.mp4");
  EXPECT_EQ(tracks[4].parts.front().path, "fade=off");
  EXPECT_EQ(tracks[5].parts, (std::vector<ListedPart>{{"e.mp4", 0, 2.0}}));
  EXPECT_EQ(tracks[5].settings.crop, (CropPoint{0.25, 0.7}));
  EXPECT_EQ(tracks[5].settings.levels, Levels::kAuto);
  EXPECT_EQ(tracks[5].settings.sharpen, true);
  EXPECT_EQ(tracks[5].settings.audio, "");

  std::vector<ListedTrack> plus;
  ASSERT_TRUE(ParseTrackWords(Words({"+"}), [](const std::string& path) { return path == "+"; }, &plus, &err));
  EXPECT_EQ(plus, (std::vector<ListedTrack>{{{{"+", 0, std::nullopt}}, {}}})) << "a file named +";

  // A crop point crops unless the video says another fit.
  EXPECT_EQ(SettingsOver({}, tracks[5].settings).fit, PictureFit::kCrop);
  TrackSettings disc;
  disc.dither = Dither::kDiffusion;
  const TrackSettings over = SettingsOver(disc, tracks[0].settings);
  EXPECT_EQ(over.dither, Dither::kDiffusion) << "what a video does not give is the disc's";
  EXPECT_EQ(over.fit, PictureFit::kCrop);
}

TEST(DiscListTest, RefusesWordsThatMakeNoTrack) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"fit=crop", "a.mp4"}, "fit=crop: a setting follows the video it is for"},
      {{"a.mp4", "fit=wide"}, "fit=wide: fit takes pad, crop or stretch, not wide"},
      {{"a.mp4", "crop=2,0"}, "crop=2,0: crop takes top, bottom, left, right, middle or a point X,Y"},
      {{"a.mp4", "loudness=-80"}, "loudness=-80: loudness takes a loudness from -70 to -5 LUFS, or off, not -80"},
      {{"a.mp4", "audio="}, "audio=: audio takes a FILE"},
      {{"a.mp4", "+"}, "a \"+\" joins two pictures of a slide show"},
      {{"+", "a.mp4"}, "a \"+\" joins two pictures"},
      {{"a.jpg", "+", "+", "b.jpg"}, "a \"+\" joins two pictures"},
      {{"a.jpg", "dither=none", "+", "b.jpg"}, "a \"+\" joins two pictures"},
      {{"a.mp4@1:60"}, "a video is VIDEO, VIDEO@START or VIDEO@START+DURATION"},
      {{"a.mp4@5+0"}, "a video is VIDEO, VIDEO@START or VIDEO@START+DURATION"},
      {{"a.mp4@"}, "a video is VIDEO, VIDEO@START or VIDEO@START+DURATION"},
      {{"@5"}, "a video is named by its file, not by an empty name"},
  };
  for (const Case& c : cases) {
    std::vector<ListedTrack> tracks;
    std::string err;
    EXPECT_FALSE(ParseTrackWords(Words(c.words), nullptr, &tracks, &err)) << c.words.back();
    EXPECT_TRUE(err.starts_with(c.err)) << err;
  }
}

// A list's lines: quotes keep spaces and hold names whatever they are,
// notes and blank lines are left out, and a line holds one track.
TEST(DiscListTest, ReadsAListLineByLine) {
  const std::string text =
      "# my disc\n"
      "\n"
      "audio-across=\"the song.ogg\"\n"
      "  \"my film@home.mkv\"@1:00+30   fit=crop crop=right  # the good part\n"
      "\"C:\\Videos\\a.mp4\" audio=\"x \\\"y\\\".mp3\"\r\n"
      "slide1.png@+2 + \"slide 2.png\"\n";
  DiscList list;
  std::string err;
  ASSERT_TRUE(ReadDiscList(text, nullptr, &list, &err)) << err;
  EXPECT_EQ(list.audio_across, "the song.ogg");
  ASSERT_EQ(list.tracks.size(), 3u);
  EXPECT_EQ(list.tracks[0].parts, (std::vector<ListedPart>{{"my film@home.mkv", 60, 30.0}}));
  EXPECT_EQ(list.tracks[0].settings.crop, (CropPoint{1, 0.5}));
  EXPECT_EQ(list.tracks[1].parts.front().path, "C:\\Videos\\a.mp4");
  EXPECT_EQ(list.tracks[1].settings.audio, "x \"y\".mp3");
  EXPECT_EQ(list.tracks[2].parts, (std::vector<ListedPart>{{"slide1.png", 0, 2.0}, {"slide 2.png", 0, std::nullopt}}));

  struct Case {
    std::string text;
    std::string err;
  } cases[] = {
      {"a.mp4\nb.mp4 c.mp4\n", "line 2: a line holds one track, and this one holds 2"},
      {"a.mp4\n\"b.mp4\n", "line 2: a quote is opened and not closed"},
      {"# nothing\n\n", "it lists no video"},
      {"a.mp4 fit=round\n", "line 1: fit=round: fit takes pad, crop or stretch, not round"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadDiscList(c.text, nullptr, &list, &err)) << c.text;
    EXPECT_TRUE(err.starts_with(c.err)) << err;
  }
}

// What a list writes reads back as it was: names of every kind, parts,
// pictures, every setting and the song across.
TEST(DiscListTest, AWrittenListReadsBackAsItWas) {
  DiscList list;
  list.audio_across = "songs/the best.ogg";
  VideoSettings all;
  all.fit = PictureFit::kStretch;
  all.crop = CropPoint{0.125, 1};
  all.deinterlace = Deinterlace::kOff;
  all.levels = Levels::kFull;
  all.sharpen = false;
  all.dither = Dither::kNone;
  all.audio_dither = SoundDither::kShaped;
  all.loudness = std::optional<double>(-23);
  all.fade = false;
  all.audio = "a \"quoted\" song\\";
  VideoSettings off;
  off.loudness.emplace(std::nullopt);
  off.audio = "";
  list.tracks = {
      {{{"plain.mp4", 0, std::nullopt}}, {}},
      {{{"with space@and=at.mkv", 80.5, 45.25}}, all},
      {{{"a.jpg", 0, 3.0}, {"+", 0, std::nullopt}, {"#hash.png", 0, 0.5}}, off},
      {{{"\"quoted\".mp4", 1e-3, std::nullopt}}, {}},
      {{{"fit=crop", 0, std::nullopt}}, {}},
  };
  const std::string text = WriteDiscList(list);
  EXPECT_TRUE(text.starts_with(kListHeading)) << text;
  DiscList read;
  std::string err;
  ASSERT_TRUE(ReadDiscList(text, nullptr, &read, &err)) << err << "\n" << text;
  EXPECT_EQ(read, list) << text;
}

}  // namespace
}  // namespace zezoreduz
