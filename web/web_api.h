#pragma once

#include <cstdint>

// The C API of the core that the page calls in WebAssembly. Every function
// that can fail leaves a JSON object in razi_result(): {"ok":true,...}, or
// {"ok":false,"title":...,"prompt":...} with the message the desktop
// programs show. Handles are positive numbers, closed with razi_close.
// Buffers are the caller's: the page allocates them with malloc, of the
// sizes each function names.
//
// No number from the page is trusted: a count, a rate, a length or a time
// that is no number (NaN), infinite, negative where none can be, or beyond
// what a disc or a decoder can hold is refused (0, -1 or "ok":false, as
// each function says) or, where a function says so, clamped, and samples
// that are no number play as silence.

extern "C" {

/// The JSON object the last call left.
const char* razi_result();
/// Ends what a handle holds.
void razi_close(int handle);

/// The numbers and names of the disc's format that the page needs, so that
/// none is written twice: {"frames_per_second", "frame_bytes",
/// "closing_run_bytes", "audio_bytes_per_frame", "sample_rate",
/// "frame_width", "frame_height", "picture_bytes", "level_grey" (the grey
/// of level 1; level L shows as L times it), "silent_byte",
/// "header_marker", "pregap_seconds", "most_part_frames", "audio_file",
/// "cue_sheet", "out_of_memory": {"title","prompt"}}.
const char* razi_format();

/// Seconds of the time in `text` as razi takes it ("75", "1:15.5",
/// "1:02:03"), or -1 for a text that is no time (razi's ParseTime).
double razi_parse_time(const char* text);
/// The frames of the part from `start` of a video of `seconds` seconds,
/// `duration` seconds long (or to its end when `duration` is negative or
/// no number), as razi prepare counts them: from 0 to "most_part_frames".
double razi_part_frames(double seconds, double start, double duration);
/// The part a track of `frames` frames from `start` takes, as razi disc's
/// plan shows it: "1:20.00-2:05.00".
const char* razi_part_text(double start, double frames);

/// The kilobytes a file of `bytes` bytes counts for in the disc's total:
/// the bytes below 1,024, else whole kilobytes; -1 for no length.
double razi_counted_kilobytes(double bytes);
/// "N.BIN", the name of track `number` (from 0); "" for no track's number.
const char* razi_track_name(int number);
/// The number of the frame image or the track file `name` names ("7.bmp",
/// "7.BIN", without regard to case, the number plain decimal); -1 for a
/// name that is none.
int razi_image_number(const char* name);
int razi_track_number(const char* name);
/// 1 when the names are equal without regard to letter case, else 0.
int razi_same_name(const char* a, const char* b);

/// A Files folder: `folder` holds the frame images and audio.wav, or is a
/// program folder with a Files folder in it. Checks it as Convert does
/// before it writes. A handle, or 0 and the message.
int razi_files_open(const char* folder);
/// The next bytes of the Files folder's track, at most `max_frames` frames
/// (out holds max_frames x 11,760 bytes and at least 81,620), then its
/// closing run: the bytes made, 0 when all are made, -1 and the message.
int razi_files_take(int handle, std::uint8_t* out, int max_frames);

/// A track from decoded pictures and sound, of at most `most_frames`
/// frames (0 ... 1,460,000, 27 hours), the pictures dithered as `dither`
/// names. A handle, or 0.
int razi_pushed_open(int most_frames, const char* dither);
/// The next picture: 80 x 80 greys.
void razi_pushed_picture(int handle, const std::uint8_t* grey);
/// The next 8-bit samples at 44,100 Hz.
void razi_pushed_sound(int handle, const std::uint8_t* samples, int count);
/// Whether its sound fades in at its start (`fade_in` 1) and out at its
/// end (`fade_out` 1), as both do unless this says otherwise before the
/// first frame is taken: a song across tracks that are joined without a
/// pregap fades only at its very start and end.
void razi_pushed_fades(int handle, int fade_in, int fade_out);
/// As razi_files_take, once `finishing` with every picture in.
int razi_pushed_take(int handle, std::uint8_t* out, int max_frames, int finishing);

/// Fits a decoded picture's luma plane (`height` rows of `stride` bytes, of
/// which the first `width` are the picture's) into 80 x 80 greys as `fit`
/// names ("pad", "crop", "stretch"). 0, or -1 for another name or a plane
/// of no size, wider than its stride or larger than 16,384 on a side.
int razi_fit_picture(const std::uint8_t* luma, int width, int height, int stride, int limited_range,
                     const char* fit, std::uint8_t* grey);

/// Fits a decoded picture's luma plane into 80 x 80 greys as razi fits its
/// pictures: `height` rows of `stride` bytes, the first `width` samples of
/// each the picture's, each sample of `bits` bits (8: a byte; 9 ... 16: two,
/// little-endian), black and white at 16 and 235 (shifted up for more bits)
/// when `limited_range` is 1, else 0 and the largest; its samples
/// `pixel_width` wide for `pixel_height` high (0 on either: square), shown
/// turned `turns` quarter turns clockwise, and with `one_field` 1 only the
/// rows of its first field taken (an interlaced picture's one moment).
/// 0, or -1 for another fit, a plane of no size, wider than its stride or
/// larger than 16,384 on a side, or bits outside 8 ... 16.
int razi_fit_luma(const std::uint8_t* luma, int width, int height, int stride, int bits, int limited_range,
                  int pixel_width, int pixel_height, int turns, int one_field, const char* fit, std::uint8_t* grey);

/// The part of a video that a track takes, as razi disc takes it: from
/// `start` (or from where the pictures start, `pictures_start`, when that is
/// later) for `duration` seconds (or, when negative or no number, to where
/// the pictures end, `pictures_end`, which it does not pass), times in a
/// player's seconds. {"start","frames","part"}: where the part's first
/// frame lies, its frames and the text a plan shows ("0:02.00-0:07.00").
const char* razi_video_part(double pictures_start, double pictures_end, double start, double duration);

/// Checks the head of the frame image `path` of `size` bytes, its first
/// `got` bytes at `head` (at least 138 of them, or the whole file), as a
/// conversion does before it reads its pixels: 1 when it can be a frame,
/// else 0 and the message.
int razi_check_frame_image(const std::uint8_t* head, int got, double size, const char* path);

/// The pictures of one track, fitted and adjusted as razi prepare makes
/// them with the settings named (as a disc list names them: `fit` "pad",
/// "crop" or "stretch"; `crop` "middle", "top", ... or "X,Y"; `levels`
/// "as-is", "full" or "auto"; `sharpen` 1 or 0). A handle, or 0 and the
/// message for a setting razi does not take.
int razi_picture_open(const char* fit, const char* crop, const char* levels, int sharpen);
/// The next picture of the track: fitted as razi_fit_picture fits it, at
/// the crop point, then its levels followed from the pictures before (with
/// `restart` 1, a picture that follows none, as a slide) and sharpened.
/// `pixel_width` and `pixel_height` are its samples' shape (1 and 1 when
/// square). 0, or -1 for a plane razi_fit_picture refuses.
int razi_picture_fit(int handle, const std::uint8_t* luma, int width, int height, int stride, int limited_range,
                     int pixel_width, int pixel_height, int restart, std::uint8_t* grey);

/// The next picture of the track of `handle` (razi_picture_open) from a
/// decoded picture's luma plane, fitted as razi_fit_luma fits it and a
/// cropped picture at the track's crop point; no levels yet, so that the
/// pictures may be fitted in any order. 0, or -1 for a plane
/// razi_fit_luma refuses.
int razi_picture_luma(int handle, const std::uint8_t* luma, int width, int height, int stride, int bits,
                      int limited_range, int pixel_width, int pixel_height, int turns, int one_field,
                      std::uint8_t* grey);
/// The levels and sharpening of the track of `handle` on `grey`, a picture
/// razi_picture_luma fitted from a plane of that shape (`width` x `height`
/// samples, their shape, turn and field): called for each frame in the
/// track's order, the levels followed from the frames before (with
/// `restart` 1, a picture that follows none). 0, or -1 for no such handle
/// or shape.
int razi_picture_adjust(int handle, std::uint8_t* grey, int width, int height, int pixel_width, int pixel_height,
                        int turns, int one_field, int restart);

/// A loudness meter for samples at `rate` (1 ... 384,000 a second),
/// `channels` (1 ... 64) interleaved a moment. A handle, or 0.
int razi_meter_open(int rate, int channels);
void razi_meter_add(int handle, const float* samples, int moments);
/// {"integrated","true_peak","silent","gain","held_back","reaches"}: the
/// one gain in dB that meets `target` LUFS (-70 ... 0), the gates taken as
/// they fall after it (razi's MatchingGain); where it would take the true
/// peak over the ceiling, no limiter takes the peaks down, as razi's does,
/// but the gain is held back under the ceiling ("held_back") and the sound
/// "reaches" that many LUFS. "ok":false for another target.
const char* razi_meter_figures(int handle, double target);

/// The sound's steps to the disc's 8 bits: mixed to one channel, scaled by
/// `gain_db` (a number from -100 to 100), resampled, dithered as `dither`
/// names. Rates and channels as razi_meter_open takes them. A handle, or 0.
int razi_sound_open(int rate, int channels, double gain_db, const char* dither);
/// Takes `moments` interleaved moments; returns the 8-bit samples ready.
int razi_sound_add(int handle, const float* samples, int moments);
/// At the end of the sound: returns the samples ready.
int razi_sound_finish(int handle);
/// Moves up to `max` of the samples ready into `out`; returns how many.
int razi_sound_take(int handle, std::uint8_t* out, int max);

/// The plan of a disc of parts of `count` frames each after
/// `tracks_present` tracks of `kilobytes_present` KB; `fit` is "refuse",
/// "shorten" or "drop". A part's frames are clamped to 0 ...
/// "most_part_frames"; a count, tracks or kilobytes present that no disc
/// has give "ok":false. {"fits","kilobytes_over","too_many_tracks",
/// "share","tracks":[{"number","name","frames","kilobytes","room_left",
/// "dropped","too_short","playing"}]}.
const char* razi_plan(const double* frames, int count, int tracks_present, double kilobytes_present,
                      const char* fit);
/// Where a song that plays on across `count` tracks of `frames` frames
/// each, in order, starts on each, in seconds of the song, as razi disc
/// starts it: into `starts`, `count` of them. 0, or -1 for a count or
/// frames no disc has.
int razi_song_starts(const double* frames, int count, double* starts);
/// The cue sheet of `files` files 0.BIN ... (the filler last), with the
/// 2-second pregaps when `pregap` is 1; "" for a count no disc has.
const char* razi_cue_sheet(int files, int pregap);
/// The filler's length after tracks of `kilobytes` KB; -1 when no filler
/// is left beside them.
double razi_filler_length(double kilobytes);
/// A track's length and counted kilobytes for `frames` frames; -1 for a
/// count of frames no part has.
double razi_track_length(double frames);
double razi_track_kilobytes(double frames);
/// How long `frames` frames play, "m:ss.ss"; "" for a count no part has.
const char* razi_playing_time(double frames);

/// Takes frame `frame` of a track apart, its 11,760 bytes at `bytes`: the
/// 6,400 levels of its picture (row by row from the top) and its 2,940
/// audio bytes. 0, or -1 and the fault.
int razi_read_frame(const std::uint8_t* bytes, double frame, std::uint8_t* levels, std::uint8_t* audio);

/// Inspects `path` (a program folder, a cue sheet or a track) as razi
/// inspect does. {"ok","lines":[...],"error"}; returns 1 when it is ok.
int razi_inspect(const char* path);
/// What the program folder `folder` holds of a disc, as a conversion sees
/// it: {"ok","tracks","kilobytes","filler","sheet"}, or the refusal.
int razi_scan_disc(const char* folder);
/// The tracks a disc in `folder` plays, in order: those its cue sheet
/// names but the filler, each with its pregap, or without a sheet the run
/// of tracks from 0.BIN, a pregap before each but the first when `pregap`
/// is 1. {"ok","tracks":[{"name","pregap"}]}, or the refusal.
int razi_disc_tracks(const char* folder, int pregap);

/// A disc list, as razi disc --list reads it and --write-list writes it,
/// read and written by the core's own parser: a track a line, its parts
/// ("talk.mp4@1:20+45", pictures joined by +) and its own settings
/// ("fit=crop crop=top levels=auto audio=song.ogg"). Names are kept as the
/// list has them; the page has no files to look a name up in, so a name
/// that holds @ or = is one the list quotes.
///
/// Reads the list `text`: 1 and {"ok","audio_across" (or null),
/// "tracks":[{"parts":[{"path","start","duration" (or null)}],
/// "settings":{NAME: VALUE, ...},"line"}]}, the settings those the track
/// gives, each value in the words razi takes ("crop": "top" or "0.3,0.5",
/// "loudness": "-16" or "off", "audio": a name or "none"); or 0 and the
/// message, naming the list (`name`, "" for none) and the line.
int razi_list_read(const char* text, const char* name);
/// The names of the settings a track may give, in the order a list writes
/// them, and the values each takes: {"ok","names":[...],"values":{NAME:
/// [...]}} ("crop" and "loudness" take more than their list names).
const char* razi_list_settings();
/// A new, empty list to write: a handle, filled by the calls below.
int razi_list_open();
/// A track more, of the part of `path` from `start` seconds, `duration`
/// seconds long (to its end, or a picture's 5 seconds, when it is negative
/// or no number). 0, or -1 and the message for a time no part has.
int razi_list_track(int handle, const char* path, double start, double duration);
/// A picture more in the last track, a slide show, shown for `duration`
/// seconds (5 when negative or no number). 0, or -1 and the message.
int razi_list_picture(int handle, const char* path, double duration);
/// The last track's setting `name` ("fit", "crop", ...) as `value` ("crop",
/// "top", ...): 0, or -1 and the message that razi gives ("fit takes pad,
/// crop or stretch, not wide").
int razi_list_setting(int handle, const char* name, const char* value);
/// The song that plays on across the tracks; "" for none.
void razi_list_across(int handle, const char* song);
/// The last track's settings made those it is made with over the disc's,
/// the settings of the last track of list `disc` (one of a single track,
/// its settings set by razi_list_setting), as --write-list writes them:
/// each that differs from razi's own default, and its sound (its own, else
/// the disc's). 0, or -1 for no such lists or tracks.
int razi_list_made_with(int handle, int disc);
/// Every setting a track is made with: those of the last track of list
/// `own` over those of the last track of list `disc`, as razi disc makes
/// them: {"ok","settings":{NAME: VALUE, ...}} in the words razi_list_read
/// gives them ("audio" only where one is given, "none" for silence), or
/// "ok":false for no such lists or tracks.
const char* razi_track_settings(int disc, int own);
/// The text of the list, as --write-list writes it; "" for no list.
const char* razi_list_text(int handle);
}
