// A DVD title played as a player plays it: libdvdnav's virtual machine runs
// the title's commands and follows its program chains and cells, plays one
// angle of an angle block and steps over the interleaved units of other
// angles and branches (the navigation packets say where each ends). What it
// hands out is read here as one program stream, with the byte where each
// cell began, so that the source stage joins the cells' clocks.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "FfDvd.h"

extern "C" {
#include <dvdnav/dvdnav.h>
}

namespace mce::ff {
namespace {

constexpr int kSector = 2048;
constexpr int kProbedSectors = 64; // read at the start, for scrambling and a refused read
// The machine runs commands and changes cells without handing out data; a
// title that keeps it doing so (commands that loop, cells that lead
// nowhere) is not played on.
constexpr int kMaxEventsWithoutData = 20000;

void Quiet(void*, dvdnav_logger_level_t, const char*, va_list) {}
const dvdnav_logger_cb kQuiet{Quiet};

// What a read runs on: libdvdnav's machine and where it is in the title.
// Shared with the thread that reads, which may outlive the reader.
class PlayCore {
public:
    ~PlayCore()
    {
        if (m_nav)
            dvdnav_close(m_nav);
    }

    static Result Open(const std::string& disc, const DvdTitle& title, int angle, const DvdChapters& chapters,
                       std::shared_ptr<PlayCore>* out)
    {
        auto r = std::make_shared<PlayCore>();
        r->m_title = title.number;
        r->m_lastPart = chapters.to > 0 ? chapters.to : 0;
        // A title plays no more sectors than its cells hold, more than once
        // only by commands that loop.
        std::int64_t sectors = 0;
        for (const DvdCell& c : title.cells)
            sectors += static_cast<std::int64_t>(c.last) - c.first + 1;
        r->m_maxSectors = 2 * sectors + 4096;
        {
            std::lock_guard lock(DvdOpenLock());
            if (dvdnav_open2(&r->m_nav, nullptr, &kQuiet, disc.c_str()) != DVDNAV_STATUS_OK) {
                r->m_nav = nullptr;
                return rc::SourceNotWorking;
            }
        }
        dvdnav_set_PGC_positioning_flag(r->m_nav, 1);
        const auto play = [&] {
            return chapters.from > 1 ? dvdnav_part_play(r->m_nav, title.number, chapters.from)
                                     : dvdnav_title_play(r->m_nav, title.number);
        };
        if (play() != DVDNAV_STATUS_OK)
            return rc::DvdTablesDamaged;
        if (angle > 1) {
            std::int32_t angles = 0;
            if (dvdnav_get_number_of_angles(r->m_nav, title.number, &angles) != DVDNAV_STATUS_OK || angle > angles)
                return rc::DvdChoiceMissing;
            dvdnav_angle_change(r->m_nav, angle);
            // The machine took the angle in force when the title started
            // (the first) for an angle block the title opens with, and
            // would change over only where that angle's first interleaved
            // unit ends: started again, it plays the chosen one from the
            // start.
            if (play() != DVDNAV_STATUS_OK)
                return rc::DvdTablesDamaged;
        }
        r->m_faultFrom = SourceFaultOffset();
        // The start is read now: a drive that refuses it, or scrambled
        // sectors, are told before the run, not as a damaged disc.
        for (int i = 0; i < kProbedSectors; ++i) {
            std::vector<std::uint8_t> block(kSector);
            const int got = r->Next(block.data());
            if (got < 0)
                return r->m_scrambled || r->m_fault == EIO ? rc::DvdCopyProtected : r->FaultResult();
            if (got == 0)
                break;
            r->m_ahead.push_back(std::move(block));
        }
        if (r->m_ahead.empty())
            return rc::DvdTablesDamaged;
        r->m_fault = 0;
        *out = std::move(r);
        return rc::Ok;
    }

    int Fault() const { return m_fault; }
    Result FaultResult() const
    {
        if (m_scrambled)
            return rc::DvdCopyProtected;
        return m_looped ? rc::DvdTablesDamaged : rc::ReadFault;
    }
    int CellAt(std::int64_t pos) const
    {
        return static_cast<int>(std::upper_bound(m_cellStarts.begin(), m_cellStarts.end(), pos) - m_cellStarts.begin());
    }

private:
    bool InTitle()
    {
        std::int32_t title = 0, part = 0;
        // A chapter range ends where the chapter after its last begins.
        return dvdnav_is_domain_vts(m_nav) && dvdnav_current_title_info(m_nav, &title, &part) == DVDNAV_STATUS_OK &&
               title == m_title && (m_lastPart == 0 || part <= m_lastPart);
    }

    // The title's next sector into out: 1, 0 at its end, -1 on a failure
    // (m_fault set).
    int Next(std::uint8_t* out)
    {
        if (m_done)
            return 0;
        for (int events = 0; events < kMaxEventsWithoutData; ++events) {
            std::int32_t event = 0, len = 0;
            if (dvdnav_get_next_block(m_nav, out, &event, &len) != DVDNAV_STATUS_OK) {
                m_fault = EIO;
                return -1;
            }
            switch (event) {
            case DVDNAV_BLOCK_OK:
            case DVDNAV_NAV_PACKET:
                // The title ends where the machine goes on to another
                // title or to a menu.
                if (!InTitle()) {
                    m_done = true;
                    return 0;
                }
                if (len != kSector)
                    continue;
                return Deliver(out, event == DVDNAV_NAV_PACKET);
            case DVDNAV_CELL_CHANGE:
                if (!InTitle()) {
                    m_done = true;
                    return 0;
                }
                m_cellStarts.push_back(m_delivered * kSector);
                break;
            case DVDNAV_STILL_FRAME:
                dvdnav_still_skip(m_nav);
                break;
            case DVDNAV_WAIT:
                dvdnav_wait_skip(m_nav);
                break;
            case DVDNAV_STOP:
                m_done = true;
                return 0;
            default:
                break;
            }
        }
        m_looped = true;
        m_fault = ELOOP;
        return -1;
    }

    int Deliver(const std::uint8_t* block, bool nav)
    {
        if (nav) {
            // Where the title set's files hold this unit, for the test
            // seam that damages one of them.
            if (const dsi_t* dsi = dvdnav_get_current_nav_dsi(m_nav))
                m_lbn = dsi->dsi_gi.nv_pck_lbn;
        } else {
            ++m_lbn;
        }
        PassReadSeam(m_delivered * kSector, kSector);
        if (m_faultFrom >= 0 && (static_cast<std::int64_t>(m_lbn) + 1) * kSector > m_faultFrom) {
            m_fault = EIO;
            return -1;
        }
        if (++m_delivered > m_maxSectors) {
            m_looped = true;
            m_fault = ELOOP;
            return -1;
        }
        if (DvdSectorScrambled(block)) {
            m_scrambled = true;
            m_fault = EACCES;
            return -1;
        }
        return 1;
    }

public:
    int Read(std::uint8_t* buf, int size)
    {
        PlayCore* r = this;
        int n = 0;
        while (n < size) {
            if (r->m_left == 0) {
                if (!r->m_ahead.empty()) {
                    std::memcpy(r->m_block, r->m_ahead.front().data(), kSector);
                    r->m_ahead.erase(r->m_ahead.begin());
                } else {
                    const int got = r->Next(r->m_block);
                    if (got < 0)
                        return n > 0 ? n : AVERROR(EIO);
                    if (got == 0)
                        return n > 0 ? n : AVERROR_EOF;
                }
                r->m_left = kSector;
            }
            const int take = std::min(size - n, r->m_left);
            std::memcpy(buf + n, r->m_block + kSector - r->m_left, static_cast<std::size_t>(take));
            r->m_left -= take;
            n += take;
        }
        return n;
    }

private:
    dvdnav_t* m_nav = nullptr;
    int m_title = 0;
    int m_lastPart = 0; // 0: the title's end
    std::int64_t m_maxSectors = 0;
    std::int64_t m_delivered = 0;                   // sectors handed to the demuxer
    std::vector<std::int64_t> m_cellStarts;         // bytes where the second cell on began
    std::vector<std::vector<std::uint8_t>> m_ahead; // read at the start, not yet handed out
    std::uint8_t m_block[kSector];
    int m_left = 0; // bytes of m_block not yet handed out
    bool m_done = false;
    bool m_scrambled = false;
    bool m_looped = false;
    int m_fault = 0;
    std::int64_t m_faultFrom = -1;
    std::uint32_t m_lbn = 0;
};

class DvdPlayReader final : public SourceReader {
public:
    explicit DvdPlayReader(std::shared_ptr<PlayCore> core)
        : m_core(core), m_reads([core](std::uint8_t* buf, int size) { return core->Read(buf, size); })
    {
    }
    ~DvdPlayReader() override { m_io.reset(); }

    Result OpenContext()
    {
        auto* buffer = static_cast<unsigned char*>(av_malloc(kSector * 16));
        if (!buffer)
            return rc::OutOfMemory;
        m_io.reset(avio_alloc_context(buffer, kSector * 16, 0, this, Read, nullptr, nullptr));
        if (!m_io) {
            av_free(buffer);
            return rc::OutOfMemory;
        }
        return rc::Ok;
    }
    AVIOContext* Context() const override { return m_io.get(); }
    // Once a read was given up, the stuck read owns the machine's state.
    int Fault() const override { return m_reads.Abandoned() ? 0 : m_core->Fault(); }
    Result FaultResult() const override { return m_core->FaultResult(); }
    int CellAt(std::int64_t pos) const override { return m_reads.Abandoned() ? 0 : m_core->CellAt(pos); }
    void WatchAbort(const std::atomic<bool>* abort) override { m_reads.Watch(abort); }

private:
    static int Read(void* opaque, std::uint8_t* buf, int size)
    {
        return static_cast<DvdPlayReader*>(opaque)->m_reads.Read(buf, size);
    }

    std::shared_ptr<PlayCore> m_core;
    DetachedReads m_reads;
    std::unique_ptr<AVIOContext, IoFree> m_io;
};

} // namespace

Result PlayDvdTitle(const std::string& disc, const DvdTitle& title, int angle, std::unique_ptr<SourceReader>* reader,
                    const DvdChapters& chapters)
{
    std::shared_ptr<PlayCore> core;
    if (Result r = PlayCore::Open(disc, title, angle, chapters, &core); Failed(r))
        return r;
    auto played = std::make_unique<DvdPlayReader>(std::move(core));
    if (Result r = played->OpenContext(); Failed(r))
        return r;
    *reader = std::move(played);
    return rc::Ok;
}

} // namespace mce::ff
