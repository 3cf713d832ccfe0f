// A title set whose two versions of a film lie interleaved, unit by unit, in
// the same stretch of the disc, as a theatrical and an extended cut do on a
// studio disc, or the cameras of a concert's angle block. dvdauthor cannot
// write such a disc: it writes the two versions one after the other, and the
// units, their navigation packets and the tables are then rearranged here as
// a studio's authoring tool lays them out.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FfmpegEngine.h"
#include "Media.h"
#include "Sound.h"

using namespace mce;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

using FfmpegDvd = EngineTest;

constexpr std::size_t kSector = 2048;
// Where a navigation pack's fields lie in its sector: the PCI's data
// starts after its packet header at 0x2d, the DSI's at 0x407.
constexpr std::size_t kPciLbn = 0x2d;
constexpr std::size_t kDsi = 0x407;
constexpr std::size_t kDsiLbn = kDsi + 4;
constexpr std::size_t kDsiVobId = kDsi + 24;
constexpr std::size_t kIlvuCategory = kDsi + 32; // then its end, the next unit's start and size
constexpr std::size_t kAngles = kDsi + 180;      // per angle: its next unit's start and size
constexpr std::size_t kSearch = kDsi + 234;      // 42 pointers to other units
constexpr std::uint32_t kEndOfCell = 0x3fffffff;
constexpr int kUnitsPerIlvu = 3;

using testsupport::Be;

void PutBe(std::string& b, std::size_t at, int bytes, std::uint32_t v)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
}

bool IsNavPack(const std::string& vob, std::size_t s)
{
    return vob.compare(s, 4, std::string("\0\0\1\xba", 4)) == 0 &&
           vob.compare(s + 0x26, 4, std::string("\0\0\1\xbf", 4)) == 0 && vob[s + 0x2c] == 0 &&
           vob.compare(s + 0x400, 4, std::string("\0\0\1\xbf", 4)) == 0 && vob[s + 0x406] == 1;
}

struct Unit {
    std::uint32_t from = 0, sectors = 0; // where dvdauthor put it
    std::uint32_t to = 0;                // where it lies now
};

// The title VOB file's units interleaved kUnitsPerIlvu at a time, each
// version's in turn; every unit's navigation packet tells where its
// interleaved unit ends and where the next of its version lies; for the
// angles of an angle block, also where every angle's next one lies. Returns
// the old sector of every unit's start mapped to its new one, and per
// version (by its VOB id) its units in play order.
bool Interleave(const fs::path& vobPath, bool angles, std::map<std::uint32_t, std::uint32_t>* moved,
                std::map<int, std::vector<Unit>>* versions)
{
    const std::string vob = FileBytes(vobPath);
    std::vector<std::uint32_t> starts;
    for (std::size_t s = 0; s + kSector <= vob.size(); s += kSector) {
        if (IsNavPack(vob, s))
            starts.push_back(static_cast<std::uint32_t>(s / kSector));
    }
    const auto total = static_cast<std::uint32_t>(vob.size() / kSector);
    if (starts.empty() || starts.front() != 0)
        return false;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::uint32_t end = i + 1 < starts.size() ? starts[i + 1] : total;
        (*versions)[static_cast<int>(Be(vob, starts[i] * kSector + kDsiVobId, 2))].push_back(
            {starts[i], end - starts[i], 0});
    }
    if (versions->size() != 2)
        return false;
    std::vector<std::vector<Unit>*> order;
    for (auto& [id, units] : *versions)
        order.push_back(&units);
    // The new layout: a run of each version's units in turn.
    std::string out;
    std::vector<std::vector<std::size_t>> ilvuOf(2);
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> ilvuSpan(2); // new first sector, sectors
    for (std::size_t at = 0; at < order[0]->size() || at < order[1]->size(); at += kUnitsPerIlvu) {
        for (std::size_t v = 0; v < 2; ++v) {
            std::vector<Unit>& units = *order[v];
            if (at >= units.size())
                continue;
            const auto first = static_cast<std::uint32_t>(out.size() / kSector);
            for (std::size_t u = at; u < std::min(units.size(), at + kUnitsPerIlvu); ++u) {
                units[u].to = static_cast<std::uint32_t>(out.size() / kSector);
                (*moved)[units[u].from] = units[u].to;
                out += vob.substr(units[u].from * kSector, units[u].sectors * kSector);
                ilvuOf[v].push_back(ilvuSpan[v].size());
            }
            ilvuSpan[v].push_back({first, static_cast<std::uint32_t>(out.size() / kSector) - first});
        }
    }
    if (out.size() != vob.size() - vob.size() % kSector)
        return false;
    for (std::size_t v = 0; v < 2; ++v) {
        const std::vector<Unit>& units = *order[v];
        for (std::size_t u = 0; u < units.size(); ++u) {
            const std::size_t nav = units[u].to * kSector;
            PutBe(out, nav + kPciLbn, 4, units[u].to);
            PutBe(out, nav + kDsiLbn, 4, units[u].to);
            // The search pointers: forward ones first, from next_video to
            // next_vobu, then prev_vobu back to prev_video.
            for (int p = 0; p < 42; ++p) {
                const std::size_t at = nav + kSearch + 4 * static_cast<std::size_t>(p);
                const std::uint32_t raw = Be(out, at, 4), off = raw & kEndOfCell;
                if (off == 0 || off == kEndOfCell)
                    continue;
                const bool forward = p <= 20;
                const std::uint32_t target = forward ? units[u].from + off : units[u].from - off;
                const auto to = moved->find(target);
                if (to == moved->end())
                    return false;
                const std::uint32_t now = forward ? to->second - units[u].to : units[u].to - to->second;
                PutBe(out, at, 4, (raw & ~kEndOfCell) | now);
            }
            const std::size_t ilvu = ilvuOf[v][u];
            const bool first = u == 0 || ilvuOf[v][u - 1] != ilvu;
            const bool last = u + 1 == units.size() || ilvuOf[v][u + 1] != ilvu;
            // Category: interleaved, and where the unit starts or ends its
            // interleaved unit.
            PutBe(out, nav + kIlvuCategory, 2, 0x4000 | (first ? 0x2000 : 0) | (last ? 0x1000 : 0));
            const auto [ilvuFirst, ilvuSectors] = ilvuSpan[v][ilvu];
            PutBe(out, nav + kIlvuCategory + 2, 4, ilvuFirst + ilvuSectors - 1 - units[u].to);
            const bool more = ilvu + 1 < ilvuSpan[v].size();
            PutBe(out, nav + kIlvuCategory + 6, 4, more ? ilvuSpan[v][ilvu + 1].first - units[u].to : kEndOfCell);
            PutBe(out, nav + kIlvuCategory + 10, 2, more ? ilvuSpan[v][ilvu + 1].second : 0);
            // Where each angle goes on, written in every unit of the
            // interleaved unit as authoring tools do; none after the last.
            for (std::size_t a = 0; angles && more && a < 2 && ilvu + 1 < ilvuSpan[a].size(); ++a) {
                PutBe(out, nav + kAngles + 6 * a, 4, ilvuSpan[a][ilvu + 1].first - units[u].to);
                PutBe(out, nav + kAngles + 6 * a + 4, 2, ilvuSpan[a][ilvu + 1].second);
            }
        }
    }
    std::ofstream(vobPath, std::ios::binary) << out << vob.substr(out.size());
    return true;
}

// The title set's tables follow the units: each cell that plays a version
// is marked interleaved (with angles: as an angle of an angle block) and
// spans its version's units, and the address maps name the units where
// they lie now.
void MoveTables(const fs::path& videoTs, bool angles, const std::map<std::uint32_t, std::uint32_t>& moved,
                const std::map<int, std::vector<Unit>>& versions)
{
    const auto now = [&moved](std::uint32_t sector) {
        const auto to = moved.find(sector);
        return to == moved.end() ? sector : to->second;
    };
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string ifo = FileBytes(videoTs / name);
        const std::size_t pgcit = Be(ifo, 0xcc, 4) * kSector;
        for (std::uint32_t i = 0; i < Be(ifo, pgcit, 2); ++i) {
            const std::size_t pgc = pgcit + Be(ifo, pgcit + 8 + 8 * i + 4, 4);
            const std::uint32_t cells = Be(ifo, pgc + 3, 1);
            for (std::uint32_t c = 0; c < cells; ++c) {
                const std::size_t cell = pgc + Be(ifo, pgc + 0xe8, 2) + 24 * c;
                const std::uint32_t first = Be(ifo, cell + 8, 4);
                for (const auto& [id, units] : versions) {
                    if (units.front().from != first)
                        continue;
                    std::uint32_t firstIlvuEnd = units.front().to + units.front().sectors - 1;
                    for (std::size_t u = 1; u < units.size() && units[u].to == firstIlvuEnd + 1; ++u)
                        firstIlvuEnd += units[u].sectors;
                    // Interleaved; with angles, block type angle, the first
                    // cell opening the block and the last closing it.
                    int flags = 0x04;
                    if (angles)
                        flags |= 0x10 | (c == 0 ? 0x40 : c + 1 == cells ? 0xc0 : 0x80);
                    ifo[cell] = static_cast<char>((ifo[cell] & 0x0b) | flags);
                    PutBe(ifo, cell + 8, 4, units.front().to);
                    PutBe(ifo, cell + 12, 4, firstIlvuEnd);
                    PutBe(ifo, cell + 16, 4, units.back().to);
                    PutBe(ifo, cell + 20, 4, units.back().to + units.back().sectors - 1);
                }
            }
            // An angle block plays as long as one of its angles.
            if (angles)
                ifo.replace(pgc + 4, 4, ifo.substr(pgc + Be(ifo, pgc + 0xe8, 2) + 4, 4));
        }
        // The cells' address table: each cell from its first sector to its last.
        const std::size_t cadt = Be(ifo, 0xe0, 4) * kSector;
        for (std::size_t e = cadt + 8; e + 12 <= cadt + Be(ifo, cadt + 4, 4) + 1; e += 12) {
            const auto version = versions.find(static_cast<int>(Be(ifo, e, 2)));
            if (version == versions.end())
                continue;
            PutBe(ifo, e + 4, 4, version->second.front().to);
            PutBe(ifo, e + 8, 4, version->second.back().to + version->second.back().sectors - 1);
        }
        // The units' address map, in the order they lie.
        const std::size_t admap = Be(ifo, 0xe4, 4) * kSector;
        std::vector<std::uint32_t> starts;
        for (std::size_t e = admap + 4; e + 4 <= admap + Be(ifo, admap, 4) + 1; e += 4)
            starts.push_back(now(Be(ifo, e, 4)));
        std::sort(starts.begin(), starts.end());
        for (std::size_t k = 0; k < starts.size(); ++k)
            PutBe(ifo, admap + 4 + 4 * k, 4, starts[k]);
        // The time maps: the unit at each step of time.
        if (const std::size_t tmapt = Be(ifo, 0xd4, 4) * kSector) {
            for (std::uint32_t m = 0; m < Be(ifo, tmapt, 2); ++m) {
                const std::size_t map = tmapt + Be(ifo, tmapt + 8 + 4 * m, 4);
                for (std::uint32_t e = 0; e < Be(ifo, map + 2, 2); ++e) {
                    const std::size_t at = map + 4 + 4 * e;
                    const std::uint32_t v = Be(ifo, at, 4);
                    PutBe(ifo, at, 4, (v & 0x80000000u) | now(v & 0x7fffffffu));
                }
            }
        }
        std::ofstream(videoTs / name, std::ios::binary) << ifo;
    }
}

// Per picture, four a second, of 64 points: where red stands out, and where
// blue does.
std::vector<std::pair<int, int>> RedAndBlue(const fs::path& file)
{
    const auto r = testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-vf", "fps=4,scale=8:8",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<std::pair<int, int>> pictures;
    for (std::size_t at = 0; at + 8 * 8 * 3 <= r.out.size(); at += 8 * 8 * 3) {
        int red = 0, blue = 0;
        for (std::size_t p = at; p < at + 8 * 8 * 3; p += 3) {
            const int c[3] = {static_cast<unsigned char>(r.out[p]), static_cast<unsigned char>(r.out[p + 1]),
                              static_cast<unsigned char>(r.out[p + 2])};
            red += c[0] > c[2] + 60 ? 1 : 0;
            blue += c[2] > c[0] + 60 ? 1 : 0;
        }
        pictures.push_back({red, blue});
    }
    return pictures;
}

// Two 12 s versions of a film, red with a 440 Hz tone and blue with an
// 880 Hz one, interleaved: as two titles of one title set (cuts that
// branch), or as the two angles of one title's angle block. The blue is
// light enough not to pass for a border. With redLetterbox, the red one has
// black bars of that height above and below; blueDb changes the blue one's
// sound level.
fs::path MakeInterleavedDisc(const fs::path& dir, bool angles, int redLetterbox = 0, int blueDb = 0)
{
    const fs::path parts = dir / "parts";
    fs::create_directories(parts);
    for (const auto& [name, colour, hz] :
         {std::tuple{"red.mpg", "red", "440"}, std::tuple{"blue.mpg", "0x3050ff", "880"}}) {
        const bool isRed = std::string(colour) == "red";
        const int bars = isRed ? redLetterbox : 0;
        if (!testsupport::Ffmpeg(
                {"-f", "lavfi", "-i",
                 std::string("color=c=") + colour + ":s=720x" + std::to_string(576 - 2 * bars) + ":r=25:d=12", "-f",
                 "lavfi", "-i", std::string("sine=f=") + hz + ":d=12", "-vf", "pad=720:576:0:" + std::to_string(bars),
                 "-af", "volume=" + std::to_string(isRed ? 0 : blueDb) + "dB", "-target", "pal-dvd", "-b:v", "2M", "-g",
                 "12", (parts / name).string()}))
            return {};
    }
    const std::string red = (parts / "red.mpg").string(), blue = (parts / "blue.mpg").string();
    std::ofstream(parts / "dvd.xml") << "<dvdauthor dest=\"" << (dir / "disc").string()
                                     << "\"><vmgm/><titleset><titles>"
                                     << (angles ? "<pgc><vob file=\"" + red + "\"/><vob file=\"" + blue +
                                                      "\"><cell start=\"0\" chapter=\"0\"/></vob></pgc>"
                                                : "<pgc><vob file=\"" + red + "\"/></pgc><pgc><vob file=\"" + blue +
                                                      "\"/></pgc>")
                                     << "</titles></titleset></dvdauthor>";
    setenv("VIDEO_FORMAT", "PAL", 1);
    if (testsupport::Run({"dvdauthor", "-x", (parts / "dvd.xml").string()}).exitCode != 0)
        return {};
    const fs::path videoTs = dir / "disc" / "VIDEO_TS";
    std::map<std::uint32_t, std::uint32_t> moved;
    std::map<int, std::vector<Unit>> versions;
    if (!Interleave(videoTs / "VTS_01_1.VOB", angles, &moved, &versions))
        return {};
    for (const auto& [id, units] : versions) {
        if (units.size() < 4 * kUnitsPerIlvu)
            return {};
    }
    MoveTables(videoTs, angles, moved, versions);
    if (angles) {
        for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
            std::string ifo = FileBytes(videoTs / name);
            ifo[Be(ifo, 0xc4, 4) * kSector + 8 + 1] = 2; // the title's number of angles
            std::ofstream(videoTs / name, std::ios::binary) << ifo;
        }
    }
    return dir / "disc";
}

// A version converted alone: its length, only its own picture, four times a
// second, and its own sound.
void ExpectOnlyVersion(const fs::path& file, bool red, double hz)
{
    EXPECT_NEAR(Number(testsupport::Probe(file), "format.duration"), 12.0, 0.1);
    const auto pictures = RedAndBlue(file);
    EXPECT_NEAR(static_cast<double>(pictures.size()), 48, 1);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto [own, other] = red ? pictures[i] : std::pair{pictures[i].second, pictures[i].first};
        EXPECT_GE(own, 40) << "picture " << i;
        EXPECT_EQ(other, 0) << "picture " << i;
    }
    EXPECT_NEAR(testsupport::ToneHz(file), hz, 20);
}

} // namespace

TEST_F(FfmpegDvd, EachVersionOfAFilmInterleavedWithAnotherPlaysOnlyItsOwnUnits)
{
    const fs::path disc = MakeInterleavedDisc(out.path(), false);
    ASSERT_FALSE(disc.empty());
    for (const auto& [title, red, hz] : {std::tuple{1, true, 440.0}, std::tuple{2, false, 880.0}}) {
        SCOPED_TRACE(title);
        Job job;
        job.source = disc;
        job.output = out / "version.wmv";
        job.profile = "MRProf3h";
        job.dvdTitle = title;
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        ExpectOnlyVersion(job.output, red, hz);
    }
}

TEST_F(FfmpegDvd, TheAngleChosenOfAnInterleavedAngleBlockPlaysAlone)
{
    const fs::path disc = MakeInterleavedDisc(out.path(), true);
    ASSERT_FALSE(disc.empty());
    for (const auto& [angle, red, hz] : {std::tuple{0, true, 440.0}, std::tuple{2, false, 880.0}}) {
        SCOPED_TRACE(angle);
        Job job;
        job.source = disc;
        job.output = out / "angle.wmv";
        job.profile = "MRProf3h";
        job.angle = angle;
        ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
        ExpectOnlyVersion(job.output, red, hz);
    }
}

TEST_F(FfmpegDvd, CropDetectionLooksOnlyAtTheUnitsOfTheVersionItMeasures)
{
    // The first cut, the disc's main feature, is letter-boxed; the cut
    // interleaved with it fills the picture.
    const fs::path disc = MakeInterleavedDisc(out.path(), false, 72);
    ASSERT_FALSE(disc.empty());
    CropMargins m;
    ASSERT_EQ(FfmpegEngineFactory().DetectCrop(disc.c_str(), &m), rc::Ok);
    EXPECT_NEAR(m.top, 72, 4) << m.left << " " << m.top << " " << m.right << " " << m.bottom;
    EXPECT_NEAR(m.bottom, 72, 4);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.right, 0);
}

TEST_F(FfmpegDvd, TheLoudnessOfTheAngleChosenIsMeasuredOnThatAngleAlone)
{
    // The second angle's sound lies 18 dB under the first's, interleaved
    // with it: brought to the handheld's level, it must come out there.
    const fs::path disc = MakeInterleavedDisc(out.path(), true, 0, -18);
    ASSERT_FALSE(disc.empty());
    Job job;
    job.source = disc;
    job.output = out / "angle.wmv";
    job.profile = "MRProf3h";
    job.angle = 2;
    ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
    const auto l = testsupport::MeasureLoudness(job.output);
    ASSERT_TRUE(l.ok);
    EXPECT_NEAR(l.integrated, -16.0, 1.5);
}

TEST_F(FfmpegDvd, TheLoudnessOfATitleOtherThanTheMainFeatureIsMeasuredOnThatTitle)
{
    // The second cut is 18 dB quieter than the first, the main feature.
    const fs::path disc = MakeInterleavedDisc(out.path(), false, 0, -18);
    ASSERT_FALSE(disc.empty());
    Job job;
    job.source = disc;
    job.output = out / "cut.wmv";
    job.profile = "MRProf3h";
    job.dvdTitle = 2;
    ASSERT_EQ(Convert(*NewEncoder(), job), rc::Ok);
    const auto l = testsupport::MeasureLoudness(job.output);
    ASSERT_TRUE(l.ok);
    EXPECT_NEAR(l.integrated, -16.0, 1.5);
}
