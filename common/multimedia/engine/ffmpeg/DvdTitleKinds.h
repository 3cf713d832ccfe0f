// What each title of a disc is to the person holding it: the film, one
// episode of a series, the "play all" title that strings episodes together,
// a second entry for the same cells, or an extra (a trailer, a making-of).
// Discs say none of this; it follows from the titles' cells and lengths.
#pragma once

#include <vector>

#include "FfDvd.h"

namespace mce::ff {

enum class TitleKind { Main, Episode, PlayAll, Duplicate, Extra };

// "main", "episode", "play-all", "duplicate", "extra".
const char* TitleKindName(TitleKind kind);

// The kind of each title, in the order given:
// - a duplicate plays the same cells as an earlier title;
// - "play all" plays two or more other titles' cells one after the other,
//   or has their lengths and chapter starts strung together;
// - episodes are the longest title left and the others within a quarter of
//   its length, when they are three or more;
// - otherwise the longest title left is the main feature;
// - everything else is an extra.
std::vector<TitleKind> KindsOf(const std::vector<DvdTitle>& titles);

} // namespace mce::ff
