// What each title of a disc is taken for, from its cells and lengths.
#include <gtest/gtest.h>

#include "DvdTitleKinds.h"

using namespace mce::ff;

namespace {

constexpr std::int64_t kMin = 60'000'000;

DvdTitle Title(int number, int titleSet, std::vector<DvdCell> cells, std::int64_t lengthUs,
               std::vector<std::int64_t> chaptersUs = {0})
{
    DvdTitle t;
    t.number = number;
    t.titleSet = titleSet;
    t.cells = std::move(cells);
    t.lengthUs = lengthUs;
    t.chaptersUs = std::move(chaptersUs);
    return t;
}

std::vector<std::string> Names(const std::vector<DvdTitle>& titles)
{
    std::vector<std::string> names;
    for (TitleKind k : KindsOf(titles))
        names.emplace_back(TitleKindName(k));
    return names;
}

} // namespace

TEST(DvdTitleKinds, ASeriesDiscListsItsEpisodesAndKnowsPlayAllFromThem)
{
    // Four episodes of about 22 minutes in one title set, "play all" over
    // their cells (the longest title), a second entry for episode 2, an
    // extra of 5 minutes.
    const DvdCell e1{0, 99}, e2a{100, 149}, e2b{150, 199}, e3{200, 299}, e4{300, 399}, bonus{400, 449};
    std::vector<DvdTitle> disc{Title(1, 1, {e1, e2a, e2b, e3, e4}, 88 * kMin),
                               Title(2, 1, {e1}, 22 * kMin),
                               Title(3, 1, {e2a, e2b}, 21 * kMin, {0, 10 * kMin}),
                               Title(4, 1, {e3}, 23 * kMin),
                               Title(5, 1, {e4}, 19 * kMin),
                               Title(6, 1, {e2a, e2b}, 21 * kMin),
                               Title(7, 2, {bonus}, 5 * kMin)};
    EXPECT_EQ(Names(disc),
              (std::vector<std::string>{"play-all", "episode", "episode", "episode", "episode", "duplicate", "extra"}));

    // The same disc authored with "play all" on cells of its own: its length
    // and chapter starts are the episodes' strung together.
    disc[0] = Title(1, 2, {{1000, 1999}}, 85 * kMin + 500'000, {0, 22 * kMin, 32 * kMin, 43 * kMin, 66 * kMin});
    EXPECT_EQ(Names(disc)[0], "play-all");
    // Chapters that do not fall where the episodes meet are a film's.
    disc[0].chaptersUs = {0, 20 * kMin, 40 * kMin, 60 * kMin};
    EXPECT_EQ(Names(disc)[0], "main");

    // Without "play all", a documentary longer than the episodes is an
    // extra beside them, not the main feature.
    disc[0] = Title(1, 2, {{1000, 1999}}, 31 * kMin);
    EXPECT_EQ(Names(disc),
              (std::vector<std::string>{"extra", "episode", "episode", "episode", "episode", "duplicate", "extra"}));
}

TEST(DvdTitleKinds, AFilmDiscHasOneMainFeatureWhateverItsExtras)
{
    // Three trailers of like length are not a series beside the film.
    const std::vector<DvdTitle> film{Title(1, 1, {{0, 9}}, 2 * kMin), Title(2, 2, {{0, 999}}, 118 * kMin),
                                     Title(3, 1, {{10, 19}}, 2 * kMin), Title(4, 1, {{20, 29}}, 2 * kMin)};
    EXPECT_EQ(Names(film), (std::vector<std::string>{"extra", "main", "extra", "extra"}));
    // Nor are three featurettes of a quarter of its length.
    const std::vector<DvdTitle> featurettes{Title(1, 1, {{0, 9}}, 30 * kMin), Title(2, 2, {{0, 999}}, 121 * kMin),
                                            Title(3, 1, {{10, 19}}, 28 * kMin), Title(4, 1, {{20, 29}}, 31 * kMin)};
    EXPECT_EQ(Names(featurettes), (std::vector<std::string>{"extra", "main", "extra", "extra"}));
    // Two episodes are not yet a series: the longer is the main feature.
    const std::vector<DvdTitle> two{Title(1, 1, {{0, 9}}, 22 * kMin), Title(2, 1, {{10, 19}}, 23 * kMin)};
    EXPECT_EQ(Names(two), (std::vector<std::string>{"extra", "main"}));
}
