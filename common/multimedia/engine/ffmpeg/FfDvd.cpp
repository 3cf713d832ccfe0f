#include "FfDvd.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
}

namespace fs = std::filesystem;

namespace mce::ff {

// FfDvdTables.cpp: whether a title set's tables hold what their counts and
// offsets say, before libdvdread's parser trusts them.
bool TitleSetTablesFit(dvd_reader_t* dvd, int titleSet);
// FfDvdSubpictures.cpp: a title's subtitle streams and colour table.
void ReadSubpictures(const ifo_handle_t* vts, const pgc_t* pgc, DvdTitle* t);

namespace {

constexpr std::int64_t kSector = DVD_VIDEO_LB_LEN;
constexpr std::int64_t kShortestUs = 10'000'000; // menus, logos and fake titles are shorter

// libdvdread talks on standard error about every odd table; the engine
// says what matters itself.
void Quiet(void*, dvd_logger_level_t, const char*, va_list) {}
const dvd_logger_cb kQuiet{Quiet};

struct DvdClose {
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
};
struct IfoClose {
    void operator()(ifo_handle_t* h) const { ifoClose(h); }
};
struct FileClose {
    void operator()(dvd_file_t* f) const { DVDCloseFile(f); }
};
using DvdPtr = std::unique_ptr<dvd_reader_t, DvdClose>;
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoClose>;
using FilePtr = std::unique_ptr<dvd_file_t, FileClose>;

bool SameText(std::string a, std::string b)
{
    const auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(a);
    lower(b);
    return a == b;
}

int FromBcd(std::uint8_t v)
{
    return (v >> 4) * 10 + (v & 15);
}

std::int64_t TimeUs(const dvd_time_t& t)
{
    std::int64_t us = ((FromBcd(t.hour) * 60LL + FromBcd(t.minute)) * 60 + FromBcd(t.second)) * 1'000'000;
    const int frames = FromBcd(t.frame_u & 0x3f);
    switch (t.frame_u >> 6) {
    case 1:
        us += frames * 40'000LL; // 25 a second
        break;
    case 3:
        us += frames * 1'001'000LL / 30; // 29.97 a second
        break;
    default:
        break;
    }
    return us;
}

// The stream's number as FFmpeg's program-stream demuxer gives it: private
// stream 1 sub-streams for AC-3, DTS and LPCM, MPEG audio by its own id.
int StreamIdOf(const audio_attr_t& attr, int n)
{
    switch (attr.audio_format) {
    case 0:
        return 0x80 + n;
    case 2:
    case 3:
        return 0x1c0 + n;
    case 4:
        return 0xa0 + n;
    case 6:
        return 0x88 + n;
    default:
        return -1;
    }
}

// A program chain of a title set, checked: null when it cannot be played.
const pgc_t* ProgramChain(const ifo_handle_t* vts, int pgcn)
{
    if (pgcn < 1 || pgcn > vts->vts_pgcit->nr_of_pgci_srp || !vts->vts_pgcit->pgci_srp)
        return nullptr;
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[pgcn - 1].pgc;
    if (!pgc || !pgc->program_map || !pgc->cell_playback || pgc->nr_of_cells == 0 || pgc->nr_of_programs == 0)
        return nullptr;
    return pgc;
}

// Whether a program chain is one a player's machine can run: its programs
// start at cells that exist, in order, and its angle blocks open and close.
// libdvdnav stops the whole program on a broken one (an assertion), and the
// title's commands may link to any chain of its title set or menus.
bool ChainSound(const pgc_t* pgc)
{
    if (!pgc)
        return true; // an empty entry is skipped, not played
    if (pgc->nr_of_programs == 0 || pgc->nr_of_cells == 0)
        return pgc->nr_of_programs == 0 && pgc->nr_of_cells == 0;
    if (!pgc->program_map || !pgc->cell_playback || pgc->nr_of_programs > pgc->nr_of_cells)
        return false;
    for (int p = 0; p < pgc->nr_of_programs; ++p) {
        if (pgc->program_map[p] < 1 || pgc->program_map[p] > pgc->nr_of_cells ||
            (p > 0 && pgc->program_map[p] <= pgc->program_map[p - 1]))
            return false;
    }
    bool inBlock = false;
    for (int c = 0; c < pgc->nr_of_cells; ++c) {
        const cell_playback_t& cell = pgc->cell_playback[c];
        if (cell.block_type == BLOCK_TYPE_NONE && cell.block_mode == BLOCK_MODE_NOT_IN_BLOCK && !inBlock)
            continue;
        if (cell.block_type != BLOCK_TYPE_ANGLE_BLOCK)
            return false;
        if (cell.block_mode == BLOCK_MODE_FIRST_CELL && !inBlock)
            inBlock = true;
        else if (cell.block_mode == BLOCK_MODE_IN_BLOCK && inBlock)
            continue;
        else if (cell.block_mode == BLOCK_MODE_LAST_CELL && inBlock)
            inBlock = false;
        else
            return false;
    }
    return !inBlock;
}

bool ChainsSound(const pgcit_t* pgcit)
{
    if (!pgcit)
        return true;
    if (pgcit->nr_of_pgci_srp > 0 && !pgcit->pgci_srp)
        return false;
    for (int i = 0; i < pgcit->nr_of_pgci_srp; ++i) {
        if (!ChainSound(pgcit->pgci_srp[i].pgc))
            return false;
    }
    return true;
}

bool MenusSound(const pgci_ut_t* ut)
{
    if (!ut)
        return true;
    if (ut->nr_of_lus > 0 && !ut->lu)
        return false;
    for (int i = 0; i < ut->nr_of_lus; ++i) {
        if (!ChainsSound(ut->lu[i].pgcit))
            return false;
    }
    return true;
}

enum class TitleState { Playable, Broken, BeyondFiles };

// A title's program chains in the order of its chapters (one chain a
// chapter is a common layout), their cells, length and chapters.
TitleState ReadTitle(const title_info_t& ti, const ifo_handle_t* vts, std::int64_t setSectors, DvdTitle* t)
{
    if (!vts || !vts->vts_ptt_srpt || !vts->vts_pgcit || !vts->vtsi_mat || ti.vts_ttn < 1 ||
        ti.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts)
        return TitleState::Broken;
    const ttu_t& ttu = vts->vts_ptt_srpt->title[ti.vts_ttn - 1];
    if (ttu.nr_of_ptts < 1 || !ttu.ptt || !ChainsSound(vts->vts_pgcit) || !MenusSound(vts->pgci_ut))
        return TitleState::Broken;
    for (int i = 0; i < ttu.nr_of_ptts; ++i) {
        const pgc_t* pgc = ProgramChain(vts, ttu.ptt[i].pgcn);
        if (!pgc || ttu.ptt[i].pgn < 1 || ttu.ptt[i].pgn > pgc->nr_of_programs)
            return TitleState::Broken;
    }
    t->titleSet = ti.title_set_nr;
    std::vector<int> chains;
    for (int i = 0; i < ttu.nr_of_ptts; ++i) {
        if (std::find(chains.begin(), chains.end(), ttu.ptt[i].pgcn) == chains.end())
            chains.push_back(ttu.ptt[i].pgcn);
    }
    bool beyond = false;
    std::map<std::pair<int, int>, std::int64_t> cellStartUs; // (chain, cell) -> where it starts in the title
    std::int64_t at = 0;
    for (const int pgcn : chains) {
        const pgc_t* pgc = ProgramChain(vts, pgcn);
        if (!pgc)
            return TitleState::Broken;
        const std::int64_t chainStart = at;
        std::int64_t cellsUs = 0;
        for (int c = 0; c < pgc->nr_of_cells; ++c) {
            const cell_playback_t& cell = pgc->cell_playback[c];
            const bool sane = cell.first_sector <= cell.last_sector && cell.last_sector < 0xffffff;
            DvdCell own{cell.first_sector,
                        cell.last_sector,
                        cell.interleaved != 0,
                        pgc->cell_position ? pgc->cell_position[c].vob_id_nr : std::uint16_t{0},
                        pgc->cell_position ? pgc->cell_position[c].cell_nr : std::uint8_t{0},
                        {}};
            // Of an angle block the first angle plays by default; the others
            // go with it, for reading at another angle.
            if (cell.block_type == BLOCK_TYPE_ANGLE_BLOCK && cell.block_mode != BLOCK_MODE_FIRST_CELL) {
                if (sane && !t->cells.empty())
                    t->cells.back().otherAngles.push_back(std::move(own));
                continue;
            }
            if (!sane)
                return TitleState::Broken;
            beyond = beyond || static_cast<std::int64_t>(cell.last_sector) >= setSectors;
            t->cells.push_back(std::move(own));
            cellStartUs[{pgcn, c}] = chainStart + cellsUs;
            cellsUs += TimeUs(cell.playback_time);
        }
        const std::int64_t chainUs = TimeUs(pgc->playback_time);
        at = chainStart + (chainUs > 0 ? chainUs : cellsUs);
    }
    t->lengthUs = at;
    for (int i = 0; i < ttu.nr_of_ptts; ++i) {
        const ptt_info_t& ptt = ttu.ptt[i];
        const pgc_t* pgc = ProgramChain(vts, ptt.pgcn);
        if (!pgc || ptt.pgn < 1 || ptt.pgn > pgc->nr_of_programs)
            continue;
        const auto start = cellStartUs.find({ptt.pgcn, pgc->program_map[ptt.pgn - 1] - 1});
        if (start != cellStartUs.end())
            t->chaptersUs.push_back(start->second);
    }
    const pgc_t* pgc = ProgramChain(vts, chains.front());
    const vtsi_mat_t* mat = vts->vtsi_mat;
    for (int i = 0; i < 8 && i < mat->nr_of_vts_audio_streams; ++i) {
        if (!(pgc->audio_control[i] & 0x8000))
            continue;
        const audio_attr_t& attr = mat->vts_audio_attr[i];
        DvdAudio a;
        a.streamId = StreamIdOf(attr, (pgc->audio_control[i] >> 8) & 0x7f);
        if (a.streamId < 0)
            continue;
        if (attr.lang_type == 1 && attr.lang_code != 0xffff && attr.lang_code != 0) {
            a.language = {static_cast<char>(std::tolower(attr.lang_code >> 8)),
                          static_cast<char>(std::tolower(attr.lang_code & 0xff))};
        }
        a.commentary = attr.code_extension == 3 || attr.code_extension == 4;
        t->audio.push_back(a);
    }
    ReadSubpictures(vts, pgc, t);
    return beyond ? TitleState::BeyondFiles : TitleState::Playable;
}

// How many of a title set's files VTS_nn_1..9.VOB follow each other from
// the first in a folder; -1 for an image or a drive, which cannot lack one
// (its data is cut short instead).
int FilesPresent(const std::string& disc, int vts)
{
    std::error_code ec;
    fs::path dir(disc);
    if (!fs::is_directory(dir, ec))
        return -1;
    if (!SameText(dir.filename().string(), "VIDEO_TS"))
        dir = fs::exists(dir / "VIDEO_TS", ec) ? dir / "VIDEO_TS" : dir / "video_ts";
    char name[16];
    for (int k = 1; k <= 9; ++k) {
        std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", vts, k);
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!fs::exists(dir / name, ec) && !fs::exists(dir / lower, ec))
            return k - 1;
    }
    return 9;
}

bool SameCells(const DvdTitle& a, const DvdTitle& b)
{
    return a.titleSet == b.titleSet && a.cells.size() == b.cells.size() &&
           std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(),
                      [](const DvdCell& x, const DvdCell& y) { return x.first == y.first && x.last == y.last; });
}

} // namespace

std::mutex& DvdOpenLock()
{
    static std::mutex lock;
    return lock;
}

bool IsDvd(const std::string& path)
{
    std::error_code ec;
    const fs::path p(path);
    const fs::file_status st = fs::status(p, ec);
    if (ec)
        return false;
    if (fs::is_block_file(st))
        return true;
    if (fs::is_regular_file(st))
        return SameText(p.extension().string(), ".iso");
    if (!fs::is_directory(st))
        return false;
    const auto holdsIfo = [](const fs::path& dir) {
        std::error_code e;
        return fs::exists(dir / "VIDEO_TS.IFO", e) || fs::exists(dir / "video_ts.ifo", e);
    };
    if (SameText(p.filename().string(), "VIDEO_TS") && holdsIfo(p))
        return true;
    return holdsIfo(p / "VIDEO_TS") || holdsIfo(p / "video_ts");
}

Result ReadDvdTitles(const std::string& disc, std::vector<DvdTitle>* titles, bool keepDuplicates)
{
    titles->clear();
    DvdPtr dvd;
    {
        std::lock_guard lock(DvdOpenLock());
        dvd.reset(DVDOpen2(nullptr, &kQuiet, disc.c_str()));
    }
    if (!dvd)
        return rc::SourceNotWorking;
    // An image without the video manager's tables is no DVD-Video at all.
    IfoPtr vmg(ifoOpen(dvd.get(), 0));
    if (!vmg)
        return rc::SourceNotWorking;
    if (!vmg->tt_srpt || !vmg->vmgi_mat || !MenusSound(vmg->pgci_ut) || !ChainSound(vmg->first_play_pgc))
        return rc::DvdTablesDamaged;
    std::map<int, IfoPtr> sets;
    std::map<int, std::int64_t> setSectors;
    // The longest title whose cells lie beyond the title set's files.
    std::int64_t cutLongestUs = 0;
    int cutSet = 0;
    // Titles that play but are shorter than a title needs to be offered:
    // on a home-made disc of short clips they are all there is.
    std::vector<DvdTitle> shortOnes;
    for (int n = 0; n < vmg->tt_srpt->nr_of_srpts; ++n) {
        const title_info_t& ti = vmg->tt_srpt->title[n];
        const int vts = ti.title_set_nr;
        if (vts < 1 || vts > vmg->vmgi_mat->vmg_nr_of_title_sets)
            continue;
        if (!sets.count(vts)) {
            if (TitleSetTablesFit(dvd.get(), vts))
                sets[vts].reset(ifoOpen(dvd.get(), vts));
            FilePtr vobs(DVDOpenFile(dvd.get(), vts, DVD_READ_TITLE_VOBS));
            setSectors[vts] = vobs ? DVDFileSize(vobs.get()) : 0;
        }
        DvdTitle t;
        t.number = n + 1;
        t.angles = std::max<int>(1, ti.nr_of_angles);
        const TitleState state = ReadTitle(ti, sets[vts].get(), setSectors[vts], &t);
        if (state == TitleState::BeyondFiles && t.lengthUs > cutLongestUs) {
            cutLongestUs = t.lengthUs;
            cutSet = vts;
        }
        if (state != TitleState::Playable || t.lengthUs <= 0)
            continue;
        std::vector<DvdTitle>& into = t.lengthUs < kShortestUs ? shortOnes : *titles;
        if (keepDuplicates ||
            std::none_of(into.begin(), into.end(), [&t](const DvdTitle& o) { return SameCells(o, t); }))
            into.push_back(std::move(t));
    }
    if (titles->empty())
        *titles = std::move(shortOnes);
    // A copy that lacks a file must not pass a shorter title off as the film.
    const DvdTitle* main = MainFeature(*titles);
    if (cutSet > 0 && (!main || cutLongestUs > main->lengthUs)) {
        const int present = FilesPresent(disc, cutSet);
        titles->clear();
        return present >= 0 && present < 9 ? rc::DvdPartMissing(cutSet, present + 1) : rc::DvdTablesDamaged;
    }
    return titles->empty() ? rc::DvdTablesDamaged : rc::Ok;
}

const DvdTitle* MainFeature(const std::vector<DvdTitle>& titles)
{
    const DvdTitle* best = nullptr;
    for (const DvdTitle& t : titles) {
        if (!best || t.lengthUs > best->lengthUs)
            best = &t;
    }
    return best;
}

bool IsTitleVob(const std::string& path, std::string* folder)
{
    const fs::path p(path);
    const std::string name = p.filename().string();
    if (name.size() != 12 || !SameText(name.substr(0, 4), "VTS_") || name[6] != '_' ||
        !SameText(name.substr(8), ".VOB") || !std::isdigit(static_cast<unsigned char>(name[4])) ||
        !std::isdigit(static_cast<unsigned char>(name[5])) || name[7] < '1' || name[7] > '9')
        return false;
    if (folder)
        *folder = p.parent_path().string();
    return true;
}

const DvdTitle* TitleStartingIn(const std::string& vobPath, const std::vector<DvdTitle>& titles)
{
    if (!IsTitleVob(vobPath, nullptr))
        return nullptr;
    const fs::path p(vobPath);
    const std::string name = p.filename().string();
    const int vts = (name[4] - '0') * 10 + (name[5] - '0');
    const int part = name[7] - '0';
    // Where the file lies in the title set's files joined: after the
    // parts before it, whatever case their names are in.
    std::int64_t from = 0;
    for (int k = 1; k < part; ++k) {
        std::error_code ec;
        std::string before = name;
        before[7] = static_cast<char>('0' + k);
        std::uintmax_t size = fs::file_size(p.parent_path() / before, ec);
        if (ec) {
            for (char& c : before)
                c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
            size = fs::file_size(p.parent_path() / before, ec);
        }
        if (ec)
            return nullptr;
        from += static_cast<std::int64_t>(size) / kSector;
    }
    std::error_code ec;
    const std::int64_t to = from + static_cast<std::int64_t>(fs::file_size(p, ec)) / kSector;
    if (ec)
        return nullptr;
    const DvdTitle* best = nullptr;
    for (const DvdTitle& t : titles) {
        if (t.cells.empty())
            continue;
        const std::int64_t first = t.cells.front().first;
        if (t.titleSet == vts && first >= from && first < to && (!best || t.lengthUs > best->lengthUs))
            best = &t;
    }
    return best;
}

// The language the user reads, from the locale: two letters, or empty.
std::string UserLanguage()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            std::string lang(v, std::min<std::size_t>(2, std::strlen(v)));
            if (lang == "C" || lang.size() < 2)
                return {};
            return lang;
        }
    }
    return {};
}

const DvdAudio* ChooseAudio(const DvdTitle& title, const std::string& language)
{
    for (const DvdAudio& a : title.audio) {
        if (!a.commentary && !language.empty() && a.language == language)
            return &a;
    }
    return title.audio.empty() ? nullptr : &title.audio.front();
}

const DvdTitle* TitleOfSource(const std::string& path, bool wholeTitle, std::vector<DvdTitle>* titles,
                              std::string* disc, Result* result, int titleNumber)
{
    *result = rc::False;
    const bool whole = IsDvd(path);
    *disc = path;
    if (!whole && !(wholeTitle && IsTitleVob(path, disc)))
        return nullptr;
    // A title chosen by number may be one a listing marks as a duplicate.
    if (*result = ReadDvdTitles(*disc, titles, whole && titleNumber > 0); Failed(*result))
        return nullptr;
    if (whole && titleNumber > 0) {
        const auto it = std::find_if(titles->begin(), titles->end(),
                                     [titleNumber](const DvdTitle& t) { return t.number == titleNumber; });
        *result = it != titles->end() ? rc::Ok : rc::DvdChoiceMissing;
        return it != titles->end() ? &*it : nullptr;
    }
    const DvdTitle* title = whole ? MainFeature(*titles) : TitleStartingIn(path, *titles);
    *result = title ? rc::Ok : rc::False;
    return title;
}

} // namespace mce::ff
