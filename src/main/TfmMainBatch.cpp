// Main window: the batch page's file list and its start.
#include <QTreeWidget>

#include <filesystem>
#include <map>
#include <set>
#include <vector>
#include <system_error>

#include "CropDetect.h"
#include "DiscTitles.h"
#include "DialogService.h"
#include "Engine.h"
#include "OffThread.h"
#include "OutputNames.h"
#include "OverwriteQuestion.h"
#include "TfmConvert.h"
#include "TfmMain.h"
#include "TfmSource.h"
#include "ui_TfmMain.h"

namespace {

// One spelling per file, so that "a/./b.wmv" and "a/b.wmv" meet.
std::string SameFileKey(const char* path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec)
        p = path;
    const std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : canon).string();
}

} // namespace

// The margins of the selected row's source (the first row's when none is
// selected) go into the page's margin fields, for the user to see; none
// found clears them.
void TfmMain::sbtnDetectClick()
{
    const QTreeWidgetItem* row = ui->lvFile->currentItem();
    if (!row && ui->lvFile->topLevelItemCount() > 0)
        row = ui->lvFile->topLevelItem(0);
    if (!row) {
        ui::ShowInformation(this, QStringLiteral("No video file is selected, please at least add one file to the "
                                                 "conversion list."));
        return;
    }
    mce::CropMargins m;
    const QString source = row->text(0);
    const BorderFinding found = DetectBorders(this, source, &m);
    if (found != BorderFinding::Found && found != BorderFinding::None)
        return;
    ui->edtLeft->setText(QString::number(m.left));
    ui->edtTop->setText(QString::number(m.top));
    ui->edtRight->setText(QString::number(m.right));
    ui->edtBottom->setText(QString::number(m.bottom));
    // They belong to that row's source: the rows crop by them while it is
    // in the list.
    m_found = {};
    if (m.left || m.top || m.right || m.bottom)
        m_found = {source, m.left, m.top, m.right, m.bottom};
}

void TfmMain::sbtnAddFileClick()
{
    TfmSource dialog(*this, this);
    RunItem item{};
    dialog.SetRunItem(&item);
    dialog.UpdateData(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::set<std::string> taken;
    for (int i = 0; i < ui->lvFile->topLevelItemCount(); ++i)
        taken.insert(ui->lvFile->topLevelItem(i)->text(1).toStdString());
    AddDiscRows(QString::fromUtf8(item.szSource), QString::fromUtf8(item.szOutput), &taken);
}

void TfmMain::AddDiscRows(const QString& source, const QString& output, std::set<std::string>* taken)
{
    // A disc is read for its titles while the window goes on painting; any
    // other source answers at once that it is none.
    std::vector<mce::TitleChoice> titles;
    if (mce::IEngineFactory* engine = mce::InstalledFactory()) {
        const std::string path = source.toUtf8().toStdString();
        ui::WaitOffThread([&] {
            if (engine->GetDvdTitles(path.c_str(), &titles) != mce::rc::Ok)
                titles.clear();
        });
    }
    const std::vector<std::int32_t> numbers = disctitles::DefaultTitles(titles);
    const auto add = [this, &source](const QString& out, const mce::TitleChoice* title) {
        auto* row = new QTreeWidgetItem(ui->lvFile);
        row->setText(0, source);
        row->setText(1, out);
        if (title) {
            row->setText(2, disctitles::TitleLine(*title));
            row->setData(2, Qt::UserRole, title->number);
        }
    };
    // One title keeps the output named; several are named after the disc
    // and the title beside it.
    if (numbers.size() <= 1) {
        add(output, numbers.empty() ? nullptr : disctitles::Numbered(titles, numbers.front()));
        taken->insert(output.toStdString());
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(output.toStdString()).parent_path();
    for (std::int32_t n : numbers) {
        const std::filesystem::path out =
            outputnames::TitleOutputIn(folder, std::filesystem::path(source.toStdString()), n, *taken);
        const QString text = QString::fromStdString(out.string());
        if (out.empty() || !PathFits(text, QStringLiteral("output file")))
            continue;
        taken->insert(out.string());
        add(text, disctitles::Numbered(titles, n));
    }
}

void TfmMain::sbtnDelFileClick()
{
    const QList<QTreeWidgetItem*> selected = ui->lvFile->selectedItems();
    if (selected.isEmpty())
        return;
    delete ui->lvFile->takeTopLevelItem(ui->lvFile->indexOfTopLevelItem(selected.first()));
    SourceChanged();
}

// Rows are converted one after the other into their own outputs: two rows
// naming one output would have the second destroy the first one's result,
// and files already there would go without a word.
bool TfmMain::ConfirmBatchOutputs()
{
    std::map<std::string, int> seen;
    QStringList existing;
    for (RunItem* item = m_pRunList->GetFirst(); item; item = m_pRunList->GetNext()) {
        if (++seen[SameFileKey(item->szOutput)] == 2) {
            ui::ShowErrorBox(this, QStringLiteral("The output file %1 is named by more than one row of the "
                                                  "conversion list. Please give every row an output file of its "
                                                  "own.")
                                       .arg(QString::fromUtf8(item->szOutput)));
            return false;
        }
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(item->szOutput), ec))
            existing.push_back(QString::fromUtf8(item->szOutput));
    }
    return existing.isEmpty() || ui::Confirm(this, product::OverwriteQuestion(existing));
}

void TfmMain::sbtnBatchConvertClick()
{
    if (!UpdateOption(true, false))
        return;
    TfmConvert convert(*this, this, true);
    convert.exec();
}
