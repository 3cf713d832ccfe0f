// A title set's tables looked at as bytes before libdvdread parses them:
// its parser trusts the counts and offsets it reads and, given a table that
// claims more entries than it holds, reads past what it loaded and stops the
// whole program. A disc image is a file from anywhere.
#include <cstdint>
#include <vector>

#include "FfDvd.h"

extern "C" {
#include <dvdread/dvd_reader.h>
}

namespace mce::ff {
namespace {

constexpr std::size_t kSector = 2048;
constexpr std::size_t kPgcHeader = 0xec; // a program chain's fixed part

class Bytes {
public:
    explicit Bytes(std::vector<std::uint8_t> b) : m_b(std::move(b)) {}
    bool Has(std::size_t at, std::size_t n) const { return at <= m_b.size() && n <= m_b.size() - at; }
    std::uint32_t Be(std::size_t at, int n) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | m_b[at + static_cast<std::size_t>(i)];
        return v;
    }
    std::size_t Size() const { return m_b.size(); }

private:
    std::vector<std::uint8_t> m_b;
};

// A table that starts with a count of 8-byte entries and its last byte:
// the entries and the table within the file. end: one past its last byte.
bool TableFits(const Bytes& f, std::size_t at, std::size_t* count, std::size_t* end)
{
    if (!f.Has(at, 8))
        return false;
    *count = f.Be(at, 2);
    *end = at + f.Be(at + 4, 4) + 1;
    return *end <= f.Size() && at + 8 + *count * 8 <= *end;
}

bool ChainFits(const Bytes& f, std::size_t pgc, std::size_t end)
{
    if (pgc + kPgcHeader > end)
        return false;
    const std::size_t programs = f.Be(pgc + 2, 1), cells = f.Be(pgc + 3, 1);
    const std::size_t commands = f.Be(pgc + 0xe4, 2), map = f.Be(pgc + 0xe6, 2);
    const std::size_t playback = f.Be(pgc + 0xe8, 2), position = f.Be(pgc + 0xea, 2);
    if (commands &&
        (pgc + commands + 8 > end || pgc + commands + 8 +
                                             8 * (static_cast<std::size_t>(f.Be(pgc + commands, 2)) +
                                                  f.Be(pgc + commands + 2, 2) + f.Be(pgc + commands + 4, 2)) >
                                         end))
        return false;
    if (programs && (!map || pgc + map + programs > end))
        return false;
    if (cells && (!playback || !position || pgc + playback + 24 * cells > end || pgc + position + 4 * cells > end))
        return false;
    return true;
}

bool ChainTableFits(const Bytes& f, std::size_t at)
{
    std::size_t count = 0, end = 0;
    if (!TableFits(f, at, &count, &end))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ChainFits(f, at + f.Be(at + 8 + 8 * i + 4, 4), end))
            return false;
    }
    return true;
}

} // namespace

bool TitleSetTablesFit(dvd_reader_t* dvd, int titleSet)
{
    dvd_file_t* file = DVDOpenFile(dvd, titleSet, DVD_READ_INFO_FILE);
    if (!file)
        return true; // libdvdread falls back on the backup, or finds nothing
    const ssize_t sectors = DVDFileSize(file);
    std::vector<std::uint8_t> raw(sectors > 0 && sectors < 4096 ? static_cast<std::size_t>(sectors) * kSector : 0);
    const bool read = !raw.empty() && DVDReadBytes(file, raw.data(), raw.size()) == static_cast<ssize_t>(raw.size());
    DVDCloseFile(file);
    if (!read)
        return false;
    const Bytes f(std::move(raw));
    if (!f.Has(0, 0x100))
        return false;
    // The chapters' table: titles of 4-byte chapter entries.
    if (const std::size_t ptt = f.Be(0xc8, 4) * kSector) {
        std::size_t count = 0, end = 0;
        if (!f.Has(ptt, 8))
            return false;
        count = f.Be(ptt, 2);
        end = ptt + f.Be(ptt + 4, 4) + 1;
        if (end > f.Size() || ptt + 8 + 4 * count > end)
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (ptt + f.Be(ptt + 8 + 4 * i, 4) > end)
                return false;
        }
    }
    if (const std::size_t pgcit = f.Be(0xcc, 4) * kSector; pgcit && !ChainTableFits(f, pgcit))
        return false;
    // The time maps, the cells' and the units' address tables: libdvdread
    // allocates what their last byte says before reading them.
    struct Ends {
        std::size_t pointer, lastByte;
    };
    for (const Ends& t : {Ends{0xd4, 4}, Ends{0xd8, 4}, Ends{0xdc, 0}, Ends{0xe0, 4}, Ends{0xe4, 0}}) {
        const std::size_t at = f.Be(t.pointer, 4) * kSector;
        if (at && (!f.Has(at, 8) || at + f.Be(at + t.lastByte, 4) + 1 > f.Size()))
            return false;
    }
    // The menus: a chain table for each language.
    if (const std::size_t ut = f.Be(0xd0, 4) * kSector) {
        std::size_t count = 0, end = 0;
        if (!TableFits(f, ut, &count, &end))
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!ChainTableFits(f, ut + f.Be(ut + 8 + 8 * i + 4, 4)))
                return false;
        }
    }
    return true;
}

} // namespace mce::ff
