// Sound made and measured at test time with the ffmpeg command: a film
// excerpt laid out as a DVD's, and the loudness and levels a listener hears.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A DVD-like film excerpt (MPEG-2 program stream, 5.1 AC-3 at 48 kHz) of 60
// s: dialogue-like sound (400-2500 Hz, in syllables) in the centre; effects
// below 150 Hz in the other four with a loud burst at 24 s for half a
// second; near silence from kFilmQuiet for 6 s.
constexpr double kFilmQuiet = 40.0;
bool MakeFilm(const std::filesystem::path& out);

// What FFmpeg's ebur128 filter says of a file's sound (LUFS, dBTP); ok false
// when it cannot.
struct Loudness {
    bool ok = false;
    double integrated = 0;
    double truePeak = 0;
};
Loudness MeasureLoudness(const std::filesystem::path& file);

// The mean level in dBFS of the sound from `from` for `seconds` after the
// filter chain (empty: none), as volumedetect says; 0 when it cannot.
double MeanLevel(const std::filesystem::path& file, double from, double seconds, const std::string& filter = "");

} // namespace testsupport
