#include "list/disc_list.h"

#include "disc/part_time.h"

namespace zezoreduz {

namespace {

constexpr std::string_view kJoin = "+";
constexpr std::string_view kAcrossName = "audio-across";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The text of `words` for a message, as a list would write them.
std::string Shown(const ListWord& word) {
  return word.quoted > 0 ? AlwaysQuoted(word.text.substr(0, word.quoted)) + word.text.substr(word.quoted) : word.text;
}

// A part of `path` as a word, its name quoted where it must be so that
// the word reads back as that path.
std::string PartWord(const ListedPart& part) {
  const bool plain = !part.path.empty() && part.path.find_first_of(" \t\"#@=") == std::string::npos &&
                     part.path != kJoin;
  std::string word = plain ? part.path : AlwaysQuoted(part.path);
  if (part.start > 0 || part.duration) {
    word += "@" + (part.start > 0 || !part.duration ? TimeWord(part.start) : std::string());
    if (part.duration) word += "+" + TimeWord(*part.duration);
  }
  return word;
}

}  // namespace

bool ParsePartWord(const ListWord& word, const NamesFile& names_file, ListedPart* part, std::string* err) {
  std::string_view rest;
  if (word.quoted > 0) {
    part->path = word.text.substr(0, word.quoted);
    rest = std::string_view(word.text).substr(word.quoted);
  } else {
    const std::size_t at = word.text.rfind('@');
    part->path = word.text;
    if (at != std::string::npos && !(names_file && names_file(word.text))) {
      part->path = word.text.substr(0, at);
      rest = std::string_view(word.text).substr(at);
    }
  }
  part->start = 0;
  part->duration.reset();
  if (part->path.empty()) {
    *err = "a video is named by its file, not by an empty name: " + Shown(word);
    return false;
  }
  if (rest.empty()) return true;
  const std::size_t plus = rest.find('+');
  const std::string_view start = rest.substr(1, plus == std::string_view::npos ? plus : plus - 1);
  double seconds = 0, duration = 0;
  const bool start_ok = rest.front() == '@' && (start.empty() ? plus != std::string_view::npos
                                                               : ParseTime(start, &seconds));
  if (!start_ok || (plus != std::string_view::npos &&
                    (!ParseTime(rest.substr(plus + 1), &duration) || duration <= 0))) {
    *err =
        "a video is VIDEO, VIDEO@START or VIDEO@START+DURATION, each time in seconds or "
        "[h:]mm:ss[.ff], not " +
        Shown(word);
    return false;
  }
  part->start = seconds;
  if (plus != std::string_view::npos) part->duration = duration;
  return true;
}

bool ParseTrackWords(std::span<const ListWord> words, const NamesFile& names_file, std::vector<ListedTrack>* tracks,
                     std::string* err) {
  bool joining = false;
  bool settings_begun = false;
  for (const ListWord& word : words) {
    const bool names_file_itself = word.quoted == 0 && names_file && names_file(word.text);
    if (word.quoted == 0 && word.text == kJoin && !names_file_itself) {
      if (tracks->empty() || joining || settings_begun) {
        *err = "a \"+\" joins two pictures of a slide show, as a.jpg + b.jpg, and stands between them";
        return false;
      }
      joining = true;
      continue;
    }
    if (word.quoted == 0 && !names_file_itself) {
      VideoSettings* settings = tracks->empty() ? nullptr : &tracks->back().settings;
      VideoSettings ignored;
      if (ParseSettingWord(word.text, settings != nullptr ? settings : &ignored, err)) {
        if (settings == nullptr || joining) {
          *err = word.text + ": a setting follows the video it is for";
          return false;
        }
        settings_begun = true;
        continue;
      }
      if (!err->empty()) return false;
    }
    ListedPart part;
    if (!ParsePartWord(word, names_file, &part, err)) return false;
    if (joining) {
      tracks->back().parts.push_back(part);
    } else {
      tracks->push_back({{part}, {}});
    }
    joining = false;
    settings_begun = false;
  }
  if (joining) {
    *err = "a \"+\" joins two pictures of a slide show, as a.jpg + b.jpg, and stands between them";
    return false;
  }
  return true;
}

bool ListWords(std::string_view line, std::vector<ListWord>* words, std::string* err) {
  words->clear();
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return true;
    ListWord word;
    bool first = true;
    while (i < line.size() && !IsBlank(line[i])) {
      if (line[i] != '"') {
        word.text += line[i++];
        first = false;
        continue;
      }
      ++i;
      for (;;) {
        if (i == line.size()) {
          *err = "a quote is opened and not closed";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word.text += line[i++];
      }
      ++i;
      if (first) word.quoted = word.text.size();
      first = false;
    }
    // A quoted name stands for a path only when it is the whole of what
    // came before any @.
    if (word.quoted > 0 && word.quoted < word.text.size() && word.text[word.quoted] != '@') word.quoted = 0;
    words->push_back(std::move(word));
  }
}

bool ReadDiscList(std::string_view text, const NamesFile& names_file, DiscList* list, std::string* err) {
  *list = {};
  std::size_t number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    std::vector<ListWord> words;
    if (!ListWords(line, &words, err)) {
      *err = where + *err;
      return false;
    }
    if (words.empty()) continue;
    const std::string across = std::string(kAcrossName) + "=";
    if (words.size() == 1 && words[0].quoted == 0 && words[0].text.starts_with(across)) {
      if (words[0].text.size() == across.size()) {
        *err = where + "audio-across takes a FILE, not an empty name";
        return false;
      }
      list->audio_across = words[0].text.substr(across.size());
      continue;
    }
    std::vector<ListedTrack> tracks;
    if (!ParseTrackWords(words, names_file, &tracks, err)) {
      *err = where + *err;
      return false;
    }
    if (tracks.size() != 1) {
      *err = where + "a line holds one track, and this one holds " + std::to_string(tracks.size()) +
             "; join the pictures of a slide show with +";
      return false;
    }
    list->tracks.push_back(std::move(tracks.front()));
  }
  if (list->tracks.empty()) {
    *err = "it lists no video";
    return false;
  }
  return true;
}

std::string TrackLine(const ListedTrack& track) {
  std::string line;
  for (const ListedPart& part : track.parts) line += (line.empty() ? "" : " + ") + PartWord(part);
  for (const std::string& word : SettingWords(track.settings)) line += " " + word;
  return line;
}

std::string WriteDiscList(const DiscList& list) {
  std::string text = std::string(kListHeading) +
                     ": a track a line, VIDEO[@START[+DURATION]] or pictures joined by +,\n"
                     "# then its own settings (fit= crop= levels= sharpen= dither= audio= loudness= ...)\n";
  if (list.audio_across) text += std::string(kAcrossName) + "=" + ListQuoted(*list.audio_across) + "\n";
  for (const ListedTrack& track : list.tracks) text += TrackLine(track) + "\n";
  return text;
}

}  // namespace zezoreduz
