// DVD films read by their tables: a folder, an image, a title split over two
// files, the sound in the user's language, and discs that cannot be read.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FfDvd.h"
#include "FfRead.h"
#include "Media.h"

using namespace mce;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

using FfmpegDvd = EngineTest;

fs::path MakeDisc(const fs::path& dir, bool split = false)
{
    return testsupport::MakeDvd(dir / "disc", split) ? dir / "disc" : fs::path();
}

class ScopedLanguage {
public:
    explicit ScopedLanguage(const char* lang)
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::string(v) : std::string("\x01"));
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~ScopedLanguage()
    {
        for (const auto& [name, value] : m_saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// Every cell of every program chain of a title set's tables (the IFO and
// its backup) made to end before it starts.
void BreakCellTables(const fs::path& videoTs)
{
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string ifo = FileBytes(videoTs / name);
        const auto be = [&ifo](std::size_t at, int bytes) { return testsupport::Be(ifo, at, bytes); };
        const std::size_t pgcit = be(0xcc, 4) * 2048;
        for (std::uint32_t i = 0; i < be(pgcit, 2); ++i) {
            const std::size_t pgc = pgcit + be(pgcit + 8 + 8 * i + 4, 4);
            const std::size_t cells = pgc + be(pgc + 0xe8, 2);
            for (std::uint32_t c = 0; c < static_cast<unsigned char>(ifo[pgc + 3]); ++c)
                for (int b = 0; b < 4; ++b)
                    ifo[cells + 24 * c + 8 + b] = '\x7f'; // first sector past the last
        }
        std::ofstream(videoTs / name, std::ios::binary) << ifo;
    }
}

// A clip as a camcorder makes it: black picture with a white flash, and a
// tone burst at the same instant in its sound, which may be shorter or
// longer than its picture.
bool MakeFlashClip(const fs::path& file, double picture, double sound, double flashAt)
{
    const std::string at = std::to_string(flashAt);
    return testsupport::Ffmpeg(
        {"-f", "lavfi", "-i",
         "color=c=black:s=720x576:r=25:d=" + std::to_string(picture) +
             ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t," + at + "," + at + "+0.11)'",
         "-f", "lavfi", "-i",
         "aevalsrc='if(between(t," + at + "," + at +
             "+0.1),0.8*sin(2*PI*880*t),0)':s=48000:c=stereo:d=" + std::to_string(sound),
         "-target", "pal-dvd", "-b:v", "2M", "-g", "25", "-sc_threshold", "1000000000", file.string()});
}

// Where flashes start in a file's picture and tone bursts in its sound, in
// seconds of the file's own timeline.
void FlashesAndTones(const fs::path& file, std::vector<double>* flashes, std::vector<double>* tones)
{
    const auto frames =
        testsupport::Run({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + file.string() + ",signalstats",
                          "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    std::istringstream lines(frames.out);
    std::string line;
    bool lit = false;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const bool bright = std::stod(line.substr(comma + 1)) > 100;
        if (bright && !lit)
            flashes->push_back(std::stod(line.substr(0, comma)));
        lit = bright;
    }
    // The sound placed by its time stamps, from the file's start.
    const auto sound =
        testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-af",
                          "aresample=async=1:first_pts=0", "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
    std::size_t quiet = 1 << 30;
    for (std::size_t i = 0; 2 * i + 1 < sound.out.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, sound.out.data() + 2 * i, 2);
        if (std::abs(v) > 3000) {
            if (quiet > 2400)
                tones->push_back(static_cast<double>(i) / 8000);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
}

// The first program chain's cell `to` made to play the sectors of cell
// `from` (from 1), as a title that branches past a part plays.
void PlayCellInstead(const fs::path& videoTs, int to, int from)
{
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string ifo = FileBytes(videoTs / name);
        const auto be = [&ifo](std::size_t at, int bytes) { return testsupport::Be(ifo, at, bytes); };
        const std::size_t pgcit = be(0xcc, 4) * 2048;
        const std::size_t pgc = pgcit + be(pgcit + 8 + 4, 4);
        const std::size_t cells = pgc + be(pgc + 0xe8, 2);
        ifo.replace(cells + 24 * (to - 1) + 8, 16, ifo.substr(cells + 24 * (from - 1) + 8, 16));
        std::ofstream(videoTs / name, std::ios::binary) << ifo;
    }
}

// A disc of one 12 s clip in cells of 4 s, the second and third made the two
// angles of an angle block, as a concert disc's cameras are (dvdauthor
// writes no angles: the tables are patched).
fs::path MakeAngleDisc(const fs::path& dir, double flashAt)
{
    const fs::path parts = dir / "parts";
    fs::create_directories(parts);
    if (!MakeFlashClip(parts / "clip.mpg", 12, 12, flashAt))
        return {};
    std::ofstream(parts / "dvd.xml") << "<dvdauthor dest=\"" << (dir / "disc").string()
                                     << "\"><vmgm/><titleset><titles><pgc><vob file=\"" << (parts / "clip.mpg").string()
                                     << "\"><cell start=\"0\" end=\"4\" chapter=\"1\"/><cell start=\"4\" end=\"8\" "
                                        "chapter=\"1\"/><cell start=\"8\" chapter=\"0\"/></vob></pgc></titles>"
                                        "</titleset></dvdauthor>";
    setenv("VIDEO_FORMAT", "PAL", 1);
    if (testsupport::Run({"dvdauthor", "-x", (parts / "dvd.xml").string()}).exitCode != 0)
        return {};
    const fs::path videoTs = dir / "disc" / "VIDEO_TS";
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP", "VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
        std::string ifo = FileBytes(videoTs / name);
        const auto be = [&ifo](std::size_t at, int bytes) { return testsupport::Be(ifo, at, bytes); };
        if (name[0] == 'V' && name[1] == 'I') {
            ifo[be(0xc4, 4) * 2048 + 8 + 1] = 2; // the title's number of angles
        } else {
            const std::size_t pgcit = be(0xcc, 4) * 2048;
            const std::size_t pgc = pgcit + be(pgcit + 8 + 4, 4);
            const std::size_t cells = pgc + be(pgc + 0xe8, 2);
            // Block type: angle; block mode: first cell, last cell.
            ifo[cells + 24] = static_cast<char>((ifo[cells + 24] & 0x0f) | 0x50);
            ifo[cells + 48] = static_cast<char>((ifo[cells + 48] & 0x0f) | 0xd0);
        }
        std::ofstream(videoTs / name, std::ios::binary) << ifo;
    }
    return dir / "disc";
}

// The 20 s title made to go on into the 5 s title's program chain, as a
// title of one chain a chapter does: its third chapter is the other chain's
// first program, and its own chain links there at its end.
void ChainTitles(const fs::path& videoTs)
{
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string ifo = FileBytes(videoTs / name);
        const auto be = [&ifo](std::size_t at, int bytes) { return testsupport::Be(ifo, at, bytes); };
        const std::size_t pgcit = be(0xcc, 4) * 2048;
        const std::size_t pgc = pgcit + be(pgcit + 8 + 8 + 4, 4);
        ifo[pgc + 2] = 2; // two programs: the third chapter is no longer here
        const std::size_t commands = pgc + be(pgc + 0xe4, 2);
        ifo.replace(commands + 8, 8, std::string("\x20\x04\0\0\0\0\0\x03", 8)); // LinkPGCN 3
        const std::size_t ptt = be(0xc8, 4) * 2048;
        ifo.replace(ptt + be(ptt + 8 + 4, 4) + 8, 4, std::string("\0\x03\0\x01", 4));
        std::ofstream(videoTs / name, std::ios::binary) << ifo;
    }
}

} // namespace

TEST_F(FfmpegDvd, ATitleOverTwoProgramChainsIsReadWholeAndAFolderLackingAPartIsRefusedByName)
{
    const fs::path disc = MakeDisc(out.path(), true);
    ASSERT_FALSE(disc.empty());
    const fs::path copy = out / "copy";
    fs::copy(disc, copy, fs::copy_options::recursive);
    ChainTitles(disc / "VIDEO_TS");
    std::vector<ff::DvdTitle> titles;
    ASSERT_EQ(ff::ReadDvdTitles(disc.string(), &titles), rc::Ok);
    ASSERT_NE(ff::MainFeature(titles), nullptr);
    EXPECT_EQ(ff::MainFeature(titles)->number, 2);
    EXPECT_NEAR(ff::MainFeature(titles)->lengthUs / 1e6, 25.0, 0.1);
    Job job;
    job.source = disc;
    job.output = out / "film.wmv";
    ASSERT_EQ(Convert(*encoder, job), rc::Ok);
    EXPECT_NEAR(Number(testsupport::Probe(job.output), "format.duration"), 25.0, 0.5);
    const auto chapters = testsupport::Run(
        {"ffprobe", "-v", "error", "-show_entries", "chapter=start_time", "-of", "csv=p=0", job.output.string()});
    EXPECT_EQ(std::count(chapters.out.begin(), chapters.out.end(), '\n'), 3);
    EXPECT_NE(chapters.out.find("\n20.0"), std::string::npos) << chapters.out;

    // Without its second file the 20 s title cannot be played whole: the
    // 12 s title is not converted in its place.
    fs::remove(copy / "VIDEO_TS" / "VTS_01_2.VOB");
    job.source = copy;
    const Result r = Prepare(*NewEncoder(), job);
    int titleSet = 0, part = 0;
    ASSERT_TRUE(rc::DvdPartOf(r, &titleSet, &part)) << std::hex << r;
    EXPECT_EQ(titleSet, 1);
    EXPECT_EQ(part, 2);
}

TEST_F(FfmpegDvd, AnAngleBlockPlaysTheAngleChosenAndTheFirstByDefault)
{
    // A flash and a tone at 9 s: in the second angle only.
    const fs::path disc = MakeAngleDisc(out.path(), 9.0);
    ASSERT_FALSE(disc.empty());
    for (const int angle : {0, 2}) {
        SCOPED_TRACE(angle);
        Job job;
        job.source = disc;
        job.output = out / "angle.wmv";
        job.profile = "MRProf3h";
        job.angle = angle;
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        EXPECT_NEAR(Number(testsupport::Probe(job.output), "format.duration"), 8.0, 0.1);
        std::vector<double> flashes, tones;
        FlashesAndTones(job.output, &flashes, &tones);
        if (angle == 2) {
            ASSERT_EQ(flashes.size(), 1u);
            ASSERT_EQ(tones.size(), 1u);
            EXPECT_NEAR(flashes[0], 5.0, 0.04);
            EXPECT_NEAR(tones[0], 5.0, 0.04);
        } else {
            EXPECT_TRUE(flashes.empty());
        }
    }
    Job job;
    job.source = disc;
    job.output = out / "angle.wmv";
    job.angle = 3;
    EXPECT_EQ(Prepare(*encoder, job), rc::DvdChoiceMissing);
}

TEST_F(FfmpegDvd, ATitleThatSkipsAPartPlaysItsCellsInTurnAtTheirLength)
{
    // One 12 s clip with one clock in three cells of 4 s; the second cell
    // plays the third's sectors: 4 s, then 8-12 s twice.
    const fs::path parts = out / "parts";
    fs::create_directories(parts);
    ASSERT_TRUE(MakeFlashClip(parts / "clip.mpg", 12, 12, 1.0));
    std::ofstream(parts / "dvd.xml") << "<dvdauthor dest=\"" << (out / "disc").string()
                                     << "\"><vmgm/><titleset><titles><pgc><vob file=\"" << (parts / "clip.mpg").string()
                                     << "\" chapters=\"0,0:04,0:08\"/></pgc></titles></titleset></dvdauthor>";
    setenv("VIDEO_FORMAT", "PAL", 1);
    ASSERT_EQ(testsupport::Run({"dvdauthor", "-x", (parts / "dvd.xml").string()}).exitCode, 0);
    PlayCellInstead(out / "disc" / "VIDEO_TS", 2, 3);

    Job job;
    job.source = out / "disc";
    job.output = out / "title.wmv";
    job.profile = "MRProf3h";
    ASSERT_EQ(Convert(*encoder, job), rc::Ok);
    EXPECT_NEAR(Number(testsupport::Probe(job.output), "format.duration"), 12.0, 0.1);
    const auto chapters = testsupport::Run(
        {"ffprobe", "-v", "error", "-show_entries", "chapter=start_time", "-of", "csv=p=0", job.output.string()});
    std::istringstream starts(chapters.out);
    std::vector<double> at;
    for (std::string line; std::getline(starts, line);)
        at.push_back(std::stod(line));
    ASSERT_EQ(at.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(at[i], 4.0 * i, 0.04);
}

TEST_F(FfmpegDvd, EveryClipsSoundStaysWithItsPictureAcrossCellsAndClockRestarts)
{
    // A lead-in clip, then clips whose sound is shorter or longer than their
    // picture; each clip's clock starts afresh.
    const fs::path parts = out / "parts";
    fs::create_directories(parts);
    std::string vobs;
    std::string joined;
    for (int i = 0; i < 6; ++i) {
        const fs::path clip = parts / ("c" + std::to_string(i) + ".mpg");
        ASSERT_TRUE(i == 0 ? MakeFlashClip(clip, 0.6, 0.6, 0.2) : MakeFlashClip(clip, 3, i % 2 ? 2.8 : 3.2, 1.0));
        vobs += "<vob file=\"" + clip.string() + "\"/>";
        joined += FileBytes(clip);
    }
    std::ofstream(parts / "dvd.xml") << "<dvdauthor dest=\"" << (out / "disc").string()
                                     << "\"><vmgm/><titleset><titles><pgc>" << vobs
                                     << "</pgc></titles></titleset></dvdauthor>";
    setenv("VIDEO_FORMAT", "PAL", 1);
    ASSERT_EQ(testsupport::Run({"dvdauthor", "-x", (parts / "dvd.xml").string()}).exitCode, 0);
    // The same clips joined end to end as one file, as a camcorder's are.
    std::ofstream(out / "joined.mpg", std::ios::binary) << joined;

    for (const fs::path& source : {out / "disc", out / "joined.mpg"}) {
        SCOPED_TRACE(source.string());
        Job job;
        job.source = source;
        job.output = out / "clips.wmv";
        job.profile = "MRProf3h"; // 25 pictures a second, as the clips
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        std::vector<double> flashes, tones;
        FlashesAndTones(job.output, &flashes, &tones);
        ASSERT_EQ(flashes.size(), 6u);
        ASSERT_EQ(tones.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(tones[i], flashes[i], 0.04) << "clip " << i;
        // Every picture is shown once: the clips' pictures end to end.
        EXPECT_NEAR(flashes[1], 0.6 + 1.0, 0.04);
        EXPECT_NEAR(flashes[5], 0.6 + 4 * 3 + 1.0, 0.04);
    }
}

TEST_F(FfmpegDvd, AFolderOrAnImageConvertsItsMainFeatureWholeWithTheSoundOfTheUsersLanguage)
{
    const fs::path disc = MakeDisc(out.path());
    ASSERT_FALSE(disc.empty());
    // The 5 s title is not offered; the first title is not the longest.
    std::vector<ff::DvdTitle> titles;
    ASSERT_EQ(ff::ReadDvdTitles(disc.string(), &titles), rc::Ok);
    ASSERT_EQ(titles.size(), 2u);
    ASSERT_NE(ff::MainFeature(titles), nullptr);
    EXPECT_EQ(ff::MainFeature(titles)->number, 2);
    EXPECT_EQ(ff::MainFeature(titles)->chaptersUs.size(), 3u);

    ASSERT_EQ(testsupport::Run({"genisoimage", "-quiet", "-dvd-video", "-V", "FILM", "-o", (out / "film.iso").string(),
                                disc.string()})
                  .exitCode,
              0);
    ScopedLanguage english("en_GB.UTF-8");
    for (const fs::path& source : {disc, disc / "VIDEO_TS", out / "film.iso"}) {
        SCOPED_TRACE(source.string());
        Job job;
        job.source = source;
        job.output = out / "film.wmv";
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        const auto probe = testsupport::Probe(job.output);
        EXPECT_NEAR(Number(probe, "format.duration"), 20.0, 1.0);
        EXPECT_NEAR(testsupport::ToneHz(job.output), 880, 20);
        // The chapters are markers a player can jump to.
        const auto chapters = testsupport::Run(
            {"ffprobe", "-v", "error", "-show_entries", "chapter=start_time", "-of", "csv=p=0", job.output.string()});
        EXPECT_EQ(chapters.out.substr(0, 9), "0.000000\n");
        EXPECT_EQ(std::count(chapters.out.begin(), chapters.out.end(), '\n'), 3);
    }
    // The main feature's streams as the user is offered them, with the one
    // converted when none is chosen; the one chosen is converted.
    std::vector<TitleChoice> listed;
    ASSERT_EQ(InstalledFactory()->GetDvdTitles(disc.c_str(), &listed), rc::Ok);
    const auto film = std::find_if(listed.begin(), listed.end(), [](const TitleChoice& t) { return t.kind == "main"; });
    ASSERT_NE(film, listed.end());
    const std::vector<AudioChoice>& streams = film->audio;
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].language, "de");
    EXPECT_EQ(streams[1].language, "en");
    EXPECT_EQ(film->chosenAudio, streams[1].streamId);
    Job job;
    job.source = disc;
    job.output = out / "film.wmv";
    job.audioStream = streams[0].streamId;
    ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
    EXPECT_NEAR(testsupport::ToneHz(job.output), 440, 20);

    ScopedLanguage german("de_DE.UTF-8");
    job.audioStream = 0;
    ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
    EXPECT_NEAR(testsupport::ToneHz(job.output), 440, 20);
}

TEST_F(FfmpegDvd, ATitleSplitOverTwoFilesConvertsIntoOneOutputAndAFaultInTheSecondFailsTheRun)
{
    const fs::path disc = MakeDisc(out.path(), true);
    ASSERT_FALSE(disc.empty());
    const fs::path first = disc / "VIDEO_TS" / "VTS_01_1.VOB";
    const std::size_t cut = fs::file_size(first);

    Job job;
    job.source = first;
    job.output = out / "title.wmv";
    job.wholeTitle = true;
    ASSERT_EQ(Convert(*encoder, job), rc::Ok);
    EXPECT_NEAR(Number(testsupport::Probe(job.output), "format.duration"), 20.0, 1.0);

    const std::string kept = FileBytes(job.output);
    ff::FailSourceReadsFrom(static_cast<std::int64_t>(cut));
    const Result r = Convert(*NewEncoder(), job);
    ff::FailSourceReadsFrom(-1);
    EXPECT_EQ(r, rc::ReadFault);
    EXPECT_EQ(FileBytes(job.output), kept);
}

TEST_F(FfmpegDvd, DamagedTablesAndScrambledSectorsAreRefusedBeforeTheRun)
{
    const fs::path disc = MakeDisc(out.path());
    ASSERT_FALSE(disc.empty());
    const fs::path copy = out / "scrambled";
    fs::copy(disc, copy, fs::copy_options::recursive);

    BreakCellTables(disc / "VIDEO_TS");
    Job job;
    job.source = disc;
    job.output = out / "film.wmv";
    EXPECT_EQ(Prepare(*encoder, job), rc::DvdTablesDamaged);

    // Every packet of the title set flagged as scrambled, as on a disc
    // protected against copying.
    const fs::path vobPath = copy / "VIDEO_TS" / "VTS_01_1.VOB";
    std::string vob = FileBytes(vobPath);
    for (std::size_t s = 0; s + 2048 <= vob.size(); s += 2048) {
        const std::size_t p = s + 14 + (static_cast<unsigned char>(vob[s + 13]) & 7);
        if (vob.compare(s, 4, std::string("\0\0\1\xba", 4)) == 0 && vob.compare(p, 3, std::string("\0\0\1", 3)) == 0)
            vob[p + 6] = static_cast<char>(vob[p + 6] | 0x10);
    }
    std::ofstream(vobPath, std::ios::binary) << vob;
    job.source = copy;
    EXPECT_EQ(Prepare(*NewEncoder(), job), rc::DvdCopyProtected);
    EXPECT_FALSE(fs::exists(job.output));
}

TEST_F(FfmpegDvd, AFilmScrambledPastItsStartOrRefusedByTheDriveFailsAsCopyProtected)
{
    const fs::path disc = MakeDisc(out.path());
    ASSERT_FALSE(disc.empty());
    std::vector<ff::DvdTitle> titles;
    ASSERT_EQ(ff::ReadDvdTitles(disc.string(), &titles), rc::Ok);
    const ff::DvdCell film = ff::MainFeature(titles)->cells.front();
    Job job;
    job.source = disc;
    job.output = out / "film.wmv";

    // A drive refuses to read the film's first sector.
    ff::FailSourceReadsFrom(static_cast<std::int64_t>(film.first) * 2048);
    const Result refused = Prepare(*encoder, job);
    ff::FailSourceReadsFrom(-1);
    EXPECT_EQ(refused, rc::DvdCopyProtected);

    // The film's packets are scrambled from its middle on; its start is clear.
    const fs::path vobPath = disc / "VIDEO_TS" / "VTS_01_1.VOB";
    std::string vob = FileBytes(vobPath);
    const std::size_t middle = (film.first + (film.last - film.first) / 2) * 2048;
    for (std::size_t s = middle; s + 2048 <= vob.size(); s += 2048) {
        const std::size_t p = s + 14 + (static_cast<unsigned char>(vob[s + 13]) & 7);
        if (vob.compare(s, 4, std::string("\0\0\1\xba", 4)) == 0 && vob.compare(p, 3, std::string("\0\0\1", 3)) == 0)
            vob[p + 6] = static_cast<char>(vob[p + 6] | 0x10);
    }
    std::ofstream(vobPath, std::ios::binary) << vob;
    EXPECT_EQ(Convert(*NewEncoder(), job), rc::DvdCopyProtected);
    EXPECT_FALSE(fs::exists(job.output));
}

TEST_F(FfmpegDvd, StopEndsTheRunWhileAReadIsStuckInTheDrive)
{
    const fs::path disc = MakeDisc(out.path());
    ASSERT_FALSE(disc.empty());
    // Without sound, no loudness is measured before the passes.
    std::ofstream(out / "silent.prx") << "name = silent\nwidth = 320\nheight = 240\nframe_rate = 25\n"
                                         "video_bitrate = 700000\nvideo_max_bitrate = 1050000\n"
                                         "video_buffer = 1400000\nquality = 90\nkeyframe_interval = 5\n"
                                         "audio_bitrate = 0\nsample_rate = 44100\nchannels = 2\n";
    struct Stuck {
        const char* where;
        std::string profile;
        bool twoPass;
        std::int64_t from, until; // the bytes of the film whose read sticks
    };
    const Stuck cases[] = {
        {"a pass", (out / "silent.prx").string(), false, 3 << 20, -1},
        {"the loudness, before the passes", "MRProf2h", false, 3 << 20, -1},
        // Its start was read when it was prepared; the first pass reads
        // on from there, the second opens it afresh.
        {"the second of two passes opening it", (out / "silent.prx").string(), true, 0, 64 << 10},
    };
    for (const Stuck& c : cases) {
        SCOPED_TRACE(c.where);
        const auto enc = NewEncoder();
        Job job;
        job.source = disc;
        job.output = out / "film.wmv";
        job.profile = c.profile;
        job.twoPass = c.twoPass;
        ASSERT_EQ(Prepare(*enc, job), rc::Ok);
        // A read sticks, as on a scratched disc.
        ff::HoldSourceReadsFrom(c.from, c.until);
        ASSERT_EQ(enc->Start(), rc::Ok);
        for (int i = 0; i < 3000 && ff::HeldSourceReads() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ff::HeldSourceReads() == 0)
            ff::HoldSourceReadsFrom(-1);
        ASSERT_GT(ff::HeldSourceReads(), 0);
        // Should the stop wait for the read, the read ends after a while
        // and the stop with it, too late.
        std::atomic<bool> stopped{false};
        std::thread drive([&stopped] {
            for (int i = 0; i < 500 && !stopped; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ff::HoldSourceReadsFrom(-1);
        });
        enc->Stop();
        const bool stoppedWhileStuck = enc->GetRunState(nullptr) != RunState::Encoding && ff::HeldSourceReads() > 0;
        stopped = true;
        drive.join();
        EXPECT_TRUE(stoppedWhileStuck);
        // The stuck read ends on its own, and what waited for it; what it
        // read goes nowhere.
        for (int i = 0; i < 500 && (ff::HeldSourceReads() > 0 || ff::DetachedWorks() > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ff::HeldSourceReads(), 0);
        EXPECT_EQ(ff::DetachedWorks(), 0);
    }
}
