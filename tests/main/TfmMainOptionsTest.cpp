// The single-file options and start: what each page collects, sizes and
// limits, the output question, and a clip converted from the window.
#include "MainFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>

#include <fstream>

#include "FfmpegEngine.h"
#include "FakeEngine.h"
#include "MRProfileList.h"
#include "TextUtil.h"
#include "TfmOption.h"
#include "TfmProfile.h"

namespace maintest {
namespace {

class Options : public MainWindowTest {};

TEST_F(Options, EachPageCollectsOnlyItsOwnControls)
{
    Open();
    UseFile(QString::fromStdString(dir.path().string()), QString::fromStdString((dir / "a.wmv").string()));
    W<QTreeWidget>("lvFile")->addTopLevelItem(new QTreeWidgetItem(QStringList{"/in.avi", "/out.wmv"}));

    // The batch page: resolution, quality and margins, nothing else.
    Radio("rbtnRatWide")->setChecked(true);
    W<QCheckBox>("schkSize")->setChecked(true);
    Radio("rbtnBatchVGARes")->setChecked(true);
    Radio("rbtnBatchHigh")->setChecked(true);
    Edit("edtLeft")->setText(QStringLiteral("12px"));
    Edit("edtRight")->setText(QStringLiteral("-5"));
    Edit("edtTop")->setText(QStringLiteral(" 7"));
    Edit("edtBottom")->setText(QStringLiteral("abc"));
    ShowPage("spMain", "stMore");
    const MROption before = *main->GetOption();
    ASSERT_TRUE(main->UpdateOption(true, false));
    const MROption& o = *main->GetOption();
    EXPECT_EQ(o.nResolution, 3);
    EXPECT_EQ(nQuality, 1);
    EXPECT_EQ(o.nCropLeft, 12);
    EXPECT_EQ(o.nCropRight, -5);
    EXPECT_EQ(o.nCropTop, 7);
    EXPECT_EQ(o.nCropBottom, 0);
    EXPECT_STREQ(o.szOutputFile, before.szOutputFile);
    EXPECT_EQ(o.bWideAspect, before.bWideAspect);
    EXPECT_EQ(o.bLimitSize, before.bLimitSize);
    EXPECT_EQ(o.bCrop, before.bCrop);

    // The single-file page: output, resolution, aspect and limit only.
    Radio("rbtnBatchLow")->setChecked(true);
    Edit("edtLeft")->setText(QStringLiteral("99"));
    Radio("rbtnResWide")->setChecked(true);
    Radio("rbtn512")->setChecked(true);
    ShowPage("spMain", "stOne");
    ASSERT_TRUE(main->UpdateOption(true, false));
    EXPECT_EQ(std::string(o.szOutputFile), (dir / "a.wmv").string());
    EXPECT_EQ(o.nResolution, 1);
    EXPECT_EQ(o.bWideAspect, 1);
    EXPECT_EQ(o.bLimitSize, 1);
    EXPECT_EQ(o.nCardSize, 2);
    EXPECT_EQ(nQuality, 1);
    EXPECT_EQ(o.nCropLeft, 12);
    nQuality = mr::kQualityMedium;
}

TEST_F(Options, SizeLimitAndCustomSizeEnabling)
{
    TfmMain& m = Open();
    UseFile(QString::fromStdString(dir.path().string()), QString::fromStdString((dir / "a.wmv").string()));
    m.GetOption()->nCardSize = 2;
    m.GetOption()->bLimitSize = 1;
    m.ShowOption();
    EXPECT_TRUE(Radio("rbtn512")->isEnabled());

    W<QCheckBox>("schkSize")->click(); // off
    EXPECT_FALSE(Radio("rbtn512")->isEnabled());
    EXPECT_TRUE(Radio("rbtn512")->isChecked());
    Radio("rbtn128")->setChecked(true); // not collected while the limit is off
    ASSERT_TRUE(m.UpdateOption(true, false));
    EXPECT_EQ(m.GetOption()->bLimitSize, 0);
    EXPECT_EQ(m.GetOption()->nCardSize, 2);
    m.ShowOption();
    EXPECT_TRUE(Radio("rbtn512")->isChecked());
    EXPECT_FALSE(Radio("rbtn512")->isEnabled());

    Radio("rbtnResCustom")->click();
    EXPECT_TRUE(W<QSpinBox>("seWidth")->isEnabled());
    EXPECT_TRUE(W<QSpinBox>("seHeight")->isEnabled());
    W<QSpinBox>("seWidth")->setValue(400);
    W<QSpinBox>("seHeight")->setValue(300);
    ASSERT_TRUE(m.UpdateOption(true, false));
    EXPECT_EQ(m.GetOption()->nResolution, 2);
    EXPECT_EQ(m.GetOption()->nWidth, 400);
    EXPECT_EQ(m.GetOption()->nHeight, 300);
    Radio("rbtnResVGA")->click();
    EXPECT_FALSE(W<QSpinBox>("seWidth")->isEnabled());
    EXPECT_FALSE(W<QSpinBox>("seHeight")->isEnabled());
}

TEST_F(Options, OutputNameIsRequiredAndAnExistingOutputIsConfirmed)
{
    TfmMain& m = Open();
    dialogs.messages.clear();
    UseFile(QString::fromStdString(dir.path().string()), QString());
    RefuseRunWindows runs;

    Button("sbtnConvert")->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Please specify the output file name."));
    EXPECT_EQ(dialogs.messages[0].icon, ui::Icon::Error);
    EXPECT_EQ(runs.opened, 0);

    const fs::path existing = dir / "there.wmv";
    std::ofstream(existing) << "x";
    Edit("edtOutputFile")->setText(QString::fromStdString(existing.string()));
    Radio("rbtnResVGA")->setChecked(true);
    const MROption before = *m.GetOption();
    dialogs.answers = {ui::Answer::No};
    Button("sbtnConvert")->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text,
              QStringLiteral("The file %1 is existed, do you want to overwrite it?").arg(existing.c_str()));
    EXPECT_EQ(dialogs.messages[1].caption, QStringLiteral("Confirm"));
    EXPECT_EQ(runs.opened, 0);
    EXPECT_EQ(std::memcmp(&before, m.GetOption(), sizeof before), 0);

    dialogs.answers = {ui::Answer::Yes};
    Button("sbtnConvert")->click();
    EXPECT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(runs.opened, 1);
    EXPECT_EQ(std::string(m.GetOption()->szOutputFile), existing.string());
    EXPECT_EQ(m.GetOption()->nResolution, 3);

    // Silently, an empty name is taken and nothing is asked.
    Edit("edtOutputFile")->setText(QString());
    EXPECT_TRUE(m.UpdateOption(true, true));
    EXPECT_STREQ(m.GetOption()->szOutputFile, "");
    EXPECT_EQ(dialogs.messages.size(), 3u);
}

TEST_F(Options, ACustomSizeIsCheckedKeptInProfilesAndShownOnBothPages)
{
    TfmMain& m = Open();
    dialogs.messages.clear();
    UseFile(QString::fromStdString(dir.path().string()), QString::fromStdString((dir / "a.wmv").string()));
    W<QTreeWidget>("lvFile")->addTopLevelItem(new QTreeWidgetItem(QStringList{"/in.avi", "/out.wmv"}));
    RefuseRunWindows runs;

    // Odd, too small or too large: refused with the limits, nothing taken.
    Radio("rbtnResCustom")->click();
    W<QSpinBox>("seWidth")->setValue(481);
    W<QSpinBox>("seHeight")->setValue(272);
    Button("sbtnConvert")->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Error");
    EXPECT_TRUE(dialogs.messages[0].text.contains("64 x 48") && dialogs.messages[0].text.contains("1280 x 960"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(runs.opened, 0);
    EXPECT_EQ(m.GetOption()->nResolution, 0);
    EXPECT_EQ(m.GetOption()->nWidth, 0);

    W<QSpinBox>("seWidth")->setValue(480);
    Button("sbtnConvert")->click();
    EXPECT_EQ(runs.opened, 1);
    EXPECT_EQ(m.GetOption()->nWidth, 480);
    EXPECT_EQ(m.GetOption()->nHeight, 272);

    // The batch page's fields likewise.
    ShowPage("spMain", "stMore");
    EXPECT_EQ(W<QRadioButton>("rbtnBatchWideRes")->text(), "Pocket PC Wide Screen ( 320 * 240 )");
    Radio("rbtnBatchCustRes")->setChecked(true);
    Edit("edtWidth")->setText(QStringLiteral("1282"));
    Edit("edtHeight")->setText(QStringLiteral("720"));
    Button("sbtnBatchConvert")->click();
    // Only the refusals count: a run window may speak before it is closed.
    EXPECT_EQ(std::count_if(dialogs.messages.begin(), dialogs.messages.end(),
                            [](const auto& msg) { return msg.text.contains("1280 x 960"); }),
              2);
    EXPECT_EQ(runs.opened, 1);
    Edit("edtWidth")->setText(QStringLiteral("1280"));
    Button("sbtnBatchConvert")->click();
    EXPECT_EQ(runs.opened, 2);
    EXPECT_EQ(m.GetOption()->nWidth, 1280);
    EXPECT_EQ(m.GetOption()->nHeight, 720);

    // A profile loaded through the real dialog shows on both pages.
    MROption* saved = new MROption(*m.GetOption());
    cx::CopyText(saved->szName, "Phone");
    saved->nWidth = 640;
    saved->nHeight = 360;
    saved->nCropLeft = 16;
    ASSERT_TRUE(m.GetProfiles()->AddProfile(saved));
    Radio("rbtnBatchVGARes")->setChecked(true);
    testsupport::OnNextModal<TfmProfile>([](TfmProfile* d) {
        auto* list = d->findChild<QTreeWidget*>(QStringLiteral("slvProfile"));
        list->topLevelItem(0)->setSelected(true);
        d->findChild<QPushButton*>(QStringLiteral("sbtnLoad"))->click();
    });
    A("miFileProf")->trigger();
    EXPECT_EQ(dialogs.messages.back().text, "Conversion profile loaded successfully.");
    EXPECT_TRUE(Radio("rbtnResCustom")->isChecked());
    EXPECT_TRUE(Radio("rbtnBatchCustRes")->isChecked());
    EXPECT_EQ(W<QSpinBox>("seWidth")->value(), 640);
    EXPECT_EQ(W<QSpinBox>("seHeight")->value(), 360);
    EXPECT_EQ(Edit("edtWidth")->text(), "640");
    EXPECT_EQ(Edit("edtHeight")->text(), "360");
    EXPECT_TRUE(Edit("edtWidth")->isEnabled());
    EXPECT_EQ(Edit("edtLeft")->text(), "16");
}

// A custom frame all the way to the file.
TEST_F(Options, ConvertNowEncodesTheCustomFrame)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    Open();
    dialogs.messages.clear();
    const fs::path clip = dir / "clip.avi";
    const fs::path out = dir / "clip.wmv";
    ASSERT_TRUE(testsupport::MakeClip(clip, 1, 320, 240, "25", {"-c:v", "mpeg4", "-c:a", "mp2"}));
    UseFile(QString::fromStdString(clip.string()), QString::fromStdString(out.string()));
    Radio("rbtnResCustom")->click();
    W<QSpinBox>("seWidth")->setValue(480);
    W<QSpinBox>("seHeight")->setValue(272);

    EXPECT_EQ(ConvertUntilFinished("sbtnConvert"), 1);
    const auto probe = testsupport::Probe(out);
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("video.codec_name"), "wmv2");
    EXPECT_EQ(probe.at("video.width"), "480");
    EXPECT_EQ(probe.at("video.height"), "272");
}

// The product's main road: pick a clip, convert it, get a WMV file.
TEST_F(Options, ConvertNowTurnsAClipIntoAStandardSizeWmv)
{
    testsupport::ScopedFactory engine{&mce::FfmpegEngineFactory()};
    Open();
    dialogs.messages.clear();
    const fs::path clip = dir / "clip.avi";
    const fs::path out = dir / "clip.wmv";
    ASSERT_TRUE(testsupport::MakeClip(clip, 2, 320, 240, "25", {"-c:v", "mpeg4", "-c:a", "mp2"}));
    ShowPage("pcSource", "stFile");
    dialogs.openPaths = {QString::fromStdString(clip.string())};
    Button("sbtnFileBrowse")->click();
    // A bare name: the output goes into the current folder, and the run
    // window shows and opens it there.
    struct InFolder {
        fs::path before = fs::current_path();
        explicit InFolder(const fs::path& p) { fs::current_path(p); }
        ~InFolder() { fs::current_path(before); }
    } inDir(dir.path());
    Edit("edtOutputFile")->setText(QStringLiteral("clip.wmv"));

    int finished = 0;
    QElapsedTimer clock;
    clock.start();
    RunWindowWatch watch([&](TfmConvert* w) {
        if (w->GetState() != TfmConvert::csFinished && clock.elapsed() < 120000)
            return false;
        finished += w->GetState() == TfmConvert::csFinished;
        EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("edtFileTo"))->text().toStdString(), out.string());
        w->findChild<QPushButton*>(QStringLiteral("sbtnPause"))->click();
        w->done(QDialog::Accepted);
        return true;
    });
    Button("sbtnConvert")->click();
    EXPECT_EQ(std::string(main->GetOption()->szOutputFile), out.string());
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "file://" + dir.path().string() + "/");
    EXPECT_EQ(watch.opened, 1);
    EXPECT_EQ(finished, 1);
    for (const auto& m : dialogs.messages)
        ADD_FAILURE() << m.text.toStdString();
    // The preview let go of the source before the run.
    EXPECT_TRUE(Preview()->URL().isEmpty());

    const auto probe = testsupport::Probe(out);
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("format.format_name"), "asf");
    EXPECT_EQ(probe.at("video.codec_name"), "wmv2");
    EXPECT_EQ(probe.at("video.width"), "208");
    EXPECT_EQ(probe.at("video.height"), "160");
}

} // namespace
} // namespace maintest
