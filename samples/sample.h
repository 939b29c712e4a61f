#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zezoreduz {

inline constexpr int kSampleDefaultFrames = 150;

/// Frame `frame` of the sample's moving test picture as an 80 x 80, 24-bit,
/// bottom-row-first BMP file with a 54-byte header.
std::vector<std::uint8_t> SampleImage(int frame);

/// An 8-bit mono 44,100 Hz WAV tone with the 2,940 bytes of audio that each
/// of `frames` frames takes.
std::vector<std::uint8_t> SampleAudio(int frames);

/// Fills `out` with the tone's samples from sample number `first` on (0 is the
/// first byte after the WAV header): a piece of SampleAudio, made alone.
void SampleTone(std::uint32_t first, std::span<std::uint8_t> out);

/// A track of `frames` frames with every marker in place and every picture
/// and audio byte zero, then the closing run: 11,760 x frames + 81,620 bytes.
std::vector<std::uint8_t> BlankTrack(int frames);

/// Writes a ready workspace into `folder`: Files/0.bmp ... and Files/audio.wav
/// for `frames` frames, the audio a block at a time. `folder` and its Files
/// folder are made if missing, but not `folder`'s parent. Refuses, writing
/// nothing, when `folder` already has a Files folder with anything in it.
/// The files are made in a scratch folder and put into Files only once all
/// are whole. On failure, or after an interrupt (see DeferredInterrupt, *err
/// then "interrupted"), *err says why and nothing made is left.
bool WriteSample(const std::string& folder, int frames, std::string* err);

}  // namespace zezoreduz
