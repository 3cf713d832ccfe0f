// A DVD title's cells read one after another as one stream that seeks: for
// looking at pictures and sound here and there (crop detection, loudness),
// where playing the title from its start would not do. Where a cell is
// interleaved with another version's or angle's, only its own units are
// read, found as a player finds them, from the navigation packets.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "FfDvd.h"

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_types.h>
}

namespace mce::ff {
namespace {

constexpr std::int64_t kSector = DVD_VIDEO_LB_LEN;
constexpr int kReadSectors = 16;    // 32 KiB a read, as FFmpeg's own file reads
constexpr int kProbedSectors = 256; // looked at for scrambling

void Quiet(void*, dvd_logger_level_t, const char*, va_list) {}
const dvd_logger_cb kQuiet{Quiet};

struct DvdClose {
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
};
struct FileClose {
    void operator()(dvd_file_t* f) const { DVDCloseFile(f); }
};
using DvdPtr = std::unique_ptr<dvd_reader_t, DvdClose>;
using FilePtr = std::unique_ptr<dvd_file_t, FileClose>;

} // namespace

bool DvdSectorScrambled(const std::uint8_t* s)
{
    // A pack header, then the first packet: its scrambling control bits
    // are set where the sector is encrypted.
    if (s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xba)
        return false;
    const std::uint8_t* p = s + 14 + (s[13] & 7);
    if (p + 7 > s + kSector || p[0] != 0 || p[1] != 0 || p[2] != 1)
        return false;
    const bool pes = (p[3] >= 0xe0 && p[3] <= 0xef) || (p[3] >= 0xc0 && p[3] <= 0xdf) || p[3] == 0xbd;
    return pes && (p[6] & 0xc0) == 0x80 && (p[6] & 0x30) != 0;
}

namespace {

constexpr std::uint32_t kNowhere = 0xffffffff;
constexpr int kMostSteps = 4096; // units stepped over looking for a cell's own

// A navigation packet's search information (DSI): the VOB and cell its unit
// belongs to, where the unit ends and, in an interleaved stretch, where its
// interleaved unit ends and where that cell's next one starts; sectors from
// the start of the title set's VOB files.
struct NavInfo {
    std::uint16_t vobId = 0;
    std::uint8_t cellId = 0;
    std::uint32_t unitLast = 0;
    std::uint32_t next = kNowhere;
};

std::uint32_t Be(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

bool ReadNav(const std::uint8_t* s, std::uint32_t sector, NavInfo* nav)
{
    // A pack header, then the search information's private stream 2 packet
    // (its sub-stream 1) where every navigation pack has it.
    constexpr int kDsiPacket = 0x400;
    if (Be(s, 4) != 0x1ba || Be(s + kDsiPacket, 4) != 0x1bf || s[kDsiPacket + 6] != 1)
        return false;
    const std::uint8_t* dsi = s + DSI_START_BYTE;
    nav->vobId = static_cast<std::uint16_t>(Be(dsi + 24, 2));
    nav->cellId = dsi[27];
    const std::uint32_t vobuEnd = Be(dsi + 8, 4);
    const std::uint32_t category = Be(dsi + 32, 2), ilvuEnd = Be(dsi + 34, 4), next = Be(dsi + 38, 4);
    // Outside an interleaved unit a unit is one VOBU, followed by the next.
    const bool interleaved = (category & 0x4000) != 0 && ilvuEnd != 0;
    nav->unitLast = sector + (interleaved ? ilvuEnd : vobuEnd);
    nav->next = !interleaved ? nav->unitLast + 1 : next == 0 || next >= 0x3fffffff ? kNowhere : sector + next;
    return nav->unitLast >= sector;
}

class DvdTitleReader final : public SourceReader {
public:
    ~DvdTitleReader() override
    {
        m_io.reset();
        m_file.reset();
        m_dvd.reset();
    }
    static Result Open(const std::string& disc, const DvdTitle& title, int angle, std::unique_ptr<SourceReader>* out)
    {
        std::unique_ptr<DvdTitleReader> r(new DvdTitleReader);
        {
            std::lock_guard lock(DvdOpenLock());
            r->m_dvd.reset(DVDOpen2(nullptr, &kQuiet, disc.c_str()));
        }
        if (!r->m_dvd)
            return rc::SourceNotWorking;
        r->m_file.reset(DVDOpenFile(r->m_dvd.get(), title.titleSet, DVD_READ_TITLE_VOBS));
        if (!r->m_file || title.cells.empty())
            return rc::SourceNotWorking;
        for (const DvdCell& c : title.cells) {
            const std::size_t other = angle > 1 ? static_cast<std::size_t>(angle - 2) : c.otherAngles.size();
            r->m_cells.push_back(other < c.otherAngles.size() ? c.otherAngles[other] : c);
            r->m_starts.push_back(r->m_size);
            r->m_size += (static_cast<std::int64_t>(r->m_cells.back().last) - r->m_cells.back().first + 1) * kSector;
        }
        if (std::any_of(r->m_cells.begin(), r->m_cells.end(), [](const DvdCell& c) { return c.interleaved; }))
            r->ReadUnitMap(title.titleSet);
        if (r->ScrambledAtStart())
            return rc::DvdCopyProtected;
        r->m_faultFrom = SourceFaultOffset();
        auto* buffer = static_cast<unsigned char*>(av_malloc(kReadSectors * kSector));
        if (!buffer)
            return rc::OutOfMemory;
        r->m_io.reset(avio_alloc_context(buffer, kReadSectors * kSector, 0, r.get(), Read, nullptr, Seek));
        if (!r->m_io) {
            av_free(buffer);
            return rc::OutOfMemory;
        }
        *out = std::move(r);
        return rc::Ok;
    }
    AVIOContext* Context() const override { return m_io.get(); }
    int Fault() const override { return m_fault; }

private:
    // Where reading stands: a sector of a cell, and the stretch from it that
    // can be read in one go (its unit's last sector) and where the cell goes
    // on after it.
    struct Place {
        std::size_t cell = 0;
        std::int64_t byte = 0; // in the title set's VOB files joined
        std::uint32_t last = 0;
        std::uint32_t next = kNowhere;
    };
    // A stretch of the reader's positions and the bytes it gave there, so
    // that a seek back into what was read finds the same bytes again.
    struct Run {
        std::int64_t pos = 0, end = 0;
        Place from;
    };

    DvdTitleReader() = default;

    // Where every unit of the title set starts, from its tables (that table
    // alone: the title's were read when it was listed): a sample point is
    // taken to the unit it lies in without searching the disc for it.
    void ReadUnitMap(int titleSet)
    {
        ifo_handle_t* ifo = ifoOpenVTSI(m_dvd.get(), titleSet);
        if (!ifo)
            return;
        if (const vobu_admap_t* map = ifoRead_TITLE_VOBU_ADMAP(ifo) ? ifo->vts_vobu_admap : nullptr;
            map && map->vobu_start_sectors && map->last_byte + 1 >= VOBU_ADMAP_SIZE) {
            const std::size_t n = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
            m_units.assign(map->vobu_start_sectors, map->vobu_start_sectors + n);
            std::sort(m_units.begin(), m_units.end());
        }
        ifoClose(ifo);
    }

    bool ScrambledAtStart()
    {
        std::vector<std::uint8_t> s(kSector);
        const DvdCell& c = m_cells.front();
        for (std::uint32_t n = 0; n < kProbedSectors && c.first + n <= c.last; ++n) {
            if (DVDReadBlocks(m_file.get(), static_cast<int>(c.first + n), 1, s.data()) == 1 &&
                DvdSectorScrambled(s.data()))
                return true;
        }
        return false;
    }

    // The place of sector s (and skip bytes into it) in cell c, or the first
    // of the cell's own units after it; false past the cell's end.
    bool OwnPlace(std::size_t c, std::uint32_t s, std::int64_t skip, Place* place)
    {
        const DvdCell& cell = m_cells[c];
        *place = {c, static_cast<std::int64_t>(s) * kSector + skip, cell.last, kNowhere};
        if (!cell.interleaved || cell.vobId == 0)
            return true;
        // From the unit s lies in, over the other cells' interleaved units
        // and this cell's own that end before s, by their navigation packets.
        std::uint32_t at = cell.first;
        if (const auto u = std::upper_bound(m_units.begin(), m_units.end(), s); u != m_units.begin())
            at = std::max(at, *(u - 1));
        for (int step = 0; step < kMostSteps && at <= cell.last; ++step) {
            NavInfo nav;
            if (DVDReadBlocks(m_file.get(), static_cast<int>(at), 1, m_block) != 1 || !ReadNav(m_block, at, &nav))
                break;
            const bool own = nav.vobId == cell.vobId && nav.cellId == cell.cellId;
            if (own && s <= nav.unitLast) {
                if (at > s)
                    *place = {c, static_cast<std::int64_t>(at) * kSector, nav.unitLast, nav.next};
                else
                    *place = {c, place->byte, nav.unitLast, nav.next};
                place->last = std::min(place->last, cell.last);
                return true;
            }
            const std::uint32_t on = own ? nav.next : nav.unitLast + 1;
            if (on == kNowhere || on <= at)
                return false;
            at = on;
        }
        // Packets that do not lead anywhere: the rest of the cell as it lies.
        return at <= cell.last;
    }

    // From cell c's sector s on, the first place of a cell's own; false at
    // the title's end.
    bool PlaceFrom(std::size_t c, std::uint32_t s, std::int64_t skip)
    {
        for (; c < m_cells.size(); ++c, skip = 0) {
            s = std::max(s, m_cells[c].first);
            if (OwnPlace(c, s, skip, &m_at))
                return true;
            s = 0;
        }
        return false;
    }

    bool Locate()
    {
        for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
            if (m_pos >= run->pos && m_pos <= run->end) {
                m_at = run->from;
                m_at.byte += m_pos - run->pos;
                return true;
            }
        }
        if (m_pos >= m_size)
            return false;
        const auto cell =
            static_cast<std::size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), m_pos) - m_starts.begin() - 1);
        const std::int64_t into = m_pos - m_starts[cell];
        return PlaceFrom(cell, static_cast<std::uint32_t>(m_cells[cell].first + into / kSector), into % kSector);
    }

    // On to the unit or cell after the one read to its end.
    bool Advance()
    {
        const DvdCell& cell = m_cells[m_at.cell];
        if (m_at.next != kNowhere && m_at.next > m_at.last && m_at.next <= cell.last)
            return PlaceFrom(m_at.cell, m_at.next, 0);
        return m_at.cell + 1 < m_cells.size() && PlaceFrom(m_at.cell + 1, m_cells[m_at.cell + 1].first, 0);
    }

    static int Read(void* opaque, std::uint8_t* buf, int size)
    {
        auto* r = static_cast<DvdTitleReader*>(opaque);
        if (!r->m_located) {
            if (!r->Locate())
                return AVERROR_EOF;
            r->m_located = true;
        }
        if (r->m_at.byte >= (static_cast<std::int64_t>(r->m_at.last) + 1) * kSector) {
            if (!r->Advance())
                return AVERROR_EOF;
        }
        const std::int64_t sector = r->m_at.byte / kSector;
        const std::int64_t skip = r->m_at.byte % kSector;
        const std::int64_t sectors =
            std::min<std::int64_t>({kReadSectors, r->m_at.last - sector + 1, (skip + size + kSector - 1) / kSector});
        // The test seam counts in the title set's files joined, as the
        // disc lays them: a fault can be put into one of its VOB files.
        if (r->m_faultFrom >= 0 && (sector + sectors) * kSector > r->m_faultFrom) {
            r->m_fault = EIO;
            return AVERROR(EIO);
        }
        PassReadSeam(r->m_pos, size);
        if (DVDReadBlocks(r->m_file.get(), static_cast<int>(sector), static_cast<std::size_t>(sectors), r->m_block) !=
            sectors) {
            r->m_fault = EIO;
            return AVERROR(EIO);
        }
        const int n = static_cast<int>(std::min<std::int64_t>(size, sectors * kSector - skip));
        std::memcpy(buf, r->m_block + skip, static_cast<std::size_t>(n));
        const Run* run = r->m_runs.empty() ? nullptr : &r->m_runs.back();
        if (!run || run->end != r->m_pos || run->from.byte + (r->m_pos - run->pos) != r->m_at.byte ||
            run->from.cell != r->m_at.cell || run->from.last != r->m_at.last || run->from.next != r->m_at.next)
            r->m_runs.push_back({r->m_pos, r->m_pos, r->m_at});
        r->m_runs.back().end += n;
        r->m_pos += n;
        r->m_at.byte += n;
        return n;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* r = static_cast<DvdTitleReader*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return r->m_size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += r->m_pos;
            break;
        case SEEK_END:
            offset += r->m_size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        if (offset != r->m_pos)
            r->m_located = false;
        r->m_pos = offset;
        return offset;
    }

    DvdPtr m_dvd;
    FilePtr m_file;
    std::vector<DvdCell> m_cells;       // at the angle read
    std::vector<std::int64_t> m_starts; // byte offset of each cell in the title, as the cells lie
    std::vector<std::uint32_t> m_units; // every unit's first sector in the title set, in order
    std::vector<Run> m_runs;
    Place m_at;
    bool m_located = false;
    std::int64_t m_size = 0;
    std::int64_t m_pos = 0;
    std::int64_t m_faultFrom = -1;
    int m_fault = 0;
    std::uint8_t m_block[kReadSectors * kSector];
    std::unique_ptr<AVIOContext, IoFree> m_io;
};

} // namespace

Result OpenDvdTitle(const std::string& disc, const DvdTitle& title, std::unique_ptr<SourceReader>* reader, int angle)
{
    return DvdTitleReader::Open(disc, title, angle, reader);
}

} // namespace mce::ff
