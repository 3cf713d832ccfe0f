// Main window: a disc's titles, for the source panel to offer and the run
// list to convert.
#include <QListWidget>
#include <QSignalBlocker>

#include <filesystem>

#include "DialogService.h"
#include "DiscTitles.h"
#include "SourceReads.h"
#include "TfmMain.h"
#include "TfmTitles.h"
#include "ui_TfmMain.h"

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
