#include "TfmTitles.h"

#include <QGuiApplication>
#include <QListWidgetItem>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>

#include "DialogService.h"
#include "main/DiscTitles.h"
#include "main/MainAccess.h"
#include "ui_TfmTitles.h"

TfmTitles::TfmTitles(MainAccess& main, QWidget* owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfmTitles>()), m_main(main)
{
    ui->setupUi(this);
    connect(ui->sbtnOK, &QPushButton::clicked, this, &TfmTitles::sbtnOKClick);
    connect(ui->sbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->lbTitles, &QListWidget::itemChanged, this, &TfmTitles::ShowChapters);
    connect(ui->seChapterFrom, &QSpinBox::valueChanged, this, [this](int from) {
        if (ui->seChapterTo->value() < from)
            ui->seChapterTo->setValue(from);
    });
    connect(ui->seChapterTo, &QSpinBox::valueChanged, this, [this](int to) {
        if (ui->seChapterFrom->value() > to)
            ui->seChapterFrom->setValue(to);
    });
    FormCreate();
}

TfmTitles::~TfmTitles() = default;

void TfmTitles::FormCreate()
{
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    skinMain.AddComponent(this);
    m_main.ApplySkin(&skinMain);
}

void TfmTitles::SetTitles(const std::vector<mce::TitleChoice>& titles, const Choice& checked)
{
    m_titles = titles;
    m_chosen = checked;
    {
        const QSignalBlocker filling(ui->lbTitles);
        ui->lbTitles->clear();
        for (const mce::TitleChoice& t : m_titles) {
            auto* line = new QListWidgetItem(disctitles::TitleLine(t), ui->lbTitles);
            line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
            line->setData(Qt::UserRole, t.number);
            const bool on = std::find(checked.titles.begin(), checked.titles.end(), t.number) != checked.titles.end();
            line->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    ShowChapters();
    if (checked.titles.size() == 1 && checked.chapterFrom > 0) {
        ui->seChapterTo->setValue(checked.chapterTo);
        ui->seChapterFrom->setValue(checked.chapterFrom);
    }
}

std::vector<std::int32_t> TfmTitles::Checked() const
{
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < ui->lbTitles->count(); ++i) {
        if (ui->lbTitles->item(i)->checkState() == Qt::Checked)
            numbers.push_back(ui->lbTitles->item(i)->data(Qt::UserRole).toInt());
    }
    return numbers;
}

void TfmTitles::ShowChapters()
{
    const std::vector<std::int32_t> checked = Checked();
    const mce::TitleChoice* one = checked.size() == 1 ? disctitles::Numbered(m_titles, checked.front()) : nullptr;
    const int chapters = one ? std::max(1, one->chapters) : 1;
    for (QSpinBox* box : {ui->seChapterFrom, ui->seChapterTo}) {
        box->setRange(1, chapters);
        box->setEnabled(one && chapters > 1);
    }
    ui->lblChapters->setEnabled(one && chapters > 1);
    // A title checked afresh converts whole until the user narrows it.
    ui->seChapterFrom->setValue(1);
    ui->seChapterTo->setValue(chapters);
}

void TfmTitles::sbtnOKClick()
{
    const std::vector<std::int32_t> checked = Checked();
    if (checked.empty()) {
        ui::ShowErrorBox(this, QStringLiteral("No title is checked, please check at least one title to be "
                                              "converted."));
        return;
    }
    m_chosen = {checked, 0, 0};
    const mce::TitleChoice* one = checked.size() == 1 ? disctitles::Numbered(m_titles, checked.front()) : nullptr;
    const int from = ui->seChapterFrom->value(), to = ui->seChapterTo->value();
    // All of its chapters is the whole title, cells after the last chapter
    // mark included.
    if (one && (from > 1 || to < one->chapters)) {
        m_chosen.chapterFrom = from;
        m_chosen.chapterTo = to;
    }
    accept();
}
