// A disc's titles as the windows offer them: which are checked at first,
// how a line reads, and which title a title file or the disc itself stands
// for.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "Engine.h"

namespace disctitles {

using Titles = std::vector<mce::TitleChoice>;

// The titles a user converts unless he chooses others: every episode of a
// series disc, else the main feature; never "play all" or a duplicate.
std::vector<std::int32_t> DefaultTitles(const Titles& titles);

// "Title 3 – 0:22:14 – episode".
QString TitleLine(const mce::TitleChoice& title);
// "0:22:14".
QString Clock(std::int64_t ms);

// What the engine converts of the disc when no title is named: its longest
// title (the first of equals); null for no title.
const mce::TitleChoice* MainFeature(const Titles& titles);
// The title a title file of the disc stands for when converted whole; null
// when none starts in it.
const mce::TitleChoice* TitleOfFile(const Titles& titles, const QString& fileName);
const mce::TitleChoice* Numbered(const Titles& titles, std::int32_t number);

} // namespace disctitles
