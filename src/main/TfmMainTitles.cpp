// Main window: a disc's titles, for the source panel to offer and the run
// list to convert, and the sound and subtitle lists that follow the title.
#include <QComboBox>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>

#include <filesystem>

#include "DialogService.h"
#include "DiscTitles.h"
#include "SourceReads.h"
#include "SubtitleList.h"
#include "TfmMain.h"
#include "TfmTitles.h"
#include "ui_TfmMain.h"

namespace {

// Lists a DVD title's sound streams, the engine's choice selected, once the
// disc's titles have been read; the list is hidden until then and for a
// source that is no DVD title. key names what the list shows, so that it is
// filled once per source and keeps the user's choice.
void ShowAudioChoices(QComboBox* combo, QString* shown, const QString& key, const mce::TitleChoice* title)
{
    if (title && *shown == key)
        return;
    combo->clear();
    shown->clear();
    if (!title || title->audio.empty()) {
        combo->setVisible(false);
        return;
    }
    *shown = key;
    for (const mce::AudioChoice& a : title->audio) {
        const QLocale lang(QString::fromStdString(a.language));
        QString name = a.language.empty() || lang.language() == QLocale::C
                           ? QStringLiteral("%1").arg(combo->count() + 1)
                           : QLocale::languageToString(lang.language());
        if (a.commentary)
            name += QStringLiteral(" (commentary)");
        combo->addItem(QStringLiteral("Sound: %1").arg(name), a.streamId);
        if (a.streamId == title->chosenAudio)
            combo->setCurrentIndex(combo->count() - 1);
    }
    combo->setVisible(true);
}

} // namespace

QString TfmMain::DVDDiscPath() const
{
    if (ui->lbChapters->count() == 0)
        return {};
    return QString::fromStdString(
        std::filesystem::path(DVDTitlePath("VIDEO_TS.IFO").toStdString()).parent_path().string());
}

const SourceReads::Titles* TfmMain::FileDiscTitles()
{
    if (!ui->rbtnFile->isChecked() || m_sSettledFile.isEmpty())
        return nullptr;
    const SourceReads::Titles* titles = m_pFileReads->TitlesOf(m_sSettledFile);
    return titles && !titles->empty() ? titles : nullptr;
}

void TfmMain::ShowTitlesButtons()
{
    ui->sbtnDVDTitles->setEnabled(ui->lbChapters->count() > 0);
    ui->sbtnFileTitles->setVisible(FileDiscTitles() != nullptr);
}

TfmMain::TitleRun TfmMain::TitlesToConvert(const QString& disc, SourceReads& reads)
{
    if (m_chosenTitles.disc == disc && !m_chosenTitles.run.titles.empty())
        return m_chosenTitles.run;
    const SourceReads::Titles* titles = reads.TitlesOf(disc);
    TitleRun run;
    if (titles)
        run.titles = disctitles::DefaultTitles(*titles);
    return run;
}

void TfmMain::ChooseTitles(const QString& disc, SourceReads& reads)
{
    if (disc.isEmpty())
        return;
    const SourceReads::Titles titles = reads.AwaitTitles(disc);
    if (titles.empty()) {
        ui::ShowInformation(this, QStringLiteral("No titles could be read from this disc."));
        return;
    }
    const TitleRun run = TitlesToConvert(disc, reads);
    TfmTitles dialog(*this, this);
    dialog.SetTitles(titles, {run.titles, run.chapterFrom, run.chapterTo});
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TfmTitles::Choice& chosen = dialog.Chosen();
    m_chosenTitles = {disc, {chosen.titles, chosen.chapterFrom, chosen.chapterTo}};
    if (disc == DVDDiscPath() && ui->pcSource->currentWidget() == ui->stDVD) {
        // The titles convert now, not the files checked before.
        {
            const QSignalBlocker unchecking(ui->lbChapters);
            for (int i = 0; i < ui->lbChapters->count(); ++i)
                ui->lbChapters->item(i)->setCheckState(Qt::Unchecked);
        }
        QStringList names;
        for (std::int32_t n : chosen.titles)
            names.push_back(QString::number(n));
        m_sSizeShownFor.clear();
        ui->lblSize->setText(QStringLiteral("Titles: %1").arg(names.join(QStringLiteral(", "))));
        ShowDVDAudio();
    } else {
        ShowFileAudio();
    }
    SourceChanged();
}

void TfmMain::ShowDVDAudio()
{
    const QString disc = DVDDiscPath();
    const SourceReads::Titles* titles = disc.isEmpty() ? nullptr : m_pDiscReads->TitlesOf(disc);
    const mce::TitleChoice* title = nullptr;
    QString key;
    if (titles && m_chosenTitles.disc == disc) {
        title = disctitles::Numbered(*titles, m_chosenTitles.run.titles.front());
        key = QStringLiteral("disc:%1").arg(title ? title->number : 0);
    } else if (titles && ui->chkWholeTitle->isChecked()) {
        for (int i = 0; i < ui->lbChapters->count() && !title; ++i) {
            const QListWidgetItem* line = ui->lbChapters->item(i);
            if (line->checkState() == Qt::Checked) {
                title = disctitles::TitleOfFile(*titles, line->text());
                key = QStringLiteral("title:") + line->text();
            }
        }
    }
    ShowAudioChoices(ui->cbDVDAudio, &m_sDVDAudioShown, key, title);
    ShowTitlesButtons();
    // Listed once per title, so that the user's choice stays with it.
    const QString subtitlesFor = title ? disc + QLatin1Char('|') + key : QString();
    if (subtitlesFor != m_sDVDSubtitlesFor) {
        m_sDVDSubtitlesFor = subtitlesFor;
        m_pDVDSubtitles->SetSource(title ? disc : QString(), false, title ? title->number : 0);
    }
}

void TfmMain::ShowFileAudio()
{
    const SourceReads::Titles* titles = FileDiscTitles();
    const mce::TitleChoice* title = nullptr;
    if (titles) {
        const TitleRun run = TitlesToConvert(m_sSettledFile, *m_pFileReads);
        title = run.titles.empty() ? disctitles::MainFeature(*titles) : disctitles::Numbered(*titles, run.titles[0]);
        // The preview cannot play a disc; it tells how long what converts
        // plays.
        std::int64_t ms = 0;
        for (std::int32_t n : run.titles) {
            if (const mce::TitleChoice* t = disctitles::Numbered(*titles, n))
                ms += t->lengthMs;
        }
        if (run.chapterFrom > 0)
            ms = 0; // the chapters' length is the engine's to tell
        else if (run.titles.empty() && title)
            ms = title->lengthMs;
        ui->wmpMain->ShowDiscLength(m_sSettledFile, ms, std::max<int>(1, static_cast<int>(run.titles.size())));
        // The subtitles listed are those of the first title that converts.
        const QString subtitlesFor = m_sSettledFile + QStringLiteral("#%1").arg(title ? title->number : 0);
        if (title && subtitlesFor != m_sFileSubtitlesFor) {
            m_sFileSubtitlesFor = subtitlesFor;
            m_pSubtitles->SetSource(m_sSettledFile, false, title->number);
        }
    }
    ShowAudioChoices(ui->cbFileAudio, &m_sFileAudioShown,
                     m_sSettledFile + QStringLiteral("#%1").arg(title ? title->number : 0), title);
    ShowTitlesButtons();
}
