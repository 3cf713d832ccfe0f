// A DVD title's cells read as they lie on the disc, one after another, as
// one stream that seeks: for looking at pictures here and there (crop
// detection), where playing the title from its start would not do.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "FfDvd.h"

extern "C" {
#include <dvdread/dvd_reader.h>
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

class DvdTitleReader final : public SourceReader {
public:
    ~DvdTitleReader() override
    {
        m_io.reset();
        m_file.reset();
        m_dvd.reset();
    }
    static Result Open(const std::string& disc, const DvdTitle& title, std::unique_ptr<SourceReader>* out)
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
            r->m_starts.push_back(r->m_size);
            r->m_size += (static_cast<std::int64_t>(c.last) - c.first + 1) * kSector;
        }
        r->m_cells = title.cells;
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
    DvdTitleReader() = default;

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

    static int Read(void* opaque, std::uint8_t* buf, int size)
    {
        auto* r = static_cast<DvdTitleReader*>(opaque);
        if (r->m_pos >= r->m_size)
            return AVERROR_EOF;
        const auto cell = std::upper_bound(r->m_starts.begin(), r->m_starts.end(), r->m_pos) - r->m_starts.begin() - 1;
        const DvdCell& c = r->m_cells[static_cast<std::size_t>(cell)];
        const std::int64_t into = r->m_pos - r->m_starts[static_cast<std::size_t>(cell)];
        const std::int64_t sector = c.first + into / kSector;
        const std::int64_t skip = into % kSector;
        const std::int64_t sectors =
            std::min<std::int64_t>({kReadSectors, c.last - sector + 1, (skip + size + kSector - 1) / kSector});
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
        r->m_pos += n;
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
        r->m_pos = offset;
        return offset;
    }

    DvdPtr m_dvd;
    FilePtr m_file;
    std::vector<DvdCell> m_cells;
    std::vector<std::int64_t> m_starts; // byte offset of each cell in the title
    std::int64_t m_size = 0;
    std::int64_t m_pos = 0;
    std::int64_t m_faultFrom = -1;
    int m_fault = 0;
    std::uint8_t m_block[kReadSectors * kSector];
    std::unique_ptr<AVIOContext, IoFree> m_io;
};

} // namespace

Result OpenDvdTitle(const std::string& disc, const DvdTitle& title, std::unique_ptr<SourceReader>* reader)
{
    return DvdTitleReader::Open(disc, title, reader);
}

} // namespace mce::ff
