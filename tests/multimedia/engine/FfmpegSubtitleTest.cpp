// Subtitles drawn into the picture: which one by default, a file beside the
// source in its own encoding, and text large enough for the smallest screen.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "Media.h"

using namespace mce;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

using FfmpegSubtitle = EngineTest;

void WriteFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// A black picture, 2 seconds unless told, no sound.
bool BlackClip(const fs::path& file, const std::string& size = "320x240", int seconds = 2)
{
    return testsupport::Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=" + size + ":r=25:d=" + std::to_string(seconds),
                                "-c:v", "mpeg4", "-q:v", "2", file.string()});
}

// The bright pixels of a picture (text on black) and where they lie.
struct Ink {
    int count = 0, top = -1, bottom = -1, left = -1, right = -1;
};
Ink InkOf(const Picture& p, int fromRow = 0, int toRow = -1)
{
    Ink ink;
    toRow = toRow < 0 ? p.height : toRow;
    for (int y = fromRow; y < toRow; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.At(x, y)[1] < 128)
                continue;
            ++ink.count;
            ink.top = ink.top < 0 ? y : ink.top;
            ink.bottom = y;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

} // namespace

TEST_F(FfmpegSubtitle, AForcedStreamShowsByDefaultAnotherOnlyWhenChosenNoneWithNone)
{
    // The normal stream first, at the bottom; the forced one second, at the top.
    const fs::path film = out / "film.mkv";
    ASSERT_TRUE(testsupport::MakeSubtitledMkv(film, "1\n00:00:00,000 --> 00:00:02,000\nNORMAL LINE\n\n",
                                              "1\n00:00:00,000 --> 00:00:02,000\n{\\an8}FORCED LINE\n\n", "320x240", 2,
                                              "eng"));
    std::vector<SubtitleChoice> listed;
    std::int32_t chosen = -5;
    ASSERT_EQ(InstalledFactory()->GetSourceSubtitles(film.c_str(), &listed, &chosen), rc::Ok);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].language, "en");
    EXPECT_FALSE(listed[0].forced);
    EXPECT_TRUE(listed[1].forced);
    EXPECT_EQ(chosen, 2);

    struct {
        std::int32_t choice;
        bool top, bottom;
    } cases[] = {{kSubtitlesDefault, true, false}, {1, false, true}, {kSubtitlesNone, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Job job;
        job.source = film;
        job.subtitles = c.choice;
        job.profile = "MRProf1h";
        job.output = out / ("out" + std::to_string(c.choice) + ".wmv");
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        const Picture p = Grab(job.output, 1.0, 320, 240);
        ASSERT_EQ(p.width, 320);
        EXPECT_EQ(InkOf(p, 0, 120).count > 20, c.top);
        EXPECT_EQ(InkOf(p, 120).count > 20, c.bottom);
    }
}

TEST_F(FfmpegSubtitle, AWindows1252FileBesideTheSourceReadsAsItsUtf8Twin)
{
    const std::string text = "1\r\n00:00:00,000 --> 00:00:00,800\r\n\xC9l\xE8ve \xE0 l'\xE9"
                             "cole, d\xE9j\xE0 l\xE0.\r\n\r\n2\r\n00:00:01,000 --> 00:00:02,000\r\nOn s'est "
                             "trouv\xE9s pr\xE8s de la for\xEAt, o\xF9 l'\xE9t\xE9 fut tr\xE8s "
                             "d\xE9sagr\xE9"
                             "able.\r\n\r\n";
    std::string utf8;
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else { // Windows-1252 agrees with Latin-1 on every letter used here
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    Picture pictures[2], later[2]; // each line in its turn
    for (int i = 0; i < 2; ++i) {
        const fs::path dir = out / (i ? "utf8" : "cp1252");
        fs::create_directories(dir);
        ASSERT_TRUE(BlackClip(dir / "film.avi"));
        WriteFile(dir / "film.srt", i ? utf8 : text);
        Job job;
        job.source = dir / "film.avi";
        job.profile = "MRProf1h";
        job.output = dir / "film.wmv";
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        pictures[i] = Grab(job.output, 0.5, 320, 240);
        later[i] = Grab(job.output, 1.5, 320, 240);
        ASSERT_EQ(pictures[i].width, 320);
        ASSERT_EQ(later[i].width, 320);
    }
    EXPECT_GT(InkOf(pictures[1]).count, 50);
    EXPECT_GT(InkOf(later[1]).count, 50);
    EXPECT_FALSE(pictures[1].rgb == later[1].rgb);
    EXPECT_TRUE(later[0].rgb == later[1].rgb);
    EXPECT_TRUE(pictures[0].rgb == pictures[1].rgb); // the same letters, pixel for pixel
}

TEST_F(FfmpegSubtitle, AChosenFileThatIsNoSubtitleIsRefusedBeforeTheRun)
{
    ASSERT_TRUE(BlackClip(out / "film.avi"));
    std::string binary(4096, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7919 % 251);
    WriteFile(out / "film.srt", binary);
    Job job;
    job.source = out / "film.avi";
    job.profile = "MRProf1h";
    job.output = out / "film.wmv";
    job.subtitles = 1;
    EXPECT_EQ(Prepare(*encoder, job), rc::SubtitleUnreadable);
    EXPECT_FALSE(fs::exists(job.output));
    // Left to the default, the film converts without it.
    job.subtitles = kSubtitlesDefault;
    EXPECT_EQ(Convert(*NewEncoder(), job), rc::Ok);
}

TEST_F(FfmpegSubtitle, OnTheSmallestScreenALineIsTenPixelsHighAndALongOneWraps)
{
    ASSERT_TRUE(BlackClip(out / "film.avi", "640x480"));
    WriteFile(out / "film.srt", "1\n00:00:00,000 --> 00:00:02,000\nHello\n\n");
    Job job;
    job.source = out / "film.avi";
    job.profile = "MRProf2v";
    job.output = out / "film.wmv";
    ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
    const Ink hello = InkOf(Grab(job.output, 1.0, 208, 160));
    EXPECT_GE(hello.bottom - hello.top + 1, 10);
    ASSERT_TRUE(BlackClip(out / "long.avi", "640x480"));
    WriteFile(out / "long.srt", "1\n00:00:00,000 --> 00:00:02,000\nA sentence far too long for a small screen, "
                                "in one line of text\n\n");
    job.source = out / "long.avi";
    job.output = out / "long.wmv";
    ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
    const Ink sentence = InkOf(Grab(job.output, 1.0, 208, 160));
    EXPECT_GT(sentence.left, 0);
    EXPECT_LT(sentence.right, 207);
    EXPECT_GE(sentence.bottom - sentence.top + 1, 2 * (hello.bottom - hello.top + 1)); // two lines or more
}

TEST_F(FfmpegSubtitle, ABitmapSubpictureWhereTheMarginsCropIsMovedUpWhole)
{
    // An MPEG program stream with a DVD subpicture stream (spumux): a white
    // block low in the picture, shown for most of the 2 seconds.
    ASSERT_TRUE(testsupport::Ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=200x40", "-frames:v", "1", "-pix_fmt",
                                     "rgba", (out / "block.png").string()}));
    ASSERT_TRUE(testsupport::Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=720x480:r=30000/1001:d=2", "-f", "lavfi",
                                     "-i", "anullsrc=r=48000:cl=stereo", "-t", "2", "-c:v", "mpeg2video", "-c:a", "mp2",
                                     "-f", "dvd", (out / "plain.mpg").string()}));
    WriteFile(out / "subs.xml", "<subpictures><stream><spu start=\"00:00:00.20\" end=\"00:00:01.80\" image=\"" +
                                    (out / "block.png").string() +
                                    "\" xoffset=\"260\" yoffset=\"420\"/></stream></subpictures>");
    const fs::path film = out / "film.mpg";
    const auto muxed = testsupport::Run({"sh", "-c",
                                         "spumux -s 0 '" + (out / "subs.xml").string() + "' < '" +
                                             (out / "plain.mpg").string() + "' > '" + film.string() + "'"});
    ASSERT_EQ(muxed.exitCode, 0) << muxed.err;
    std::vector<SubtitleChoice> listed;
    std::int32_t chosen = -5;
    ASSERT_EQ(InstalledFactory()->GetSourceSubtitles(film.c_str(), &listed, &chosen), rc::Ok);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].bitmap);
    EXPECT_EQ(chosen, 0); // nothing marks it to be shown by itself

    // Whole, and as large, with the bottom 80 lines cropped (and the sides, so
    // that no bar is left below the picture) as without.
    int bright[2] = {};
    for (int cropped = 0; cropped < 2; ++cropped) {
        Job job;
        job.source = film;
        job.subtitles = 1;
        job.profile = "MRProf1h";
        job.crop = {cropped ? 60 : 0, 0, cropped ? 60 : 0, cropped ? 80 : 0};
        job.output = out / ("film" + std::to_string(cropped) + ".wmv");
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        const Picture p = Grab(job.output, 1.0, 320, 240);
        ASSERT_EQ(p.width, 320);
        bright[cropped] = InkOf(p).count;
    }
    EXPECT_GT(bright[0], 1000); // about 89 x 20 pixels
    EXPECT_GT(bright[1], bright[0] * 85 / 100);
}

TEST_F(FfmpegSubtitle, EveryKindOfSubtitleIsDrawnWhereAndOnlyWhileItsCueShows)
{
    // One cue from 1 to 2 s of 3. Text: a line at the bottom, centred.
    // Bitmap: a white block of 200 x 40 at (260, 360) of a 720 x 480
    // canvas, so at (116, 180) to (204, 200) of the 320 x 240 output.
    WriteFile(out / "cue.srt", "1\n00:00:01,000 --> 00:00:02,000\nSHOWN HERE\n\n");
    ASSERT_TRUE(BlackClip(out / "black.avi", "320x240", 3));
    // FFmpeg writes .ssa files as ASS: one as the older programs wrote them.
    WriteFile(out / "cue.ssa",
              "[Script Info]\r\nScriptType: v4.00\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n[V4 Styles]\r\n"
              "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, "
              "Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\r\n"
              "Style: Default,Arial,16,16777215,65535,65535,0,-1,0,1,2,0,2,20,20,10,0,0\r\n\r\n[Events]\r\n"
              "Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
              "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,,SHOWN HERE\r\n");
    ASSERT_TRUE(testsupport::Ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=200x40", "-frames:v", "1", "-pix_fmt",
                                     "rgba", (out / "block.png").string()}));
    ASSERT_TRUE(testsupport::Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=720x480:r=30000/1001:d=3", "-f", "lavfi",
                                     "-i", "anullsrc=r=48000:cl=stereo", "-t", "3", "-c:v", "mpeg2video", "-aspect",
                                     "4:3", "-c:a", "mp2", "-f", "dvd", (out / "plain.mpg").string()}));
    WriteFile(out / "subs.xml", "<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:02.00\" image=\"" +
                                    (out / "block.png").string() +
                                    "\" xoffset=\"260\" yoffset=\"360\"/></stream></subpictures>");
    const auto muxed =
        testsupport::Run({"sh", "-c",
                          "spumux -s 0 '" + (out / "subs.xml").string() + "' < '" + (out / "plain.mpg").string() +
                              "' > '" + (out / "block.mpg").string() + "'"});
    ASSERT_EQ(muxed.exitCode, 0) << muxed.err;

    const std::string text = (out / "cue.srt").string(), bitmaps = (out / "block.mpg").string();
    const std::vector<std::string> textStream = {"-f",   "lavfi", "-i",   "color=c=black:s=320x240:r=25:d=3",
                                                 "-i",   text,    "-map", "0",
                                                 "-map", "1",     "-c:v", "mpeg4",
                                                 "-q:v", "2",     "-c:s"};
    // The subpicture decoder does not know its canvas: the encoder must.
    const std::vector<std::string> bitmapStream = {"-canvas_size", "720x480", "-i",  bitmaps, "-map",
                                                   "0:v",          "-map",    "0:s", "-c:v",  "mpeg2video",
                                                   "-q:v",         "2",       "-c:s"};
    // DVB subpictures say the canvas they are placed on, here that of a
    // standard-definition broadcast over a larger picture.
    std::vector<std::string> overLarger = bitmapStream;
    overLarger.insert(overLarger.end() - 1, {"-vf", "scale=960:720", "-c:v", "mpeg4"});
    struct Format {
        const char* name;              // of the source, in a folder of its own
        const char* codec;             // of its subtitle stream, or the file beside it
        std::vector<std::string> made; // the ffmpeg arguments before the codec, or none
        bool bitmap;
    };
    const Format formats[] = {
        {"ass.mkv", "ass", textStream, false},       {"mov_text.mp4", "mov_text", textStream, false},
        {"webvtt.mkv", "webvtt", textStream, false}, {"dvdsub.mkv", "dvdsub", bitmapStream, true},
        {"dvbsub.ts", "dvbsub", bitmapStream, true}, {"dvbsub-canvas.ts", "dvbsub", overLarger, true},
        {"film.avi", "film.ass", {}, false},         {"film.avi", "film.ssa", {}, false},
        {"film.avi", "film.en.vtt", {}, false},
    };
    for (const Format& f : formats) {
        const std::string kind = f.made.empty() ? f.codec : f.name;
        SCOPED_TRACE(kind);
        const fs::path dir = out / kind;
        fs::create_directories(dir);
        const fs::path source = dir / f.name;
        if (f.made.empty()) {
            fs::copy_file(out / "black.avi", source);
            if (fs::path(f.codec).extension() == ".ssa")
                fs::copy_file(out / "cue.ssa", dir / f.codec);
            else
                ASSERT_TRUE(testsupport::Ffmpeg({"-i", text, (dir / f.codec).string()}));
        } else {
            std::vector<std::string> args = f.made;
            args.push_back(f.codec);
            args.push_back(source.string());
            ASSERT_TRUE(testsupport::Ffmpeg(args));
        }
        std::vector<SubtitleChoice> listed;
        std::int32_t chosen = -5;
        ASSERT_EQ(InstalledFactory()->GetSourceSubtitles(source.c_str(), &listed, &chosen), rc::Ok);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].bitmap, f.bitmap);
        EXPECT_EQ(listed[0].language, kind.find(".en.") == std::string::npos ? "" : "en");

        Job job;
        job.source = source;
        job.subtitles = 1;
        job.profile = "MRProf1h";
        job.output = dir / "out.wmv";
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        const Picture before = Grab(job.output, 0.5, 320, 240), during = Grab(job.output, 1.5, 320, 240),
                      after = Grab(job.output, 2.5, 320, 240);
        ASSERT_EQ(before.width, 320);
        ASSERT_EQ(during.width, 320);
        ASSERT_EQ(after.width, 320);
        EXPECT_LT(InkOf(before).count, 20);
        EXPECT_LT(InkOf(after).count, 20);
        const Ink ink = InkOf(during);
        if (f.bitmap) {
            EXPECT_GT(ink.count, 1400); // of 88 x 20
            EXPECT_NEAR(ink.left, 116, 4);
            EXPECT_NEAR(ink.right, 204, 4);
            EXPECT_NEAR(ink.top, 180, 4);
            EXPECT_NEAR(ink.bottom, 200, 4);
        } else {
            EXPECT_GT(ink.count, 50);
            EXPECT_GT(ink.top, 160);
            EXPECT_NEAR((ink.left + ink.right) / 2, 160, 10);
        }
    }
}

namespace {

// Pixels of a picture nearest to a pure colour of the disc's table.
int ColourCount(const Picture& p, int r, int g, int b)
{
    int n = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const auto c = p.At(x, y);
            n += std::abs(c[0] - r) < 70 && std::abs(c[1] - g) < 70 && std::abs(c[2] - b) < 70;
        }
    }
    return n;
}

} // namespace

TEST_F(FfmpegSubtitle, ADvdShowsItsForcedSubpictureByDefaultAChosenStreamWholeInTheTablesColours)
{
    const fs::path disc = out / "disc";
    ASSERT_TRUE(testsupport::MakeSubtitledDvd(disc));
    std::vector<SubtitleChoice> listed;
    std::int32_t chosen = -5;
    ASSERT_EQ(InstalledFactory()->GetDvdSubtitles(disc.c_str(), false, 0, &listed, &chosen), rc::Ok);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].language, "en");
    EXPECT_EQ(listed[1].language, "fr");
    EXPECT_TRUE(listed[1].bitmap);
    EXPECT_EQ(chosen, kSubtitlesDefault);

    // The second cell, where the subpictures are, starts its clock afresh
    // at 3 s of the title: red (forced) shows at 3.2 to 4.8 s, green at
    // 5.2 to 6.8 s, blue at 3.2 to 6.8 s. A block is about 89 x 17 pixels.
    struct {
        std::int32_t choice;
        bool red, green, blue;
    } cases[] = {{kSubtitlesDefault, true, false, false},
                 {1, true, true, false},
                 {2, false, false, true},
                 {kSubtitlesNone, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Job job;
        job.source = disc;
        job.subtitles = c.choice;
        job.profile = "MRProf1h";
        job.output = out / ("dvd" + std::to_string(c.choice) + ".wmv");
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        const Picture first = Grab(job.output, 1.0, 320, 240), forced = Grab(job.output, 4.0, 320, 240),
                      normal = Grab(job.output, 6.0, 320, 240);
        ASSERT_EQ(forced.width, 320);
        EXPECT_LT(ColourCount(first, 255, 0, 0) + ColourCount(first, 0, 255, 0) + ColourCount(first, 0, 0, 255), 50);
        EXPECT_EQ(ColourCount(forced, 255, 0, 0) > 1000, c.red);
        EXPECT_EQ(ColourCount(normal, 0, 255, 0) > 1000, c.green);
        EXPECT_EQ(ColourCount(forced, 0, 0, 255) > 1000, c.blue);
        EXPECT_LT(ColourCount(normal, 255, 0, 0), 50);
    }
}

TEST_F(FfmpegSubtitle, ADvdSubpictureInTheLetterboxBarIsWholeWhenTheMarginsCropTheBar)
{
    const fs::path disc = out / "disc";
    ASSERT_TRUE(testsupport::MakeSubtitledDvd(disc, testsupport::SubtitledDvd::SubtitleInBar));
    int white[2] = {};
    for (int cropped = 0; cropped < 2; ++cropped) {
        Job job;
        job.source = disc;
        job.profile = "MRProf1h";
        job.crop = {0, cropped ? 72 : 0, 0, cropped ? 72 : 0};
        job.output = out / ("dvd" + std::to_string(cropped) + ".wmv");
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        const Picture p = Grab(job.output, 2.0, 320, 240);
        ASSERT_EQ(p.width, 320);
        white[cropped] = ColourCount(p, 255, 255, 255);
    }
    EXPECT_GT(white[0], 1000);
    EXPECT_GT(white[1], white[0] * 85 / 100);
}

TEST_F(FfmpegSubtitle, AWideDvdTitleDrawsTheSubpicturesMadeForTheWideScreen)
{
    const fs::path disc = out / "disc";
    ASSERT_TRUE(testsupport::MakeSubtitledDvd(disc, testsupport::SubtitledDvd::WideAndLetterbox));
    // The wide picture is converted whole: the stream made for a letterboxed
    // 4:3 set, whose forced block would show by default, is not the one.
    for (const std::int32_t choice : {1, kSubtitlesDefault}) {
        SCOPED_TRACE(choice);
        Job job;
        job.source = disc;
        job.subtitles = choice;
        job.profile = "MRProf1h";
        job.output = out / ("wide" + std::to_string(choice) + ".wmv");
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        const Picture p = Grab(job.output, 1.0, 320, 240);
        ASSERT_EQ(p.width, 320);
        EXPECT_EQ(ColourCount(p, 0, 255, 0) > 500, choice == 1);
        EXPECT_LT(ColourCount(p, 255, 0, 0), 50);
    }
}
