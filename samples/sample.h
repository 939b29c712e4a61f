#pragma once

#include <cstdint>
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

/// Writes a ready workspace into `folder` (made if missing): Files/0.bmp ...
/// and Files/audio.wav for `frames` frames. Refuses, writing nothing, when
/// `folder` already has a Files folder with anything in it. On failure *err
/// says why and the files written so far are removed.
bool WriteSample(const std::string& folder, int frames, std::string* err);

}  // namespace zezoreduz
