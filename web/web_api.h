#pragma once

#include <cstdint>

// The C API of the core that the page calls in WebAssembly. Every function
// that can fail leaves a JSON object in razi_result(): {"ok":true,...}, or
// {"ok":false,"title":...,"prompt":...} with the message the desktop
// programs show. Handles are positive numbers, closed with razi_close.
// Buffers are the caller's: the page allocates them with malloc.

extern "C" {

/// The JSON object the last call left.
const char* razi_result();
/// Ends what a handle holds.
void razi_close(int handle);

/// A Files folder: `folder` holds the frame images and audio.wav, or is a
/// program folder with a Files folder in it. Checks it as Convert does
/// before it writes. A handle, or 0 and the message.
int razi_files_open(const char* folder);
/// The next bytes of the Files folder's track, at most `max_frames` frames
/// (out holds max_frames x 11,760 bytes and at least 81,620), then its
/// closing run: the bytes made, 0 when all are made, -1 and the message.
int razi_files_take(int handle, std::uint8_t* out, int max_frames);

/// A track from decoded pictures and sound, of at most `most_frames`
/// frames, the pictures dithered as `dither` names. A handle, or 0.
int razi_pushed_open(int most_frames, const char* dither);
/// The next picture: 80 x 80 greys.
void razi_pushed_picture(int handle, const std::uint8_t* grey);
/// The next 8-bit samples at 44,100 Hz.
void razi_pushed_sound(int handle, const std::uint8_t* samples, int count);
/// As razi_files_take, once `finishing` with every picture in.
int razi_pushed_take(int handle, std::uint8_t* out, int max_frames, int finishing);

/// Fits a decoded picture's luma plane into 80 x 80 greys as `fit` names
/// ("pad", "crop", "stretch"). 0, or -1 for another name.
int razi_fit_picture(const std::uint8_t* luma, int width, int height, int stride, int limited_range,
                     const char* fit, std::uint8_t* grey);

/// A loudness meter for samples at `rate`, `channels` interleaved a moment.
int razi_meter_open(int rate, int channels);
void razi_meter_add(int handle, const float* samples, int moments);
/// {"integrated","true_peak","silent","gain"}: the gain in dB that meets
/// `target` LUFS under the true-peak ceiling.
const char* razi_meter_figures(int handle, double target);

/// The sound's steps to the disc's 8 bits: mixed to one channel, scaled by
/// `gain_db`, resampled, dithered as `dither` names. A handle, or 0.
int razi_sound_open(int rate, int channels, double gain_db, const char* dither);
/// Takes `moments` interleaved moments; returns the 8-bit samples ready.
int razi_sound_add(int handle, const float* samples, int moments);
/// At the end of the sound: returns the samples ready.
int razi_sound_finish(int handle);
/// Moves up to `max` of the samples ready into `out`; returns how many.
int razi_sound_take(int handle, std::uint8_t* out, int max);

/// The plan of a disc of parts of `count` frames each after
/// `tracks_present` tracks of `kilobytes_present` KB; `fit` is "refuse",
/// "shorten" or "drop". {"fits","kilobytes_over","too_many_tracks",
/// "share","tracks":[{"number","frames","kilobytes","room_left","dropped",
/// "playing"}]}.
const char* razi_plan(const double* frames, int count, int tracks_present, double kilobytes_present,
                      const char* fit);
/// The cue sheet of `files` files 0.BIN ... (the filler last), with the
/// 2-second pregaps when `pregap` is 1.
const char* razi_cue_sheet(int files, int pregap);
/// The filler's length after tracks of `kilobytes` KB.
double razi_filler_length(double kilobytes);
/// A track's length and counted kilobytes for `frames` frames.
double razi_track_length(double frames);
double razi_track_kilobytes(double frames);
/// How long `frames` frames play, "m:ss.ss".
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
}
