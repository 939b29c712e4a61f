#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "list/track_settings.h"

// The tracks of a disc as words: each a video with the part of it used
// ("talk.mp4@1:20+45"), or pictures joined by "+" into a slide show
// ("a.jpg@+3 + b.jpg"), followed by its own settings ("fit=crop
// crop=top"). razi disc takes them on its command line; a disc list holds
// them in a plain text file, a track a line, for razi and the page alike.

namespace zezoreduz {

/// How long a picture is shown when no time is given, in seconds.
inline constexpr double kPictureSeconds = 5.0;

/// A file and the part of it used: from `start` for `duration` seconds, or
/// to its end (a picture: for kPictureSeconds).
struct ListedPart {
  std::string path;
  double start = 0;
  std::optional<double> duration;
  bool operator==(const ListedPart&) const = default;
};

/// One track: a video, a picture, or pictures one after the other.
struct ListedTrack {
  std::vector<ListedPart> parts;
  VideoSettings settings;
  bool operator==(const ListedTrack&) const = default;
};

/// A disc's tracks, and the song that plays on across them.
struct DiscList {
  std::vector<ListedTrack> tracks;
  std::optional<std::string> audio_across;
  bool operator==(const DiscList&) const = default;
};

/// A word of a command line or a list line: its text, and how many of its
/// first characters stood in quotes as a name (0 when it did not start
/// with one), which are a path whatever they hold.
struct ListWord {
  std::string text;
  std::size_t quoted = 0;
};

/// Whether `path` names a file: a word that does is a video, whatever
/// @, + or = it holds.
using NamesFile = std::function<bool(const std::string& path)>;

/// "VIDEO", "VIDEO@START", "VIDEO@START+DURATION" or "VIDEO@+DURATION"
/// (from its start) into *part. False and *err for a part that is none.
bool ParsePartWord(const ListWord& word, const NamesFile& names_file, ListedPart* part, std::string* err);

/// The tracks of `words`, in order: a part starts a track, "+" joins the
/// next part to it, and each NAME=VALUE setting (see ParseSetting) is for
/// the track before it. False and *err, naming the word, for a setting
/// before any track, a "+" with no part beside it, a part or a setting
/// that cannot be read.
bool ParseTrackWords(std::span<const ListWord> words, const NamesFile& names_file, std::vector<ListedTrack>* tracks,
                     std::string* err);

/// The words of a list's line `line`, split at spaces and tabs: a quote
/// opens a stretch in which spaces count, to the next quote; in it \" is a
/// quote and \\ a backslash, any other backslash stays. "" from a # on
/// that stands outside quotes. False and *err for a quote left open.
bool ListWords(std::string_view line, std::vector<ListWord>* words, std::string* err);

/// The first line of a list razi writes.
inline constexpr std::string_view kListHeading = "# razi disc list";

/// Reads the disc list `text`: a track a line, in the words razi disc
/// takes (see ParseTrackWords), and "audio-across=FILE" on a line of its
/// own for a song across the tracks; blank lines and lines from a # on are
/// left out. False and *err, "line N: ...", for a line that cannot be
/// read, a line of more than one track, and a list of none.
bool ReadDiscList(std::string_view text, const NamesFile& names_file, DiscList* list, std::string* err);

/// `track`'s words: its parts joined by " + ", then its settings.
std::string TrackLine(const ListedTrack& track);

/// The disc list of `list`, which ReadDiscList reads back as it is: the
/// heading and what the list is, then "audio-across=" when there is a
/// song, then a line for each track.
std::string WriteDiscList(const DiscList& list);

}  // namespace zezoreduz
