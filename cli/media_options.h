#pragma once

#include "cli/command.h"
#include "media/prepare_media.h"

// The options of razi prepare and razi disc that say how the pictures and
// the sound are made, for both to take alike.

namespace zezoreduz {

inline constexpr Option kAudioOption{"--audio", "FILE",
                                     "take the sound from FILE (any file ffmpeg reads)\n"
                                     "instead, cut or filled with silence to the frames"};
inline constexpr Option kDitherOption{"--dither", "ordered|diffusion|none",
                                      "how greys between the 16 levels are drawn: ordered\n"
                                      "mixes the two nearest in a fixed pattern that stays\n"
                                      "still from frame to frame (the default), diffusion\n"
                                      "spreads each pixel's error to its neighbours, for\n"
                                      "still pictures and slides, none takes the nearest"};
inline constexpr Option kAudioDitherOption{
    "--audio-dither", "triangular|shaped|none",
    "how the sound's step to 8 bits is dithered: triangular\n"
    "turns its error into a steady hiss (the default),\n"
    "shaped moves that hiss above what a small speaker\n"
    "plays, none only rounds"};
inline constexpr Option kLoudnessOption{"--loudness", "LUFS|off",
                                        "match the sound to this loudness, -70 to -5 (default\n"
                                        "-16), never above -1 dB true peak, so that every\n"
                                        "track of a disc plays at one level; off keeps the\n"
                                        "source's own"};

inline constexpr Option kDeinterlaceOption{"--deinterlace", "auto|on|off",
                                           "make an interlaced video's two fields into whole\n"
                                           "pictures: auto when the video says it is interlaced,\n"
                                           "or ffmpeg's detector finds it so where it does not\n"
                                           "say (the default), on always, off never"};
inline constexpr Option kFadeOption{"--fade", "on|off",
                                    "fade the sound in and out over 5 ms at the track's\n"
                                    "start and end, so that a cut never clicks (on by\n"
                                    "default); off for tracks that play on into each\n"
                                    "other without a pregap"};

inline constexpr Option kCropOption{"--crop", "top|bottom|left|right|middle|X,Y",
                                    "what a cropped picture keeps in view: an edge, the\n"
                                    "middle (the default), or the point X,Y of the\n"
                                    "picture, each from 0 to 1 (0,0 its top left); gives\n"
                                    "--fit crop unless --fit says otherwise"};
inline constexpr Option kLevelsOption{"--levels", "auto|full|as-is",
                                      "spread the greys over the 16 levels: auto stretches\n"
                                      "the darkest and brightest of the pictures to black\n"
                                      "and white, followed smoothly over time, full does so\n"
                                      "for each picture alone, as-is keeps the video's own\n"
                                      "(the default)"};
inline constexpr Option kSharpenOption{"--sharpen", "on|off",
                                       "scale the picture down by areas and sharpen it\n"
                                       "mildly, for finer edges (off by default)"};

inline constexpr Option kAllowShortOption{"--allow-short", "",
                                          "keep the frames of a video that ends well before\n"
                                          "its length says (a download that stopped, the head\n"
                                          "of a copy), which is otherwise refused"};

/// Reads the picture fit `fit` when given ("pad", "crop" or "stretch", as
/// --fit gave it) and --crop, --deinterlace, --levels, --sharpen,
/// --dither, --audio-dither, --loudness, --fade and --allow-short into
/// *settings, each as a video's own setting of that name reads it. Returns
/// kExitDone, or the exit status after saying why the command line cannot
/// be used.
int ReadMediaSettings(const Arguments& args, const std::optional<std::string>& fit, MediaSettings* settings);

}  // namespace zezoreduz
