// The part of a title a chapter range plays: where it starts and ends by
// the title's own chapter table.
#include <algorithm>

#include "FfDvd.h"

namespace mce::ff {

Result ChapterSpan(const DvdTitle& title, const DvdChapters& chapters, std::int64_t* lengthUs,
                   std::vector<std::int64_t>* startsUs)
{
    const int count = static_cast<int>(title.chaptersUs.size());
    if (chapters.from == 0 && chapters.to == 0) {
        *lengthUs = title.lengthUs;
        *startsUs = title.chaptersUs;
        return rc::Ok;
    }
    if (chapters.from < 1 || chapters.to < chapters.from || chapters.to > count)
        return rc::DvdChoiceMissing;
    const std::int64_t from = title.chaptersUs[chapters.from - 1];
    const std::int64_t to = chapters.to < count ? title.chaptersUs[chapters.to] : title.lengthUs;
    *lengthUs = std::max<std::int64_t>(0, to - from);
    startsUs->clear();
    for (int c = chapters.from; c <= chapters.to; ++c)
        startsUs->push_back(title.chaptersUs[c - 1] - from);
    return rc::Ok;
}

} // namespace mce::ff
