// Shared test helpers: temporary folders, running commands without a shell,
// making media with the ffmpeg command and reading them with ffprobe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int exitCode = -1; // -1 when it could not run; 128 + signal when killed
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs argv[0] found on PATH with the arguments as they are (no shell).
CommandResult Run(const std::vector<std::string>& argv);

// ffmpeg -y -hide_banner -loglevel error <args...>; true on exit 0.
bool Ffmpeg(const std::vector<std::string>& args);

// A test clip: seconds of testsrc2 video (with a sine tone unless noAudio)
// at the size and rate given, encoded with the codec arguments given, e.g.
// {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}.
bool MakeClip(const std::filesystem::path& out, double seconds, int width, int height, const std::string& rate,
              const std::vector<std::string>& codecArgs, bool noAudio = false);

// A DVD as dvdauthor writes it, in the folder disc (which gets VIDEO_TS):
// titles of 12 s, 20 s and 5 s in one title set, each with German sound (a
// 440 Hz tone) and English sound (880 Hz); the 20 s title has three
// chapters. With splitTitleSet, the title set's data is cut into
// VTS_01_1.VOB and VTS_01_2.VOB at DvdSplitAt, inside the 20 s title.
bool MakeDvd(const std::filesystem::path& disc, bool splitTitleSet = false);
std::size_t DvdSplitAt(std::size_t titleSetBytes);

// A film with two SubRip streams, both of the texts given (one cue each):
// the first in English and unmarked, the second in forcedLanguage (three
// letters) and marked forced; a black mpeg4 picture of the size given.
bool MakeSubtitledMkv(const std::filesystem::path& film, const std::string& normalSrt, const std::string& forcedSrt,
                      const std::string& size, double seconds, const std::string& forcedLanguage);

// A DVD with subtitles, as spumux and dvdauthor write it, in the folder disc.
// Its one title has English sound and subtitle streams in a colour table of
// pure red, green and blue (no grey the decoder would guess); each block a
// subpicture shows is 200 x 40 of the 720 x 576 picture.
// TwoLanguages: two streams, English then French; a black cell of 3 s, then
// a cell of 8 s whose clock starts afresh, with in English a red block at
// the top marked forced (0.2 to 1.8 s into the cell) and a green one at the
// bottom, not forced (2.2 to 3.8 s), and in French a blue one in the middle
// (0.2 to 3.8 s).
// SubtitleInBar: one cell of 11 s, a grey picture between black bars of 72
// lines, and an English white block marked forced in the bottom bar (lines
// 520 to 559, 0.2 to 3.8 s).
// WideAndLetterbox: one cell of 11 s of a 16:9 black picture and one English
// stream drawn twice: for a 4:3 set letterboxed, a red block marked forced
// at the top (0.2 to 1.8 s); for the wide screen, a green one in the middle,
// not forced (0.2 to 3.8 s).
enum class SubtitledDvd { TwoLanguages, SubtitleInBar, WideAndLetterbox };
bool MakeSubtitledDvd(const std::filesystem::path& disc, SubtitledDvd kind = SubtitledDvd::TwoLanguages);
// dvdauthor's discs in dir/disc (their clips in dir/parts); empty when one
// cannot be made. A series disc: four episodes (12, 11, 13 and 12 s, each
// with a tone of its own, 300 to 600 Hz), a 5 s extra, and a "play all"
// title that plays the episodes' clips again one after the other. A film
// disc: an 11 s trailer, then the 12 s film in three chapters of 4 s with
// tones of 300, 500 and 700 Hz.
std::filesystem::path MakeSeriesDisc(const std::filesystem::path& dir);
std::filesystem::path MakeFilmDisc(const std::filesystem::path& dir);

// The number of 1 to 4 bytes at `at` of b, most significant first, as a
// DVD's tables and navigation packets store numbers.
std::uint32_t Be(const std::string& b, std::size_t at, int bytes);

// The tone of the first seconds of a file's sound, in Hz (by zero
// crossings); 0 without sound.
double ToneHz(const std::filesystem::path& file);

// What ffprobe says of a file, flattened: "format.format_name",
// "format.duration", "format.tags.title", "video.codec_name", "video.width",
// "video.height", "video.avg_frame_rate", "audio.codec_name",
// "audio.sample_rate", "audio.channels", ... (first stream of each kind).
// Empty when ffprobe cannot read the file.
std::map<std::string, std::string> Probe(const std::filesystem::path& file);

} // namespace testsupport
