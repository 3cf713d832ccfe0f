// Main window: the video source panel, the preview and the run list.
#include <QComboBox>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "Assert.h"
#include "CxDVDUtil.h"
#include "DataFiles.h"
#include "DiscTitles.h"
#include "DialogService.h"
#include "Engine.h"
#include "OffThread.h"
#include "MediaPreview.h"
#include "OutputNames.h"
#include "PathUtil.h"
#include "SourceFilters.h"
#include "SourceReads.h"
#include "SubtitleList.h"
#include "TextUtil.h"
#include "TfmMain.h"
#include "ui_TfmMain.h"

namespace {

// Titles above this size are real programme material; the smaller ones are
// menus and trailers.
constexpr std::uint32_t kTitleThreshold = 0x2000000;

bool PathExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path.toStdString()), ec);
}

// The sound chosen for the titles of a disc, for one title: another title
// may lack that stream, and then converts the one the engine takes.
std::int32_t AudioFor(const SourceReads::Titles* titles, std::int32_t number, std::int32_t chosen)
{
    const mce::TitleChoice* title = titles ? disctitles::Numbered(*titles, number) : nullptr;
    if (!title || chosen <= 0)
        return 0;
    for (const mce::AudioChoice& a : title->audio) {
        if (a.streamId == chosen)
            return chosen;
    }
    return 0;
}

// The subtitles chosen from the list of the first of a disc's titles, for
// another: its stream of that number only when it is in the same language
// (episodes of one title set share their streams), else its default.
std::int32_t SubtitlesFor(const SourceReads::Titles* titles, std::int32_t first, std::int32_t number,
                          std::int32_t chosen)
{
    if (chosen <= 0 || number == first)
        return chosen;
    const mce::TitleChoice* listed = titles ? disctitles::Numbered(*titles, first) : nullptr;
    const mce::TitleChoice* title = titles ? disctitles::Numbered(*titles, number) : nullptr;
    const auto index = static_cast<std::size_t>(chosen - 1);
    return listed && title && index < listed->subtitles.size() && index < title->subtitles.size() &&
                   listed->subtitles[index] == title->subtitles[index]
               ? chosen
               : mce::kSubtitlesDefault;
}

// The stream a list shows chosen, 0 when it is hidden.
std::int32_t ChosenAudio(const QComboBox* combo)
{
    return combo->isVisibleTo(combo->parentWidget()) && combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
}

VOBInfo* EntryOf(const QListWidgetItem* item)
{
    return item ? reinterpret_cast<VOBInfo*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

} // namespace

bool TfmMain::PathFits(const QString& path, const QString& what)
{
    if (cx::FitsField(path.toUtf8().constData(), sizeof(RunItem::szSource)))
        return true;
    ui::ShowErrorBox(this, QStringLiteral("The %1 path is longer than %2 bytes, which Morvane Converter cannot "
                                          "handle:\n%3\nPlease choose a shorter path.")
                               .arg(what)
                               .arg(sizeof(RunItem::szSource) - 1)
                               .arg(path));
    return false;
}

QString TfmMain::DVDTitlePath(const char* szFileName) const
{
    // Room beyond the field, so that a path too long for it is shown and
    // refused rather than lost.
    char path[4096] = {};
    GetVOBPath(m_pDVDChecker->GetDrive(), szFileName, path, sizeof path);
    return QString::fromUtf8(path);
}

void TfmMain::RefreshDVDList(bool bSilent)
{
    CX_ASSERT(m_pDVDChecker);
    // Another disc, or the same one read afresh. The lines go first: they
    // point into the checker's entries, which the refresh replaces while the
    // window goes on (answers and timers included).
    m_pDiscReads->Forget();
    m_chosenTitles = {};
    m_sSizeShownFor.clear();
    ui->lbChapters->clear();
    ShowDVDAudio();
    // Listing the disc spins it up; the window goes on painting meanwhile.
    ui::WaitOffThread([this] { m_pDVDChecker->Refresh(); });
    if (m_pDVDChecker->GetDrive() == 0) {
        if (!bSilent)
            ui::ShowInformation(this, QStringLiteral("No DVD disc found. Please insert a disc and try again."));
        SourceChanged();
        return;
    }

    const VOBInfo* checked = nullptr;
    const QSignalBlocker filling(ui->lbChapters); // the lines are not the user's checks
    for (VOBInfo* entry = m_pDVDChecker->GetFirstVOB(); entry; entry = m_pDVDChecker->GetNextVOB()) {
        auto* item = new QListWidgetItem(QString::fromUtf8(entry->szFileName), ui->lbChapters);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
        const bool check = !checked && entry->nFileSize > kTitleThreshold;
        item->setCheckState(check ? Qt::Checked : Qt::Unchecked);
        if (check)
            checked = entry;
    }
    if (ui->lbChapters->count() > 0 && checked) {
        ui->wmpMain->SetURL(DVDTitlePath(checked->szFileName));
        OutputFollows(DVDTitlePath(checked->szFileName));
    }
    ShowDVDAudio();
    SourceChanged();
}

void TfmMain::sbtnDVDRefreshClick()
{
    RefreshDVDList(false);
}

void TfmMain::lbChaptersClick(QListWidgetItem* item)
{
    if (!item)
        item = ui->lbChapters->currentItem();
    const VOBInfo* entry = EntryOf(item);
    if (!entry)
        return;
    QString text = QStringLiteral("File Size: %1 bytes").arg(entry->nFileSize);
    // With the whole title chosen, what the user gets is the title's length,
    // shown when it has been read.
    m_sSizeShownFor = DVDTitlePath(entry->szFileName);
    const SourceReads::Titles* titles =
        ui->chkWholeTitle->isChecked() ? m_pDiscReads->TitlesOf(DVDDiscPath()) : nullptr;
    const mce::TitleChoice* title =
        titles ? disctitles::TitleOfFile(*titles, QString::fromUtf8(entry->szFileName)) : nullptr;
    if (title && title->lengthMs > 0)
        text += QStringLiteral("\nTitle Length: %1").arg(disctitles::Clock(title->lengthMs));
    ui->lblSize->setText(text);
}

void TfmMain::lbChaptersChanged(QListWidgetItem* item)
{
    // The user's own check: the files, not titles chosen before, convert.
    if (m_chosenTitles.disc == DVDDiscPath())
        m_chosenTitles = {};
    if (item && item->checkState() == Qt::Checked)
        OutputFollows(DVDTitlePath(item->text().toUtf8().constData()));
    ShowDVDAudio();
    SourceChanged();
}

void TfmMain::SourceChanged()
{
    // A typed path is taken once, when the typing has ended (or something
    // acts on the source), never per keystroke: "/dev/sr0" typed on its way
    // would spin up the drive.
    const QString file = ui->edtSrcFile->text();
    if (file != m_sSettledFile) {
        if (m_chosenTitles.disc == m_sSettledFile)
            m_chosenTitles = {};
        m_sSettledFile = file;
        m_pFileReads->Forget();
        m_sFileSubtitlesFor = file;
        m_pSubtitles->SetSource(file);
        if (ui->rbtnFile->isChecked()) {
            OutputFollows(file);
            // As a browsed file or disc is; a path typed half-way shows
            // nothing new.
            if (MediaPreview::Shows(file) && ui->wmpMain->URL() != file)
                ui->wmpMain->SetURL(file);
        }
        ShowFileAudio();
    }
    const QString vcd = ui->edtSrcVCD->text();
    if (vcd != m_sSettledVCD) {
        m_sSettledVCD = vcd;
        if (ui->rbtnVCD->isChecked())
            OutputFollows(vcd);
    }
    MarginsFollowSource();
}

void TfmMain::MarginsFoundFor(const QString& source)
{
    m_found = {source, m_Option.nCropLeft, m_Option.nCropTop, m_Option.nCropRight, m_Option.nCropBottom};
}

void TfmMain::rbtnFileClick()
{
    ui->edtSrcFile->setEnabled(true);
    ui->sbtnFileBrowse->setEnabled(true);
    ui->edtSrcVCD->setEnabled(false);
    OutputFollows(ui->edtSrcFile->text());
    SourceChanged();
}

void TfmMain::rbtnVCDClick()
{
    ui->edtSrcFile->setEnabled(false);
    ui->sbtnFileBrowse->setEnabled(false);
    ui->edtSrcVCD->setEnabled(true);
    OutputFollows(ui->edtSrcVCD->text());
    SourceChanged();
}

void TfmMain::sbtnFileBrowseClick()
{
    ui::FileDialogRequest request;
    request.owner = this;
    request.title = QStringLiteral("Open Source Video File");
    request.initialName = ui->edtSrcFile->text();
    request.filters = product::SourceVideoFilters();
    request.mustExist = true;
    const QString path = ui::Dialogs().OpenFile(request);
    if (path.isEmpty() || !PathFits(path, QStringLiteral("source file")))
        return;
    ui->edtSrcFile->setText(path);
    ui->wmpMain->SetURL(path);
    SourceChanged();
    ShowFileAudio(); // a disc shown again: what converts of it
}

void TfmMain::OutputFollows(const QString& source)
{
    if (source.isEmpty())
        return;
    // The default name, or the one the previous source gave, was never the
    // user's choice; anything else is, and stays.
    const QString current = ui->edtOutputFile->text();
    const std::filesystem::path currentPath(cx::AbsolutePath(current.toStdString()));
    if (!current.isEmpty() && current != m_sFollowedOutput && currentPath.filename() != "output.wmv")
        return;
    const std::filesystem::path folder = current.isEmpty() ? datafiles::OutputFolder() : currentPath.parent_path();
    const std::string output =
        outputnames::OutputIn(folder, std::filesystem::path(cx::AbsolutePath(source.toStdString()))).string();
    if (output.empty() || !cx::FitsField(output.c_str(), sizeof m_Option.szOutputFile))
        return; // no name to give, or a cut name, which would be another file
    m_sFollowedOutput = QString::fromStdString(output);
    ui->edtOutputFile->setText(m_sFollowedOutput);
}

QString TfmMain::CurrentSource()
{
    if (ui->pcSource->currentWidget() == ui->stDVD) {
        if (!m_chosenTitles.disc.isEmpty() && m_chosenTitles.disc == DVDDiscPath())
            return m_chosenTitles.disc; // its titles convert, not a file
        for (int i = 0; i < ui->lbChapters->count(); ++i) {
            if (ui->lbChapters->item(i)->checkState() == Qt::Checked)
                return DVDTitlePath(ui->lbChapters->item(i)->text().toUtf8().constData());
        }
        return {};
    }
    if (ui->pcSource->currentWidget() == ui->stFile)
        return ui->rbtnFile->isChecked() ? ui->edtSrcFile->text() : ui->edtSrcVCD->text();
    return {};
}

void TfmMain::ClearRunList()
{
    for (RunItem* item = m_pRunList->GetFirst(); item; item = m_pRunList->GetNext())
        delete item;
    m_pRunList->RemoveAll(false);
}

bool TfmMain::BuildRunList(bool bSilent)
{
    ClearRunList();

    // Appends one item; a path that does not fit is refused (silently when
    // asked to be silent), never cut, since a cut path names another file.
    m_bTitleRun = false;
    const auto append = [this, bSilent](const QString& source, const QString& output, bool wholeTitle = false,
                                        std::int32_t audio = 0, std::int32_t subtitles = mce::kSubtitlesDefault,
                                        const TitleRun& title = {}) {
        const QByteArray src = source.toUtf8();
        const QByteArray out = output.toUtf8();
        if (!cx::FitsField(src.constData(), sizeof(RunItem::szSource)) ||
            !cx::FitsField(out.constData(), sizeof(RunItem::szOutput))) {
            if (!bSilent)
                PathFits(cx::FitsField(src.constData(), sizeof(RunItem::szSource)) ? output : source,
                         QStringLiteral("video file"));
            return bSilent;
        }
        auto* item = new RunItem{};
        cx::CopyText(item->szSource, src.constData());
        cx::CopyText(item->szOutput, out.constData());
        item->bWholeTitle = wholeTitle;
        item->nAudioStream = audio;
        item->nSubtitles = subtitles;
        if (!title.titles.empty()) {
            item->nDvdTitle = title.titles.front();
            item->nChapterFrom = title.chapterFrom;
            item->nChapterTo = title.chapterTo;
        }
        m_pRunList->Add(item);
        return true;
    };
    // A disc's titles: one converts as any source does; several convert one
    // after the other, each into an output named after the disc and the
    // title, beside the output the field names.
    const auto appendTitles = [this, &append](const QString& disc, const SourceReads::Titles* titles,
                                              const TitleRun& run, std::int32_t audio, std::int32_t subtitles) {
        if (run.titles.size() <= 1)
            return append(disc, {}, false, run.titles.empty() ? audio : AudioFor(titles, run.titles[0], audio),
                          subtitles, run);
        const std::string field = ui->edtOutputFile->text().toStdString();
        const std::filesystem::path folder =
            field.empty() ? datafiles::OutputFolder() : std::filesystem::path(cx::AbsolutePath(field)).parent_path();
        std::set<std::string> taken;
        for (std::int32_t n : run.titles) {
            const std::filesystem::path out =
                outputnames::TitleOutputIn(folder, std::filesystem::path(disc.toStdString()), n, taken);
            if (out.empty())
                return false;
            taken.insert(out.string());
            if (!append(disc, QString::fromStdString(out.string()), false, AudioFor(titles, n, audio),
                        SubtitlesFor(titles, run.titles.front(), n, subtitles), {{n}, 0, 0}))
                return false;
        }
        m_bTitleRun = true;
        return true;
    };
    const auto fail = [this] {
        ClearRunList();
        return false;
    };

    if (ui->spMain->currentWidget() == ui->stOne) {
        if (ui->pcSource->currentWidget() == ui->stDVD) {
            if (ui->lbChapters->count() == 0 && !bSilent) {
                ui::ShowErrorBox(this, QStringLiteral("No DVD disc found, please insert a disc and try again."));
                return false;
            }
            const QString disc = DVDDiscPath();
            if (!disc.isEmpty() && m_chosenTitles.disc == disc)
                return appendTitles(disc, m_pDiscReads->TitlesOf(disc), m_chosenTitles.run, ChosenAudio(ui->cbDVDAudio),
                                    m_pDVDSubtitles->Chosen())
                           ? true
                           : fail();
            QList<QListWidgetItem*> checkedLines;
            for (int i = 0; i < ui->lbChapters->count(); ++i) {
                if (ui->lbChapters->item(i)->checkState() == Qt::Checked)
                    checkedLines.push_back(ui->lbChapters->item(i));
            }
            if (checkedLines.size() > 1 && !bSilent) {
                ui::ShowErrorBox(this, QStringLiteral("Morvane Converter can only convert one file at one time. "
                                                      "Please select only one DVD file."));
                return false;
            }
            for (const QListWidgetItem* line : checkedLines) {
                if (!append(DVDTitlePath(line->text().toUtf8().constData()), {}, ui->chkWholeTitle->isChecked(),
                            ChosenAudio(ui->cbDVDAudio), m_pDVDSubtitles->Chosen()))
                    return fail();
            }
            if (m_pRunList->GetCount() == 0 && !bSilent) {
                ui::ShowErrorBox(this, QStringLiteral("No DVD file is selected, please select at lease one file to "
                                                      "be converted."));
                return false;
            }
            return true;
        }
        if (ui->pcSource->currentWidget() == ui->stFile) {
            const bool file = ui->rbtnFile->isChecked();
            const QString source = file ? ui->edtSrcFile->text() : ui->edtSrcVCD->text();
            if (!bSilent && !PathExists(source)) {
                ui::ShowErrorBox(this, file ? QStringLiteral("Invalid source video file, please select an existed "
                                                             "video file and try again.")
                                            : QStringLiteral("No VCD disc found in your CD ROM, please insert a disc "
                                                             "and try again."));
                return false;
            }
            // A disc converts its titles. Before a run they are waited for: a
            // series disc's longest title is "play all", not what the user
            // gets by default. A silent collection takes what is known.
            const SourceReads::Titles* titles = nullptr;
            if (file && source == m_sSettledFile) {
                titles = bSilent ? m_pFileReads->TitlesOf(source) : &m_pFileReads->AwaitTitles(source);
                if (titles && titles->empty())
                    titles = nullptr;
            }
            if (titles)
                return appendTitles(source, titles, TitlesToConvert(source, *m_pFileReads),
                                    ChosenAudio(ui->cbFileAudio), m_pSubtitles->Chosen())
                           ? true
                           : fail();
            return append(source, {}, false, file ? ChosenAudio(ui->cbFileAudio) : 0,
                          file ? m_pSubtitles->Chosen() : mce::kSubtitlesDefault)
                       ? true
                       : fail();
        }
        return true;
    }

    if (ui->spMain->currentWidget() == ui->stMore) {
        if (ui->lvFile->topLevelItemCount() == 0) {
            if (bSilent)
                return true;
            ui::Dialogs().Message(this,
                                  QStringLiteral("No video file is selected, please at least add one file to the "
                                                 "conversion list."),
                                  QStringLiteral("Error"), ui::Icon::Information, ui::Buttons::Ok);
            return false;
        }
        for (int i = 0; i < ui->lvFile->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = ui->lvFile->topLevelItem(i);
            const std::int32_t title = row->data(2, Qt::UserRole).toInt();
            if (!append(row->text(0), row->text(1), false, 0, mce::kSubtitlesDefault,
                        title > 0 ? TitleRun{{title}, 0, 0} : TitleRun{}))
                return fail();
        }
        return true;
    }
    return true;
}
