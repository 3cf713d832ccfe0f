#include "DvdTitleKinds.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace mce::ff {
namespace {

// Cells and chapter starts of the titles a "play all" strings together
// meet its own within this much: a title may add a short black gap.
constexpr std::int64_t kSlackUs = 1'000'000;

bool SameCell(const DvdCell& a, const DvdCell& b)
{
    return a.first == b.first && a.last == b.last;
}

bool SameCells(const DvdTitle& a, const DvdTitle& b)
{
    return a.titleSet == b.titleSet && a.cells.size() == b.cells.size() &&
           std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(), SameCell);
}

// Whether title p's cells are two or more of the others' cells, whole and
// one after the other. At each place the title with the most cells that
// fits is taken, so an episode is not mistaken for its first part.
bool StringsCells(const DvdTitle& p, const std::vector<const DvdTitle*>& others)
{
    std::size_t at = 0;
    int parts = 0;
    while (at < p.cells.size()) {
        const DvdTitle* best = nullptr;
        for (const DvdTitle* o : others) {
            if (o->titleSet != p.titleSet || o->cells.empty() || o->cells.size() > p.cells.size() - at ||
                (best && best->cells.size() >= o->cells.size()))
                continue;
            if (std::equal(o->cells.begin(), o->cells.end(), p.cells.begin() + static_cast<std::ptrdiff_t>(at),
                           SameCell))
                best = o;
        }
        if (!best)
            return false;
        at += best->cells.size();
        ++parts;
    }
    return parts >= 2;
}

std::vector<std::int64_t> StartsOf(const DvdTitle& t)
{
    return t.chaptersUs.empty() ? std::vector<std::int64_t>{0} : t.chaptersUs;
}

bool Near(std::int64_t a, std::int64_t b)
{
    return std::llabs(a - b) <= kSlackUs;
}

// Whether title p's length and chapter starts are those of two or more of
// the others strung together: the same episodes on cells of their own (a
// disc authored with a copy of each).
bool StringsTimes(const DvdTitle& p, const std::vector<const DvdTitle*>& others)
{
    const std::vector<std::int64_t> starts = StartsOf(p);
    std::size_t at = 0;
    std::int64_t offset = 0;
    int parts = 0;
    while (at < starts.size()) {
        const DvdTitle* best = nullptr;
        for (const DvdTitle* o : others) {
            const std::vector<std::int64_t> own = StartsOf(*o);
            if (own.size() > starts.size() - at || (best && StartsOf(*best).size() >= own.size()) || o->lengthUs <= 0)
                continue;
            bool fits = true;
            for (std::size_t k = 0; k < own.size() && fits; ++k)
                fits = Near(starts[at + k], offset + own[k]);
            const std::size_t next = at + own.size();
            const std::int64_t end = next < starts.size() ? starts[next] : p.lengthUs;
            if (fits && Near(end, offset + o->lengthUs))
                best = o;
        }
        if (!best)
            return false;
        at += StartsOf(*best).size();
        offset += best->lengthUs;
        ++parts;
    }
    return parts >= 2 && Near(offset, p.lengthUs);
}

} // namespace

const char* TitleKindName(TitleKind kind)
{
    switch (kind) {
    case TitleKind::Main:
        return "main";
    case TitleKind::Episode:
        return "episode";
    case TitleKind::PlayAll:
        return "play-all";
    case TitleKind::Duplicate:
        return "duplicate";
    case TitleKind::Extra:
        break;
    }
    return "extra";
}

std::vector<TitleKind> KindsOf(const std::vector<DvdTitle>& titles)
{
    const std::size_t n = titles.size();
    std::vector<TitleKind> kinds(n, TitleKind::Extra);
    std::vector<bool> taken(n, false);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i && !taken[i]; ++j)
            if (!taken[j] && SameCells(titles[i], titles[j])) {
                kinds[i] = TitleKind::Duplicate;
                taken[i] = true;
            }
    // "Play all" is judged against the other titles that are neither
    // duplicates nor "play all" themselves; the longest are looked at first,
    // so a title that strings the episodes is never an episode of another.
    std::vector<std::size_t> byLength(n);
    std::iota(byLength.begin(), byLength.end(), std::size_t{0});
    std::stable_sort(byLength.begin(), byLength.end(),
                     [&](std::size_t a, std::size_t b) { return titles[a].lengthUs > titles[b].lengthUs; });
    for (std::size_t i : byLength) {
        if (taken[i])
            continue;
        std::vector<const DvdTitle*> others;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i && !taken[j] && titles[j].lengthUs < titles[i].lengthUs)
                others.push_back(&titles[j]);
        if (StringsCells(titles[i], others) || StringsTimes(titles[i], others)) {
            kinds[i] = TitleKind::PlayAll;
            taken[i] = true;
        }
    }
    std::vector<std::size_t> left;
    for (std::size_t i : byLength)
        if (!taken[i])
            left.push_back(i); // longest first
    if (left.empty())
        return kinds;
    // Episodes: three or more titles within a quarter of each other's
    // length. A series disc may hold an extra longer than its episodes, so
    // the run of alike titles need not start at the longest; but a film's
    // featurettes are short beside it, so each episode must last at least a
    // third of the longest title. Of several runs, the one that plays
    // longest.
    std::size_t from = 0, to = 0;
    std::int64_t most = 0;
    for (std::size_t k = 0; k < left.size(); ++k) {
        const std::int64_t head = titles[left[k]].lengthUs;
        if (head * 3 < titles[left[0]].lengthUs)
            break;
        std::size_t end = k;
        std::int64_t total = 0;
        while (end < left.size() && titles[left[end]].lengthUs * 4 >= head * 3)
            total += titles[left[end++]].lengthUs;
        if (end - k >= 3 && total > most) {
            from = k;
            to = end;
            most = total;
        }
    }
    if (to > from) {
        for (std::size_t k = from; k < to; ++k)
            kinds[left[k]] = TitleKind::Episode;
        return kinds;
    }
    kinds[left[0]] = TitleKind::Main;
    return kinds;
}

} // namespace mce::ff
