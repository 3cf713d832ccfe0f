// The titles of a disc chosen in the window: offered with their kinds and
// the defaults checked, converted one after the other or a chapter range of
// one.
#include "MainFixture.h"

#include <QLabel>
#include <QSpinBox>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "FfmpegEngine.h"
#include "FakeEngine.h"
#include "OutputNames.h"

namespace maintest {
namespace {

// The "play all" title (the last program chain) made to play the episodes'
// own cells, as discs that string episodes together do, rather than a copy
// of their pictures: dvdauthor writes the copy, the tables are patched.
void PlayAllOverEpisodes(const fs::path& videoTs)
{
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::ifstream in(videoTs / name, std::ios::binary);
        std::string ifo((std::istreambuf_iterator<char>(in)), {});
        const auto be = [&ifo](std::size_t at, int bytes) { return testsupport::Be(ifo, at, bytes); };
        const std::size_t pgcit = be(0xcc, 4) * 2048;
        const auto cellsOf = [&](int chain) { // from 1
            const std::size_t pgc = pgcit + be(pgcit + 8 * chain + 4, 4);
            return pgc + be(pgc + 0xe8, 2);
        };
        const std::size_t all = cellsOf(be(pgcit, 2));
        // A cell's sectors: its first, its first unit's end, its last
        // unit's start, its last.
        for (int e = 0; e < 4; ++e)
            ifo.replace(all + 24 * e + 8, 16, ifo.substr(cellsOf(e + 1) + 8, 16));
        std::ofstream(videoTs / name, std::ios::binary) << ifo;
    }
}

class DiscTitlesPanel : public MainWindowTest {};

// A series disc as the video file: its episodes are offered checked, "play
// all" is not; two episodes checked convert one after the other in one run
// window, each into a file named after the disc and the title, with its own
// sound and length.
TEST_F(DiscTitlesPanel, TwoEpisodesOfASeriesDiscConvertIntoFilesOfTheirOwn)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    const fs::path made = testsupport::MakeSeriesDisc(dir / "made");
    ASSERT_FALSE(made.empty());
    const fs::path disc = dir / "Season 1 Disc 1";
    fs::rename(made, disc);
    fs::create_directories(dir / "out");
    Open();
    dialogs.messages.clear(); // no drive
    UseFile(QString::fromStdString(disc.string()), QString::fromStdString((dir / "out" / "series.wmv").string()));
    auto* titlesButton = W<QPushButton>("sbtnFileTitles");
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesButton->isVisibleTo(W<QWidget>("stFile")); }, 60000));

    std::vector<std::pair<QString, bool>> offered;
    testsupport::OnNextModal<QDialog>([&offered](QDialog* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("lbTitles"));
        for (int i = 0; i < list->count(); ++i) {
            offered.emplace_back(list->item(i)->text(), list->item(i)->checkState() == Qt::Checked);
            const QString text = list->item(i)->text();
            list->item(i)->setCheckState(text.startsWith("Title 2 ") || text.startsWith("Title 3 ") ? Qt::Checked
                                                                                                    : Qt::Unchecked);
        }
        d->findChild<QPushButton*>(QStringLiteral("sbtnOK"))->click();
    });
    titlesButton->click();
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("Title 1 \u2013 0:00:12 \u2013 episode"), true},
        {QStringLiteral("Title 2 \u2013 0:00:11 \u2013 episode"), true},
        {QStringLiteral("Title 3 \u2013 0:00:13 \u2013 episode"), true},
        {QStringLiteral("Title 4 \u2013 0:00:12 \u2013 episode"), true},
        {QStringLiteral("Title 6 \u2013 0:00:48 \u2013 play-all"), false}};
    EXPECT_EQ(offered, expected);

    EXPECT_EQ(ConvertUntilFinished("sbtnConvert"), 1);
    for (const int title : {2, 3}) {
        SCOPED_TRACE(title);
        const fs::path out = dir / "out" / ("Season 1 Disc 1 - Title 0" + std::to_string(title) + ".wmv");
        const auto probe = testsupport::Probe(out);
        ASSERT_FALSE(probe.empty());
        EXPECT_NEAR(std::atof(probe.at("format.duration").c_str()), title == 2 ? 11.0 : 13.0, 0.5);
        EXPECT_NEAR(testsupport::ToneHz(out), 300 + 100 * (title - 1), 15);
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "series.wmv"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
}

// A film disc in the drive: "Titles ..." on the DVD page offers the film
// checked and the trailer not; the film's second chapter alone converts.
TEST_F(DiscTitlesPanel, AChapterOfTheFilmChosenOnTheDvdPageConvertsAlone)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    const fs::path made = testsupport::MakeFilmDisc(dir / "made");
    ASSERT_FALSE(made.empty());
    fs::rename(made, dir / "FILM");
    const fs::path disc = AddDrive('D', "FILM");
    // The drive is taken for a DVD by its menu file.
    std::ofstream(disc / "VIDEO_TS" / "VTS_01_0.VOB", std::ios::binary) << std::string(2048, '\0');
    Open();
    ASSERT_GT(W<QListWidget>("lbChapters")->count(), 0);

    std::vector<std::pair<QString, bool>> offered;
    testsupport::OnNextModal<QDialog>([&offered](QDialog* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("lbTitles"));
        for (int i = 0; i < list->count(); ++i)
            offered.emplace_back(list->item(i)->text(), list->item(i)->checkState() == Qt::Checked);
        d->findChild<QSpinBox*>(QStringLiteral("seChapterFrom"))->setValue(2);
        d->findChild<QSpinBox*>(QStringLiteral("seChapterTo"))->setValue(2);
        d->findChild<QPushButton*>(QStringLiteral("sbtnOK"))->click();
    });
    Button("sbtnDVDTitles")->click();
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("Title 1 \u2013 0:00:11 \u2013 extra"), false},
        {QStringLiteral("Title 2 \u2013 0:00:12 \u2013 main"), true}};
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(W<QLabel>("lblSize")->text(), QStringLiteral("Titles: 2"));

    const fs::path out = dir / "chapter.wmv";
    Edit("edtOutputFile")->setText(QString::fromStdString(out.string()));
    EXPECT_EQ(ConvertUntilFinished("sbtnConvert"), 1);
    const auto probe = testsupport::Probe(out);
    ASSERT_FALSE(probe.empty());
    EXPECT_NEAR(std::atof(probe.at("format.duration").c_str()), 4.0, 0.5);
    EXPECT_NEAR(testsupport::ToneHz(out), 500, 50);
}

// A "play all" title over the episodes' own cells, on the DVD page: offered
// unchecked beside the four episodes, which convert into outputs named after
// the drive's disc, those already there asked about once.
TEST_F(DiscTitlesPanel, APlayAllTitleOverTheEpisodesCellsIsOfferedButNotChecked)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    const fs::path made = testsupport::MakeSeriesDisc(dir / "made");
    ASSERT_FALSE(made.empty());
    PlayAllOverEpisodes(made / "VIDEO_TS");
    fs::rename(made, dir / "SERIES");
    const fs::path disc = AddDrive('D', "SERIES");
    // The drive is taken for a DVD by its menu file.
    std::ofstream(disc / "VIDEO_TS" / "VTS_01_0.VOB", std::ios::binary) << std::string(2048, '\0');
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / "SERIES - Title 03.wmv") << "an earlier conversion";
    Open();
    ASSERT_GT(W<QListWidget>("lbChapters")->count(), 0);

    std::vector<std::pair<QString, bool>> offered;
    testsupport::OnNextModal<QDialog>([&offered](QDialog* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("lbTitles"));
        for (int i = 0; i < list->count(); ++i)
            offered.emplace_back(list->item(i)->text(), list->item(i)->checkState() == Qt::Checked);
        d->findChild<QPushButton*>(QStringLiteral("sbtnOK"))->click();
    });
    Button("sbtnDVDTitles")->click();
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("Title 1 \u2013 0:00:12 \u2013 episode"), true},
        {QStringLiteral("Title 2 \u2013 0:00:11 \u2013 episode"), true},
        {QStringLiteral("Title 3 \u2013 0:00:13 \u2013 episode"), true},
        {QStringLiteral("Title 4 \u2013 0:00:12 \u2013 episode"), true},
        {QStringLiteral("Title 6 \u2013 0:00:48 \u2013 play-all"), false}};
    EXPECT_EQ(offered, expected);

    Edit("edtOutputFile")->setText(QString::fromStdString((dir / "out" / "series.wmv").string()));
    RefuseRunWindows runs;
    Button("sbtnConvert")->click(); // the question is answered No
    EXPECT_EQ(runs.opened, 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.toStdString(), "The file " + (dir / "out" / "SERIES - Title 03.wmv").string() +
                                                          " is existed, do you want to overwrite it?");
    dialogs.answers.push_back(ui::Answer::Yes);
    Button("sbtnConvert")->click();
    EXPECT_EQ(runs.opened, 1);
    std::vector<std::pair<std::int32_t, std::string>> items;
    auto* list = static_cast<CxTypedList<RunItem>*>(main->GetRunList());
    for (RunItem* i = list->GetFirst(); i; i = list->GetNext()) {
        EXPECT_EQ(std::string(i->szSource), (disc / "VIDEO_TS").string());
        items.emplace_back(i->nDvdTitle, fs::path(i->szOutput).filename().string());
    }
    const std::vector<std::pair<std::int32_t, std::string>> four = {{1, "SERIES - Title 01.wmv"},
                                                                    {2, "SERIES - Title 02.wmv"},
                                                                    {3, "SERIES - Title 03.wmv"},
                                                                    {4, "SERIES - Title 04.wmv"}};
    EXPECT_EQ(items, four);
}

// A title's output is named after the disc as a player shows it: an image
// by its volume label, a folder by its whole name.
TEST(DiscTitleNames, AnImageIsNamedByItsVolumeLabelAndAFolderByItsWholeName)
{
    testsupport::TempDir dir;
    const auto image = [&dir](const std::string& name, const std::string& label) {
        std::string bytes(17 * 2048, '\0');
        bytes.replace(16 * 2048, 6,
                      std::string("\x01"
                                  "CD001",
                                  6));
        bytes.replace(16 * 2048 + 40, 32, (label + std::string(32, ' ')).substr(0, 32));
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    const auto named = [&dir](const fs::path& disc) {
        return outputnames::TitleOutputIn(dir.path(), disc, 2).filename().string();
    };
    EXPECT_EQ(named(image("series.iso", "Season 1 Disc 1")), "Season 1 Disc 1 - Title 02.wmv");
    // No label, or not an ISO 9660 image: the file's name.
    EXPECT_EQ(named(image("blank.iso", "")), "blank - Title 02.wmv");
    std::ofstream(dir / "short.iso") << "not an image";
    EXPECT_EQ(named(dir / "short.iso"), "short - Title 02.wmv");
    // A label is a name, never a path.
    EXPECT_EQ(named(image("odd.iso", "A/B")), "A_B - Title 02.wmv");
    fs::create_directories(dir / "Film.v2" / "VIDEO_TS");
    EXPECT_EQ(named(dir / "Film.v2" / "VIDEO_TS"), "Film.v2 - Title 02.wmv");
}

} // namespace
} // namespace maintest
