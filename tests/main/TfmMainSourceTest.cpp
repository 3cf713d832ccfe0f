// Source panel, preview and run list.
#include "MainFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMediaPlayer>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>

#include "FfmpegEngine.h"
#include "FakeEngine.h"
#include "MRProfileList.h"
#include "TextUtil.h"
#include "TfmOption.h"
#include "TfmProfile.h"

namespace maintest {
namespace {

constexpr std::uintmax_t kMiB = 1024 * 1024;

class SourcePanel : public MainWindowTest {
protected:
    // A DVD in drive D with the given title files.
    fs::path InsertDvd(const std::vector<std::pair<std::string, std::uintmax_t>>& titles)
    {
        const fs::path disc = AddDrive('D', "dvd");
        for (const auto& [name, size] : titles)
            MakeSparse(disc / "VIDEO_TS" / name, size);
        return disc;
    }
    std::vector<int> CheckedLines() const
    {
        std::vector<int> c;
        auto* list = W<QListWidget>("lbChapters");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                c.push_back(i);
        return c;
    }
    QString LineText(int i) const { return W<QListWidget>("lbChapters")->item(i)->text(); }
};

TEST_F(SourcePanel, FirstTitleStrictlyAbove32MiBIsCheckedAndPreviewed)
{
    const fs::path disc = InsertDvd({{"VTS_01_0.VOB", 10 * kMiB},
                                     {"VTS_01_1.VOB", 0x2000000},
                                     {"VTS_01_2.VOB", 0x2000001},
                                     {"VTS_02_0.VOB", 40 * kMiB},
                                     {"VTS_02_1.VOB", 1024 * kMiB}});
    Open();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Pages("pcSource")->currentWidget(), W<QWidget>("stDVD"));
    auto* list = W<QListWidget>("lbChapters");
    ASSERT_EQ(list->count(), 5);

    // Exactly one line is checked: the first, in list order, above the
    // threshold; 0x2000000 itself is not above it.
    const std::vector<int> checked = CheckedLines();
    ASSERT_EQ(checked.size(), 1u);
    const std::map<QString, std::uintmax_t> sizes = {{"VTS_01_0.VOB", 10 * kMiB},
                                                     {"VTS_01_1.VOB", 0x2000000},
                                                     {"VTS_01_2.VOB", 0x2000001},
                                                     {"VTS_02_0.VOB", 40 * kMiB},
                                                     {"VTS_02_1.VOB", 1024 * kMiB}};
    for (int i = 0; i < checked[0]; ++i)
        EXPECT_LE(sizes.at(LineText(i)), 0x2000000u) << LineText(i).toStdString();
    EXPECT_GT(sizes.at(LineText(checked[0])), 0x2000000u);
    EXPECT_EQ(Preview()->URL().toStdString(), (disc / "VIDEO_TS" / LineText(checked[0]).toStdString()).string());

    // A click shows the line's size and leaves every check mark alone.
    for (int i = 0; i < list->count(); ++i) {
        list->setCurrentRow(i);
        emit list->itemClicked(list->item(i));
        EXPECT_EQ(W<QLabel>("lblSize")->text(), QStringLiteral("File Size: %1 bytes").arg(sizes.at(LineText(i))));
    }
    EXPECT_EQ(CheckedLines(), checked);
}

TEST_F(SourcePanel, RefreshWithoutADvdEmptiesTheListAndKeepsThePreview)
{
    InsertDvd({{"VTS_01_0.VOB", 1 * kMiB}, {"VTS_01_1.VOB", 40 * kMiB}});
    Open();
    ASSERT_EQ(W<QListWidget>("lbChapters")->count(), 2);
    const QString previewed = Preview()->URL();
    ASSERT_FALSE(previewed.isEmpty());
    W<QListWidget>("lbChapters")->setCurrentRow(1);
    emit W<QListWidget>("lbChapters")->itemClicked(W<QListWidget>("lbChapters")->item(1));
    const QString size = W<QLabel>("lblSize")->text();

    table.clear();
    AddDrive('D', ""); // disc taken out
    Button("sbtnDVDRefresh")->click();
    EXPECT_EQ(W<QListWidget>("lbChapters")->count(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("No DVD disc found. Please insert a disc and try again."));
    EXPECT_EQ(dialogs.messages[0].icon, ui::Icon::Information);
    EXPECT_EQ(Preview()->URL(), previewed);
    EXPECT_EQ(W<QLabel>("lblSize")->text(), size);

    // Converting from the empty DVD page is refused.
    EXPECT_FALSE(main->UpdateOption(true, false));
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("No DVD disc found, please insert a disc and try again."));
    EXPECT_EQ(dialogs.messages.back().icon, ui::Icon::Error);
}

TEST_F(SourcePanel, OnlyOneDvdTitleConvertsUnlessCollectedSilently)
{
    const fs::path disc = InsertDvd({{"VTS_01_0.VOB", 1 * kMiB}, {"VTS_01_1.VOB", 40 * kMiB}});
    Open();
    auto* list = W<QListWidget>("lbChapters");
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
    Edit("edtOutputFile")->setText(QString::fromStdString((dir / "out.wmv").string()));

    RefuseRunWindows runs;
    Button("sbtnConvert")->click();
    EXPECT_EQ(runs.opened, 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Morvane Converter can only convert one file at one time. "
                                                       "Please select only one DVD file."));
    EXPECT_EQ(main->GetRunList()->GetCount(), 0u);

    // The profiles menu collects silently: both titles, no message.
    testsupport::OnNextModal<QDialog>([](QDialog* d) { d->reject(); });
    A("miFileProf")->trigger();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    std::vector<std::string> expected;
    for (int i = 0; i < list->count(); ++i)
        expected.push_back((disc / "VIDEO_TS" / list->item(i)->text().toStdString()).string());
    EXPECT_EQ(RunSources(), expected);

    // None checked.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(main->UpdateOption(true, false));
    EXPECT_EQ(dialogs.messages.back().text,
              QStringLiteral("No DVD file is selected, please select at lease one file to be converted."));
    EXPECT_EQ(main->GetRunList()->GetCount(), 0u);
}

TEST_F(SourcePanel, TheWholeTitleOfACheckedFileConvertsItsPartsIntoOneOutputAndTheChoiceIsKept)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    const fs::path disc = AddDrive('D', "dvd");
    ASSERT_TRUE(testsupport::MakeDvd(disc, true));
    // The drive is taken for a DVD by its menu file.
    std::ofstream(disc / "VIDEO_TS" / "VTS_01_0.VOB", std::ios::binary) << std::string(2048, '\0');
    Open();
    auto* whole = W<QCheckBox>("chkWholeTitle");
    EXPECT_TRUE(whole->isChecked()); // the first start
    auto* list = W<QListWidget>("lbChapters");
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == "VTS_01_1.VOB")
            first = list->item(i);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(list->item(i) == first ? Qt::Checked : Qt::Unchecked);
    list->setCurrentItem(first);
    emit list->itemClicked(first);
    // Its sound streams, by language; the one chosen is the one converted.
    auto* sound = W<QComboBox>("cbDVDAudio");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sound->isVisibleTo(sound->parentWidget()); }, 60000));
    ASSERT_EQ(sound->count(), 2);
    EXPECT_EQ(sound->itemText(0), "Sound: German");
    EXPECT_EQ(sound->itemText(1), "Sound: English");
    const int other = 1 - sound->currentIndex(); // not what the engine would take
    sound->setCurrentIndex(other);
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return W<QLabel>("lblSize")->text().endsWith("\nTitle Length: 0:00:20"); }, 60000))
        << W<QLabel>("lblSize")->text().toStdString();

    const fs::path out = dir / "film.wmv";
    Edit("edtOutputFile")->setText(QString::fromStdString(out.string()));
    EXPECT_EQ(ConvertUntilFinished("sbtnConvert"), 1);
    EXPECT_NEAR(std::atof(testsupport::Probe(out)["format.duration"].c_str()), 20.0, 1.0);
    EXPECT_NEAR(testsupport::ToneHz(out), other == 0 ? 440 : 880, 20);

    // A copied DVD as the video file offers its main feature's sound too.
    ShowPage("pcSource", "stFile");
    Radio("rbtnFile")->click();
    Edit("edtSrcFile")->setText(QString::fromStdString(disc.string()));
    emit Edit("edtSrcFile")->editingFinished();
    EXPECT_TRUE(QTest::qWaitFor([this] { return W<QComboBox>("cbFileAudio")->count() == 2; }, 60000));
    Edit("edtSrcFile")->setText(QString::fromStdString((dir / "film.wmv").string()));
    emit Edit("edtSrcFile")->editingFinished();
    EXPECT_FALSE(W<QComboBox>("cbFileAudio")->isVisibleTo(W<QWidget>("stFile")));
    ShowPage("pcSource", "stDVD");

    whole->click();
    EXPECT_FALSE(W<QLabel>("lblSize")->text().contains("Title"));
    main.reset();
    Open();
    EXPECT_FALSE(W<QCheckBox>("chkWholeTitle")->isChecked());
}

// The disc is read on a thread of its own, each answer once per source: the
// window goes on answering while the drive spins up, the lists fill when
// the answers come, and a typed path is read when the typing has ended.
TEST_F(SourcePanel, TheDiscIsReadOncePerSourceAndNeverOnTheWindowsThread)
{
    testsupport::FakeEngine fake;
    testsupport::ScopedFactory engine{&fake};
    const fs::path disc = InsertDvd({{"VTS_01_0.VOB", kMiB}, {"VTS_01_1.VOB", 40 * kMiB}, {"VTS_02_1.VOB", 40 * kMiB}});
    const std::string copied = (dir / "copied").string();
    mce::TitleChoice film, extra, copiedFilm;
    film.number = 1;
    film.lengthMs = 20000;
    film.kind = "main";
    film.audio = {{128, "de", false}, {129, "en", false}};
    film.chosenAudio = 128;
    film.titleFile = "VTS_01_1.VOB";
    extra.number = 2;
    extra.lengthMs = 5000;
    extra.kind = "extra";
    extra.titleFile = "VTS_02_1.VOB";
    copiedFilm.number = 1;
    copiedFilm.kind = "main";
    copiedFilm.audio = {{128, "fr", false}};
    fake.dvdTitles = {{(disc / "VIDEO_TS").string(), {film, extra}}, {copied, {copiedFilm}}};
    fake.HoldReads();
    // The window, and the reads it waits for, end before the engine does.
    const std::unique_ptr<void, std::function<void(void*)>> closeFirst(&fake, [this, &fake](void*) {
        fake.ReleaseReads();
        main.reset();
    });

    Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake.ReadsWaiting() == 1; }, 60000)); // the disc's titles
    auto* sound = W<QComboBox>("cbDVDAudio");
    auto* list = W<QListWidget>("lbChapters");
    auto* size = W<QLabel>("lblSize");
    QListWidgetItem* filmLine = list->findItems(QStringLiteral("VTS_01_1.VOB"), Qt::MatchExactly).value(0);
    QListWidgetItem* extraLine = list->findItems(QStringLiteral("VTS_02_1.VOB"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(filmLine && extraLine);
    const auto click = [list](QListWidgetItem* line) {
        list->setCurrentItem(line);
        emit list->itemClicked(line);
    };
    for (int i = 0; i < 3; ++i)
        click(filmLine);
    EXPECT_EQ(size->text(), QStringLiteral("File Size: %1 bytes").arg(40 * kMiB));
    EXPECT_FALSE(sound->isVisibleTo(sound->parentWidget()));

    fake.ReleaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sound->count() == 2 && size->text().endsWith("Length: 0:00:20"); }, 60000))
        << size->text().toStdString();
    EXPECT_TRUE(sound->isVisibleTo(sound->parentWidget()));
    sound->setCurrentIndex(1);
    // Another line's length comes later; the choice made meanwhile stays.
    click(extraLine);
    ASSERT_TRUE(QTest::qWaitFor([&] { return size->text().endsWith("Length: 0:00:05"); }, 60000));
    EXPECT_EQ(sound->currentIndex(), 1);
    for (int i = 0; i < 3; ++i) {
        click(filmLine);
        click(extraLine);
        W<QCheckBox>("chkWholeTitle")->click(); // off, and on again
        W<QCheckBox>("chkWholeTitle")->click();
    }
    // Lengths and sound of every title came from one read of the disc's
    // tables.
    EXPECT_EQ(fake.Reads("GetDvdTitles"), 1);

    // "&Refresh" reads the disc again.
    Button("sbtnDVDRefresh")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake.Reads("GetDvdTitles") == 2 && sound->count() == 2; }, 60000));

    // Typing is not looked at per keystroke; the path is when it ends.
    ShowPage("pcSource", "stFile");
    Radio("rbtnFile")->click();
    QTest::keyClicks(Edit("edtSrcFile"), QString::fromStdString(copied));
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.Reads("GetDvdTitles"), 2);
    QTest::keyClick(Edit("edtSrcFile"), Qt::Key_Return);
    auto* fileSound = W<QComboBox>("cbFileAudio");
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileSound->count() == 1; }, 60000));
    EXPECT_EQ(fileSound->itemText(0), "Sound: French");
    EXPECT_EQ(fake.Reads("GetDvdTitles"), 3);
    EXPECT_TRUE(dialogs.messages.empty());
}

// A path typed into the field is the source: the output name follows it,
// Detect looks at it and "Convert Now !" converts it into its own output.
TEST_F(SourcePanel, ATypedSourceIsTheOneTheWindowsActOn)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    const fs::path plain = dir / "plain.mpg", pillar = dir / "pillar.mp4";
    ASSERT_TRUE(testsupport::MakeClip(plain, 4, 320, 240, "25", {"-c:v", "mpeg2video", "-g", "12"}, true));
    ASSERT_TRUE(testsupport::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=540x480:r=25:d=4", "-vf",
                                     "pad=720:480:90:0:black", "-c:v", "libx264", "-g", "12", pillar.string()}));
    Open();
    dialogs.messages.clear(); // no drive
    ShowPage("pcSource", "stFile");
    Radio("rbtnFile")->click();
    Edit("edtOutputFile")->setText(QString::fromStdString((dir / "output.wmv").string()));
    dialogs.openPaths = {QString::fromStdString(plain.string())};
    Button("sbtnFileBrowse")->click();
    ASSERT_EQ(Edit("edtOutputFile")->text().toStdString(), (dir / "plain.wmv").string());
    std::ofstream(dir / "plain.wmv") << "the previous clip's output";

    Edit("edtSrcFile")->clear();
    QTest::keyClicks(Edit("edtSrcFile"), QString::fromStdString(pillar.string()));
    RefuseRunWindows refuse;
    Button("sbtnConvert")->click();
    EXPECT_TRUE(dialogs.messages.empty()); // no question about the other clip's output
    EXPECT_EQ(refuse.opened, 1);
    EXPECT_EQ(RunSources(), std::vector<std::string>{pillar.string()});
    EXPECT_EQ(std::string(main->GetOption()->szOutputFile), (dir / "pillar.wmv").string());
    EXPECT_EQ(Edit("edtOutputFile")->text().toStdString(), (dir / "pillar.wmv").string());

    // Typed again, and Detect: it looks at the file now in the field.
    Edit("edtSrcFile")->clear();
    QTest::keyClicks(Edit("edtSrcFile"), QString::fromStdString(plain.string()));
    int left = -1;
    testsupport::OnNextModal<TfmOption>([&left](TfmOption* d) {
        d->findChild<QPushButton*>(QStringLiteral("sbtnDetect"))->click();
        left = d->findChild<QSpinBox*>(QStringLiteral("seLeft"))->value();
        d->reject();
    });
    A("miToolsOption")->trigger();
    EXPECT_EQ(left, 0);
    EXPECT_EQ(Texts(), std::vector<QString>{"No black borders were found."});
    EXPECT_EQ(Edit("edtOutputFile")->text().toStdString(), (dir / "plain.wmv").string());
    EXPECT_EQ(Preview()->URL().toStdString(), plain.string());
}

TEST_F(SourcePanel, FileAndVideoCdChoicesAndTheirExistenceTests)
{
    AddDrive('D', "");
    Open();
    ShowPage("pcSource", "stFile");
    Radio("rbtnVCD")->click();
    EXPECT_FALSE(Edit("edtSrcFile")->isEnabled());
    EXPECT_FALSE(Button("sbtnFileBrowse")->isEnabled());
    EXPECT_TRUE(Edit("edtSrcVCD")->isEnabled());
    Edit("edtOutputFile")->setText(QString::fromStdString((dir / "out.wmv").string()));
    EXPECT_FALSE(main->UpdateOption(true, false));
    EXPECT_EQ(dialogs.messages.back().text,
              QStringLiteral("No VCD disc found in your CD ROM, please insert a disc and try again."));

    Radio("rbtnFile")->click();
    EXPECT_TRUE(Edit("edtSrcFile")->isEnabled());
    EXPECT_FALSE(Edit("edtSrcVCD")->isEnabled());
    Edit("edtSrcFile")->setText(QString::fromStdString((dir / "missing.avi").string()));
    EXPECT_FALSE(main->UpdateOption(true, false));
    EXPECT_EQ(dialogs.messages.back().text,
              QStringLiteral("Invalid source video file, please select an existed video file and try again."));
    EXPECT_EQ(dialogs.messages.back().caption, QStringLiteral("Error"));
    EXPECT_EQ(main->GetRunList()->GetCount(), 0u);

    // An existing folder passes; the item carries no output of its own.
    Edit("edtSrcFile")->setText(QString::fromStdString(dir.path().string()));
    EXPECT_TRUE(main->UpdateOption(true, false));
    auto* list = static_cast<CxTypedList<RunItem>*>(main->GetRunList());
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(std::string(list->GetAt(0)->szSource), dir.path().string());
    EXPECT_STREQ(list->GetAt(0)->szOutput, "");
}

TEST_F(SourcePanel, PathsLongerThanTheirFieldsAreRefusedNeverCut)
{
    Open();
    const std::string deep = dir.path().string() + "/" + std::string(300, 'a') + ".avi";
    UseFile(QString::fromStdString(dir.path().string()), QString::fromStdString(dir.path().string() + "/o.wmv"));
    const MROption before = *main->GetOption();

    Edit("edtOutputFile")->setText(QString::fromStdString(deep));
    EXPECT_FALSE(main->UpdateOption(true, false));
    EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("259")));
    EXPECT_EQ(std::memcmp(&before, main->GetOption(), sizeof before), 0);
    // Silently the stored name stays as it was.
    EXPECT_TRUE(main->UpdateOption(true, true));
    EXPECT_STREQ(main->GetOption()->szOutputFile, before.szOutputFile);

    // An existing source folder, so that only its length stops it.
    fs::path longDir = dir.path();
    for (int i = 0; i < 3; ++i)
        longDir /= std::string(100, char('a' + i));
    fs::create_directories(longDir);
    Edit("edtOutputFile")->setText(QString::fromStdString(dir.path().string() + "/o.wmv"));
    Edit("edtSrcFile")->setText(QString::fromStdString(longDir.string()));
    EXPECT_FALSE(main->UpdateOption(true, false));
    EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("259")));
    EXPECT_EQ(main->GetRunList()->GetCount(), 0u);

    // A browse that returns a path too long for the field changes nothing.
    Edit("edtSrcFile")->setText(QStringLiteral("kept"));
    dialogs.openPaths = {QString::fromStdString(deep)};
    Button("sbtnFileBrowse")->click();
    EXPECT_EQ(Edit("edtSrcFile")->text(), QStringLiteral("kept"));
}

TEST_F(SourcePanel, BrowsingTheSourcePlaysItAndTheOutputDialogTakesTheChoice)
{
    Open();
    dialogs.messages.clear();
    ShowPage("pcSource", "stFile");
    const fs::path clip = dir / "clip.avi";
    ASSERT_TRUE(testsupport::MakeClip(clip, 1, 160, 120, "10", {"-c:v", "mpeg4", "-c:a", "mp2"}));

    Edit("edtSrcFile")->setText(QStringLiteral("start"));
    dialogs.openPaths = {QString::fromStdString(clip.string()), QString()};
    Button("sbtnFileBrowse")->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const ui::FileDialogRequest& open = dialogs.fileRequests[0];
    EXPECT_EQ(open.title, QStringLiteral("Open Source Video File"));
    EXPECT_EQ(open.initialName, QStringLiteral("start"));
    ASSERT_EQ(open.filters.size(), 5);
    EXPECT_TRUE(open.filters[0].startsWith(QStringLiteral("Windows Video Files (*.wmv, *.avi, *.mpg, *.mpeg)")));
    EXPECT_TRUE(open.filters[1].startsWith(QStringLiteral("DVD Files (*.VOB)")));
    EXPECT_TRUE(open.filters[2].startsWith(QStringLiteral("DVD Images (*.iso)")) && open.filters[2].contains("*.ISO"));
    // The dialog matches by the patterns in the last parentheses.
    const QString today = open.filters[3];
    const QStringList patterns = today.mid(today.lastIndexOf('(') + 1).chopped(1).split(' ');
    for (const char* ext : {"mp4", "m4v", "mkv", "mov", "webm", "flv", "3gp", "ts", "m2ts", "vob", "dat"})
        EXPECT_TRUE(patterns.contains(QStringLiteral("*.%1").arg(QLatin1String(ext)))) << ext;
    EXPECT_TRUE(open.filters[4].startsWith(QStringLiteral("All Files(*.*)")));
    EXPECT_TRUE(open.mustExist);
    EXPECT_EQ(Edit("edtSrcFile")->text().toStdString(), clip.string());
    EXPECT_EQ(Preview()->URL().toStdString(), clip.string());
    ASSERT_TRUE(Preview()->HasPlayer());
    EXPECT_EQ(Preview()->Player()->source().toLocalFile().toStdString(), clip.string());

    Button("sbtnFileBrowse")->click(); // cancelled
    EXPECT_EQ(Edit("edtSrcFile")->text().toStdString(), clip.string());

    dialogs.savePaths = {QStringLiteral("C:\\clip")};
    Edit("edtOutputFile")->setText(QStringLiteral("now.wmv"));
    Button("sbtnBrowse")->click();
    const ui::FileDialogRequest& save = dialogs.fileRequests.back();
    EXPECT_EQ(save.title, QStringLiteral("Choose Output File Name"));
    EXPECT_EQ(save.initialName, QStringLiteral("now.wmv"));
    ASSERT_EQ(save.filters.size(), 1);
    EXPECT_TRUE(save.filters[0].startsWith(QStringLiteral("Windows Media Video File(*.wmv)")));
    EXPECT_FALSE(save.promptOverwrite);
    EXPECT_FALSE(save.addExtension);
    // A relative answer is taken in the current folder, and a name without
    // an extension is given ".wmv".
    EXPECT_EQ(Edit("edtOutputFile")->text().toStdString(), (fs::current_path() / "C:\\clip.wmv").string());
    EXPECT_STRNE(main->GetOption()->szOutputFile, "C:\\clip"); // taken only at the next collection

    // A file the player cannot read shows nothing and says nothing.
    const fs::path junk = dir / "junk.avi";
    std::ofstream(junk) << "not a video";
    dialogs.openPaths = {QString::fromStdString(junk.string())};
    Button("sbtnFileBrowse")->click();
    QTest::qWait(200);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Preview()->URL().toStdString(), junk.string());

    Preview()->Close();
    EXPECT_TRUE(Preview()->URL().isEmpty());
    EXPECT_TRUE(Preview()->Player()->source().isEmpty());
}

// A chosen source names the output, in the output's folder, for as long as
// the output holds the default name or the one the last source gave; a name
// the user typed stays, and gets ".wmv" when typed without an extension.
TEST_F(SourcePanel, TheOutputFollowsTheChosenSourceUntilTheUserNamesIt)
{
    InsertDvd({{"VTS_01_0.VOB", kMiB}, {"VTS_01_1.VOB", 40 * kMiB}, {"VTS_02_1.VOB", 40 * kMiB}});
    Open();
    const auto output = [this] { return Edit("edtOutputFile")->text().toStdString(); };
    EXPECT_EQ(output(), (ProgramDir() / "VTS_01_1.wmv").string()); // the title checked at start

    Edit("edtOutputFile")->setText(QString::fromStdString((dir / "output.wmv").string()));
    W<QListWidget>("lbChapters")
        ->findItems(QStringLiteral("VTS_02_1.VOB"), Qt::MatchExactly)[0]
        ->setCheckState(Qt::Checked);
    EXPECT_EQ(output(), (dir / "VTS_02_1.wmv").string());

    ShowPage("pcSource", "stFile");
    Radio("rbtnFile")->click();
    fs::create_directories(dir / "in");
    const fs::path holiday = dir / "in" / "holiday.2006.avi", own = dir / "clip.wmv";
    std::ofstream(holiday) << "a";
    std::ofstream(own) << "w";
    dialogs.openPaths = {QString::fromStdString(holiday.string())};
    Button("sbtnFileBrowse")->click();
    EXPECT_EQ(output(), (dir / "holiday.2006.wmv").string());
    // A source in the output's folder is never its own output.
    dialogs.openPaths = {QString::fromStdString(own.string())};
    Button("sbtnFileBrowse")->click();
    EXPECT_EQ(output(), (dir / "clip (2).wmv").string());
    // A copied DVD's folder named with a slash at its end gives the folder's
    // name; a path with no name at all leaves the output as it was.
    fs::create_directories(dir / "Film" / "VIDEO_TS");
    dialogs.openPaths = {QString::fromStdString((dir / "Film").string() + "/")};
    Button("sbtnFileBrowse")->click();
    EXPECT_EQ(output(), (dir / "Film.wmv").string());
    dialogs.openPaths = {QStringLiteral("/")};
    Button("sbtnFileBrowse")->click();
    EXPECT_EQ(output(), (dir / "Film.wmv").string());
    Radio("rbtnVCD")->click();
    EXPECT_EQ(output(), (dir / "AVSEQ01.wmv").string());

    Radio("rbtnFile")->click();
    Edit("edtOutputFile")->setText(QString::fromStdString((dir / "mine").string()));
    dialogs.openPaths = {QString::fromStdString(holiday.string())};
    Button("sbtnFileBrowse")->click();
    EXPECT_EQ(output(), (dir / "mine").string());
    ASSERT_TRUE(main->UpdateOption(true, false));
    EXPECT_EQ(std::string(main->GetOption()->szOutputFile), (dir / "mine.wmv").string());
    EXPECT_EQ(output(), (dir / "mine.wmv").string());
}

TEST_F(SourcePanel, APreviewKeepsTheSourcesDisplayShape)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    Open().show();
    ShowPage("pcSource", "stFile");
    // A 16:9 DVD title: 720 x 480 pixels that are wider than high.
    const fs::path title = dir / "VTS_01_1.VOB";
    ASSERT_TRUE(testsupport::MakeClip(title, 1, 720, 480, "30000/1001",
                                      {"-vf", "setsar=32/27", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}));
    const fs::path square = dir / "square.avi";
    ASSERT_TRUE(testsupport::MakeClip(square, 1, 320, 240, "25", {"-c:v", "mpeg4", "-c:a", "mp2"}));
    auto* video = Preview()->findChild<QWidget*>(QStringLiteral("vidPreview"));
    ASSERT_NE(video, nullptr);
    auto shape = [&](const fs::path& p) {
        dialogs.openPaths = {QString::fromStdString(p.string())};
        Button("sbtnFileBrowse")->click();
        QCoreApplication::processEvents();
        return static_cast<double>(video->width()) / video->height();
    };
    EXPECT_NEAR(shape(title), 16.0 / 9.0, 0.03);
    EXPECT_NEAR(shape(square), 4.0 / 3.0, 0.03);
    Preview()->Close();
}

// The player cannot play a disc: the screen says so, and how long the film
// that is converted plays, instead of a black picture and "Pause".
TEST_F(SourcePanel, ADiscImageOrCopiedFolderHasANoteForAPreview)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    const fs::path disc = dir / "film";
    ASSERT_TRUE(testsupport::MakeDvd(disc));
    const fs::path image = dir / "film.iso";
    ASSERT_EQ(testsupport::Run({"genisoimage", "-quiet", "-dvd-video", "-o", image.string(), disc.string()}).exitCode,
              0);
    Open().show();
    ShowPage("pcSource", "stFile");
    Radio("rbtnFile")->click();
    auto* note = Preview()->findChild<QLabel*>(QStringLiteral("lblPreviewNote"));
    ASSERT_NE(note, nullptr);
    auto* play = Preview()->findChild<QPushButton*>(QStringLiteral("btnPreviewPlay"));

    dialogs.openPaths = {QString::fromStdString(image.string())};
    Button("sbtnFileBrowse")->click();
    EXPECT_TRUE(note->isVisible());
    // The player's picture, a window of its own on X11, would cover it.
    EXPECT_FALSE(Preview()->findChild<QWidget*>(QStringLiteral("vidPreview"))->isVisible());
    EXPECT_TRUE(note->text().startsWith("A DVD image has no preview.")) << note->text().toStdString();
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(play->text(), "Play");
    EXPECT_TRUE(Preview()->Player()->source().isEmpty());
    // The 20 s main feature, read off the window's thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text().contains("plays 0:00:20."); }, 30000))
        << note->text().toStdString();

    dialogs.openPaths = {QString::fromStdString(disc.string())};
    Button("sbtnFileBrowse")->click();
    EXPECT_TRUE(note->text().startsWith("A copied DVD folder has no preview.")) << note->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text().contains("plays 0:00:20."); }, 30000));

    // An ordinary file plays again.
    const fs::path clip = dir / "clip.mpg";
    ASSERT_TRUE(testsupport::MakeClip(clip, 1, 176, 144, "25", {"-c:v", "mpeg1video", "-c:a", "mp2"}));
    dialogs.openPaths = {QString::fromStdString(clip.string())};
    Button("sbtnFileBrowse")->click();
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(Preview()->findChild<QWidget*>(QStringLiteral("vidPreview"))->isVisible());
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(Preview()->Player()->source().toLocalFile().toStdString(), clip.string());

    // A copied folder typed rather than browsed: the same note.
    Edit("edtSrcFile")->setText(QString::fromStdString((disc / "VIDEO_TS").string()));
    emit Edit("edtSrcFile")->editingFinished();
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text().contains("plays 0:00:20."); }, 30000))
        << note->text().toStdString();
    Preview()->Close();
}

TEST_F(SourcePanel, AVideoFilesSubtitlesAreListedWithTheForcedOneChosenAndTheChoiceIsKept)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    Open();
    const fs::path film = dir / "film.mkv";
    ASSERT_TRUE(testsupport::MakeSubtitledMkv(film, "1\n00:00:00,000 --> 00:00:01,000\nNormal\n\n",
                                              "1\n00:00:00,000 --> 00:00:01,000\nForced\n\n", "160x120", 1, "fre"));
    auto* list = W<QComboBox>("cbFileSubtitles");
    // The file is read off the window's thread; the list shows once it is in.
    const auto listed = [&](const fs::path& source, bool expectShown) {
        UseFile(QString::fromStdString(source.string()), QString::fromStdString((dir / "out.wmv").string()));
        QElapsedTimer clock;
        clock.start();
        while (list->isVisibleTo(W<QWidget>("stFile")) != expectShown && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return list->isVisibleTo(W<QWidget>("stFile"));
    };
    ASSERT_TRUE(listed(film, true));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "Subtitles: none");
    EXPECT_EQ(list->itemText(1), "Subtitles: 1 English");
    EXPECT_EQ(list->itemText(2), "Subtitles: 2 French (forced)");
    EXPECT_EQ(list->currentIndex(), 2);

    // The run item carries the choice: the default as such, another by its number.
    const auto carried = [&] {
        EXPECT_TRUE(main->UpdateOption(true, false));
        auto* items = static_cast<CxTypedList<RunItem>*>(main->GetRunList());
        return items->GetCount() == 1 ? items->GetAt(0)->nSubtitles : -99;
    };
    EXPECT_EQ(carried(), mce::kSubtitlesDefault);
    list->setCurrentIndex(1);
    EXPECT_EQ(carried(), 1);
    list->setCurrentIndex(0);
    EXPECT_EQ(carried(), mce::kSubtitlesNone);

    // A file without subtitles hides the list, and its item takes the default.
    ASSERT_TRUE(testsupport::MakeClip(dir / "plain.avi", 1, 160, 120, "25", {"-c:v", "mpeg4", "-c:a", "mp2"}));
    EXPECT_FALSE(listed(dir / "plain.avi", false));
    EXPECT_EQ(carried(), mce::kSubtitlesDefault);
}

TEST_F(SourcePanel, ADvdTitlesSubtitlesAreListedBesideItsSoundWithForcedOnlyChosenAndTheChoiceIsCarried)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    const fs::path disc = AddDrive('D', "dvd");
    ASSERT_TRUE(testsupport::MakeSubtitledDvd(disc));
    std::ofstream(disc / "VIDEO_TS" / "VTS_01_0.VOB", std::ios::binary) << std::string(2048, '\0');
    Open();
    auto* titles = W<QListWidget>("lbChapters");
    for (int i = 0; i < titles->count(); ++i)
        titles->item(i)->setCheckState(titles->item(i)->text() == "VTS_01_1.VOB" ? Qt::Checked : Qt::Unchecked);
    auto* list = W<QComboBox>("cbDVDSubtitles");
    // The disc is read off the window's thread; the list shows once it is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisibleTo(W<QWidget>("stDVD")); }, 60000));
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->itemText(0), "Subtitles: forced only");
    EXPECT_EQ(list->itemText(1), "Subtitles: none");
    EXPECT_EQ(list->itemText(2), "Subtitles: 1 English");
    EXPECT_EQ(list->itemText(3), "Subtitles: 2 French");
    EXPECT_EQ(list->currentIndex(), 0);

    const auto carried = [&] {
        EXPECT_TRUE(main->UpdateOption(true, false));
        auto* items = static_cast<CxTypedList<RunItem>*>(main->GetRunList());
        return items->GetCount() == 1 ? items->GetAt(0)->nSubtitles : -99;
    };
    EXPECT_EQ(carried(), mce::kSubtitlesDefault);
    list->setCurrentIndex(3);
    EXPECT_EQ(carried(), 2);
    list->setCurrentIndex(1);
    EXPECT_EQ(carried(), mce::kSubtitlesNone);
    // The file alone, not its title, has no list of the title's.
    W<QCheckBox>("chkWholeTitle")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisibleTo(W<QWidget>("stDVD")); }, 60000));
    EXPECT_EQ(carried(), mce::kSubtitlesDefault);

    // The copied disc as the video file: its main feature's, the same way.
    ShowPage("pcSource", "stFile");
    Radio("rbtnFile")->click();
    Edit("edtSrcFile")->setText(QString::fromStdString(disc.string()));
    emit Edit("edtSrcFile")->editingFinished();
    auto* file = W<QComboBox>("cbFileSubtitles");
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->count() == 4; }, 60000));
    EXPECT_EQ(file->itemText(0), "Subtitles: forced only");
    EXPECT_EQ(file->currentIndex(), 0);
    file->setCurrentIndex(2);
    EXPECT_EQ(carried(), 1);
}

} // namespace
} // namespace maintest
