// The headless converter on the FFmpeg engine: the session and the
// single-file recipe converting real clips made at test time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Media.h"
#include "Sound.h"

extern char** environ;

namespace fs = std::filesystem;
using testsupport::MakeClip;
using testsupport::Probe;

namespace {

std::string Converter()
{
    const char* dir = std::getenv("MC_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bench/mr-convert";
}

std::string Contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MrConvert, ConvertsAnAviWithItsTextsAndReportsOneJsonLine)
{
    testsupport::TempDir dir;
    const fs::path src = dir / "clip.avi";
    ASSERT_TRUE(MakeClip(src, 2.0, 320, 240, "25", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
    const fs::path out = dir / "clip.wmv";
    const auto r = testsupport::Run({Converter(), "--source", src.string(), "--output", out.string(), "--resolution",
                                     "1", "--quality", "3", "--crop", "8,0,8,0", "--title", "Tiny", "--author", "Ann",
                                     "--copyright", "(c) Ann", "--description", "A short clip"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"result\": 0, \"media_ms\": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"bytes\": "), std::string::npos);
    EXPECT_NE(r.out.find("\"wall_s\": "), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');

    const auto p = Probe(out);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.at("format.format_name"), "asf");
    EXPECT_EQ(p.at("video.codec_name"), "wmv2");
    EXPECT_EQ(p.at("audio.codec_name"), "wmav2");
    // Low quality wide screen.
    EXPECT_EQ(p.at("video.width"), "320");
    EXPECT_EQ(p.at("video.height"), "240");
    EXPECT_NEAR(std::stod(p.at("video.duration")), 2.0, 0.1);
    // ffprobe names the author "artist" and the description "comment".
    EXPECT_EQ(p.at("format.tags.title"), "Tiny");
    EXPECT_EQ(p.at("format.tags.artist"), "Ann");
    EXPECT_EQ(p.at("format.tags.copyright"), "(c) Ann");
    EXPECT_EQ(p.at("format.tags.comment"), "A short clip");
}

// "Optimize Audio for Speech": the film's dialogue (in the centre, around
// 1 kHz) against its effects (below 150 Hz) in an ordinary passage.
TEST(MrConvert, SpeechBringsTheDialogueForwardAtTheSameLoudness)
{
    testsupport::TempDir dir;
    const fs::path src = dir / "film.vob";
    ASSERT_TRUE(testsupport::MakeFilm(src));
    const auto dialogueOverEffects = [](const fs::path& file) {
        const std::string mono = "pan=mono|c0=c0+c1,";
        return testsupport::MeanLevel(file, 2, 20, mono + "bandpass=f=1000:width_type=o:w=1") -
               testsupport::MeanLevel(file, 2, 20, mono + "lowpass=f=120,lowpass=f=120");
    };
    double plain = 0;
    for (const bool speech : {false, true}) {
        const fs::path out = dir / (speech ? "speech.wmv" : "plain.wmv");
        std::vector<std::string> args{Converter(),  "--source",  src.string(), "--output",
                                      out.string(), "--quality", "1"};
        if (speech)
            args.push_back("--speech");
        const auto r = testsupport::Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto l = testsupport::MeasureLoudness(out);
        ASSERT_TRUE(l.ok);
        EXPECT_NEAR(l.integrated, -16.0, 1.5) << (speech ? "speech" : "plain");
        if (speech)
            EXPECT_GE(dialogueOverEffects(out) - plain, 3.0);
        else
            plain = dialogueOverEffects(out);
    }
}

TEST(MrConvert, ALimitReachedBeforeTheEndExitsThreeSayingHowMuchIsInTheFile)
{
    testsupport::TempDir dir;
    const fs::path src = dir / "clip.mp4";
    ASSERT_TRUE(MakeClip(src, 4.0, 320, 240, "25", {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac"}));
    const fs::path out = dir / "clip.wmv";
    const auto r =
        testsupport::Run({Converter(), "--source", src.string(), "--output", out.string(), "--limit-bytes", "50000"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.out.find("\"video_bps\": 64000, \"card_full\": true, \"kept_ms\": "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("the size limit was reached"), std::string::npos) << r.err;
    EXPECT_LE(fs::file_size(out), 50000u);
    const auto p = Probe(out);
    ASSERT_FALSE(p.empty());
    EXPECT_LT(std::stod(p.at("format.duration")), 4.0);
}

TEST(MrConvert, FailuresPrintTheEncoderErrorAndLeaveTheSourceAlone)
{
    testsupport::TempDir dir;
    const fs::path src = dir / "clip.mpg";
    ASSERT_TRUE(MakeClip(src, 1.0, 176, 144, "25", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}));
    const std::string before = Contents(src);

    auto r = testsupport::Run({Converter(), "--source", src.string(), "--output", src.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Windows Media Encoder Internal Error: The archive file has the same name as an input file. "
                     "Change one of the names before continuing.\n");
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(Contents(src), before);

    r = testsupport::Run(
        {Converter(), "--source", (dir / "missing.avi").string(), "--output", (dir / "x.wmv").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Windows Media Encoder Internal Error: One or all of the specified sources are not working "
                     "properly. Check that the sources are configured correctly.\n");
    EXPECT_FALSE(fs::exists(dir / "x.wmv"));

    // A folder nobody may write in, the superuser included (the kernel's own
    // file system makes no files), and a folder that is not there.
    r = testsupport::Run({Converter(), "--source", src.string(), "--output", "/sys/clip.wmv"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "The output file cannot be written in the folder \"/sys\": there is no permission to write "
                     "there, or it is read-only. Choose another output folder.\n");
    r = testsupport::Run({Converter(), "--source", src.string(), "--output", (dir / "gone" / "x.wmv").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "The output folder \"" + (dir / "gone").string() +
                         "\" does not exist: it may have been removed or renamed, or its disc taken out. Choose "
                         "another output folder.\n");

    r = testsupport::Run({Converter(), "--source", src.string()});
    EXPECT_EQ(r.exitCode, 2);
    r = testsupport::Run(
        {Converter(), "--source", src.string(), "--output", (dir / "x.wmv").string(), "--quality", "4"});
    EXPECT_EQ(r.exitCode, 2);
}

// Pixels brighter than mid-grey in the picture at 1 s: white subtitle text
// on a black clip.
std::size_t BrightPixels(const fs::path& file)
{
    const auto r = testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-ss", "1", "-i", file.string(), "-frames:v",
                                     "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    return static_cast<std::size_t>(
        std::count_if(r.out.begin(), r.out.end(), [](char c) { return static_cast<unsigned char>(c) > 128; }));
}

TEST(MrConvert, SubtitlesAreChosenByLanguageOrNumberAndAnOfferNotMadeIsRefused)
{
    testsupport::TempDir dir;
    std::ofstream(dir / "fr.srt") << "1\n00:00:00,000 --> 00:00:02,000\nBonjour tout le monde\n\n";
    ASSERT_TRUE(testsupport::Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=2", "-i",
                                     (dir / "fr.srt").string(), "-c:v", "mpeg4", "-c:s", "srt", "-metadata:s:s:0",
                                     "language=fre", (dir / "film.mkv").string()}));
    struct {
        const char* value; // null: left out
        int exitCode;
        bool shown;
    } cases[] = {{nullptr, 0, false}, {"fr", 0, true}, {"1", 0, true}, {"de", 2, false}, {"2", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(default)");
        const fs::path out = dir / "film.wmv";
        fs::remove(out);
        std::vector<std::string> args = {Converter(), "--source", (dir / "film.mkv").string(), "--output",
                                         out.string()};
        if (c.value)
            args.insert(args.end(), {"--subtitles", c.value});
        const auto r = testsupport::Run(args);
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0)
            EXPECT_EQ(BrightPixels(out) > 20, c.shown);
        else
            EXPECT_NE(r.err.find("--subtitles"), std::string::npos) << r.err;
    }
}

TEST(MrConvert, ADvdTitlesSubtitlesAreChosenByLanguageOrNumberAsTheTitleListsThem)
{
    testsupport::TempDir dir;
    const fs::path disc = dir / "disc";
    ASSERT_TRUE(testsupport::MakeSubtitledDvd(disc));
    auto r = testsupport::Run({Converter(), "--source", disc.string(), "--list-titles"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"subtitles\": [\"en\", \"fr\"]"), std::string::npos) << r.out;
    // The French stream's blue block shows from 3.2 s of the title on.
    const auto blue = [](const fs::path& file) {
        const auto grab = testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-ss", "4", "-i", file.string(),
                                            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < grab.out.size(); i += 3)
            n += static_cast<unsigned char>(grab.out[i + 2]) > 160 && static_cast<unsigned char>(grab.out[i]) < 90;
        return n;
    };
    struct {
        const char* value;
        int exitCode;
        bool shown;
    } cases[] = {{"fr", 0, true}, {"2", 0, true}, {"1", 0, false}, {"3", 2, false}, {"de", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const fs::path out = dir / "film.wmv";
        fs::remove(out);
        r = testsupport::Run(
            {Converter(), "--source", disc.string(), "--output", out.string(), "--subtitles", c.value});
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0)
            EXPECT_EQ(blue(out) > 500, c.shown);
        else
            EXPECT_NE(r.err.find("--subtitles"), std::string::npos) << r.err;
    }
}

TEST(MrConvert, DetectCropPrintsTheMarginsItWouldTakeAndWritesNothing)
{
    testsupport::TempDir dir;
    const fs::path src = dir / "pillar.mpg";
    ASSERT_TRUE(
        testsupport::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=540x480:r=25:d=6", "-vf", "pad=720:480:90:0:black",
                             "-c:v", "mpeg2video", "-b:v", "6M", "-g", "12", "-f", "vob", src.string()}));
    auto r = testsupport::Run({Converter(), "--source", src.string(), "--detect-crop"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"left\": 90, \"top\": 0, \"right\": 90, \"bottom\": 0}\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    r = testsupport::Run({Converter(), "--source", (dir / "missing.avi").string(), "--detect-crop"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("not working"), std::string::npos) << r.err;

    // All black: whether it has borders cannot be told, which is not "none".
    const fs::path black = dir / "black.mp4";
    ASSERT_TRUE(testsupport::Ffmpeg(
        {"-f", "lavfi", "-i", "color=black:s=320x240:r=25:d=4", "-c:v", "libx264", "-g", "25", black.string()}));
    r = testsupport::Run({Converter(), "--source", black.string(), "--detect-crop"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.out, "{\"left\": 0, \"top\": 0, \"right\": 0, \"bottom\": 0}\n");
    EXPECT_NE(r.err.find("could not tell"), std::string::npos) << r.err;
}

TEST(MrConvert, AConversionKilledHardLeavesLitterThatTheNextOneToTheFolderClearsAway)
{
    testsupport::TempDir dir;
    const fs::path src = dir / "long.mpg";
    ASSERT_TRUE(MakeClip(src, 30.0, 352, 288, "25", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}));
    const fs::path out = dir / "out";
    fs::create_directory(out);

    // Killed while it writes: its hidden temporary file stays behind.
    const std::string conv = Converter(), source = src.string(), output = (out / "a.wmv").string();
    std::vector<char*> argv = {const_cast<char*>(conv.c_str()),
                               const_cast<char*>("--source"),
                               const_cast<char*>(source.c_str()),
                               const_cast<char*>("--output"),
                               const_cast<char*>(output.c_str()),
                               const_cast<char*>("--resolution"),
                               const_cast<char*>("3"),
                               nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, conv.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    fs::path litter;
    for (int i = 0; i < 3000 && litter.empty(); ++i) {
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().filename().string().rfind(".a.wmv.", 0) == 0 && fs::file_size(e.path()) > 0)
                litter = e.path();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_FALSE(litter.empty()) << "the conversion never wrote";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the conversion ended before it was killed";
    ASSERT_TRUE(fs::exists(litter));
    EXPECT_EQ(litter.extension(), ".part");

    // Beside it: the temporary file of a conversion still running (it holds
    // its file, as this test does here) and files that are not ours.
    const fs::path running = out / ".b.wmv.morvane-0123abcd.part";
    std::ofstream{running}; // empty: just made, nothing written yet
    const int held = open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const fs::path notOurs[] = {out / ".notes.part", out / ".notes.0123abcd.part", out / ".c.wmv.morvane-0123ABCD.part",
                                out / "c.wmv.morvane-0123abcd.part", out / ".d.wmv.morvane-0123abcd.part"};
    for (const auto& p : notOurs)
        std::ofstream(p) << "mine";

    const fs::path small = dir / "small.mpg";
    ASSERT_TRUE(MakeClip(small, 1.0, 176, 144, "25", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}));
    const auto r = testsupport::Run({Converter(), "--source", small.string(), "--output", (out / "c.wmv").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(litter)) << "the killed conversion's file is still there";
    EXPECT_TRUE(fs::exists(running)) << "a running conversion's file was removed";
    close(held);
    for (const auto& p : notOurs)
        EXPECT_EQ(Contents(p), "mine") << p;
    EXPECT_TRUE(fs::exists(out / "c.wmv"));
}

} // namespace

using testsupport::MakeFilmDisc;
using testsupport::MakeSeriesDisc;

TEST(MrConvert, ListsASeriesDiscsTitlesAndConvertsEachEpisodeChosenWithItsOwnSoundAndLength)
{
    testsupport::TempDir dir;
    const fs::path disc = MakeSeriesDisc(dir.path());
    ASSERT_FALSE(disc.empty());
    auto r = testsupport::Run({Converter(), "--source", disc.string(), "--list-titles"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The 5 s extra is shorter than any title offered; "play all" is listed
    // as such, not as a fifth (and longest) episode or as a film.
    const std::string audio = "\"audio\": [{\"stream\": 128, \"language\": \"\", \"commentary\": false}], "
                              "\"subtitles\": [], \"angles\": 1}\n";
    EXPECT_EQ(r.out, "{\"title\": 1, \"length_ms\": 12000, \"chapters\": 1, \"kind\": \"episode\", " + audio +
                         "{\"title\": 2, \"length_ms\": 11000, \"chapters\": 1, \"kind\": \"episode\", " + audio +
                         "{\"title\": 3, \"length_ms\": 13000, \"chapters\": 1, \"kind\": \"episode\", " + audio +
                         "{\"title\": 4, \"length_ms\": 12000, \"chapters\": 1, \"kind\": \"episode\", " + audio +
                         "{\"title\": 6, \"length_ms\": 48040, \"chapters\": 4, \"kind\": \"play-all\", " + audio);
    // Nothing was converted.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    for (const int title : {2, 3}) {
        SCOPED_TRACE(title);
        const fs::path out = dir / ("Title 0" + std::to_string(title) + ".wmv");
        r = testsupport::Run({Converter(), "--source", disc.string(), "--output", out.string(), "--dvd-title",
                              std::to_string(title), "--title", "Episode"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto p = Probe(out);
        ASSERT_FALSE(p.empty());
        EXPECT_NEAR(std::stod(p.at("format.duration")), title == 2 ? 11.0 : 13.0, 0.3);
        EXPECT_NEAR(testsupport::ToneHz(out), 300 + 100 * (title - 1), 15);
        EXPECT_EQ(p.at("format.tags.title"), "Episode");
    }
    // A title the disc does not offer fails the run.
    r = testsupport::Run(
        {Converter(), "--source", disc.string(), "--output", (dir / "x.wmv").string(), "--dvd-title", "5"});
    EXPECT_EQ(r.exitCode, 1);
}

TEST(MrConvert, AFilmDiscListsItsMainFeatureBesideTheTrailerAndConvertsAChapterRangeOfIt)
{
    testsupport::TempDir dir;
    const fs::path disc = MakeFilmDisc(dir.path());
    ASSERT_FALSE(disc.empty());
    auto r = testsupport::Run({Converter(), "--source", disc.string(), "--list-titles"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string audio = "\"audio\": [{\"stream\": 128, \"language\": \"\", \"commentary\": false}], "
                              "\"subtitles\": [], \"angles\": 1}\n";
    EXPECT_EQ(r.out, "{\"title\": 1, \"length_ms\": 11000, \"chapters\": 1, \"kind\": \"extra\", " + audio +
                         "{\"title\": 2, \"length_ms\": 12000, \"chapters\": 3, \"kind\": \"main\", " + audio);

    // The film's second chapter alone, then its second and third.
    for (const std::string range : {"2-2", "2-3"}) {
        SCOPED_TRACE(range);
        const fs::path out = dir / "film.wmv";
        r = testsupport::Run({Converter(), "--source", disc.string(), "--output", out.string(), "--dvd-title", "2",
                              "--chapters", range});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto p = Probe(out);
        ASSERT_FALSE(p.empty());
        EXPECT_NEAR(std::stod(p.at("format.duration")), range == "2-2" ? 4.0 : 8.0, 0.3);
        // The chapters either side have tones of 300 and 700 Hz.
        EXPECT_NEAR(testsupport::ToneHz(out), 500, 50);
    }
    // Chapters the title does not have fail the run; so does a range the
    // wrong way round.
    r = testsupport::Run({Converter(), "--source", disc.string(), "--output", (dir / "x.wmv").string(), "--dvd-title",
                          "2", "--chapters", "3-4"});
    EXPECT_EQ(r.exitCode, 1);
    r = testsupport::Run(
        {Converter(), "--source", disc.string(), "--output", (dir / "x.wmv").string(), "--chapters", "3-2"});
    EXPECT_EQ(r.exitCode, 2);
    // A title or chapters of a source that is no disc are not quietly the
    // whole file.
    r = testsupport::Run({Converter(), "--source", (dir / "film.wmv").string(), "--output", (dir / "x.wmv").string(),
                          "--dvd-title", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "x.wmv"));

    // A home-made disc of clips shorter than the 10 s that keep menus and
    // logos out of the list: they are all it has, so the longest converts.
    const auto vob = [&dir](const char* clip) { return "<vob file=\"" + (dir / "parts" / clip).string() + "\"/>"; };
    std::ofstream(dir / "parts" / "short.xml")
        << "<dvdauthor dest=\"" << (dir / "short").string() << "\"><vmgm/><titleset><titles><pgc>" << vob("c1.mpg")
        << "</pgc><pgc>" << vob("c2.mpg") << vob("c3.mpg") << "</pgc></titles></titleset></dvdauthor>";
    ASSERT_EQ(testsupport::Run({"dvdauthor", "-x", (dir / "parts" / "short.xml").string()}).exitCode, 0);
    r = testsupport::Run({Converter(), "--source", (dir / "short").string(), "--output", (dir / "short.wmv").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(std::stod(Probe(dir / "short.wmv").at("format.duration")), 8.0, 0.3);
}
