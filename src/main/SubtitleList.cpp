#include "SubtitleList.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLocale>

namespace {

QString LanguageName(const std::string& code)
{
    const QLocale lang(QString::fromStdString(code));
    return code.empty() || lang.language() == QLocale::C ? QString::fromStdString(code)
                                                         : QLocale::languageToString(lang.language());
}

QString ItemText(const mce::SubtitleChoice& s)
{
    QString text = QStringLiteral("Subtitles: %1 ").arg(s.number);
    if (!s.file.empty()) {
        text += QFileInfo(QString::fromStdString(s.file)).fileName();
    } else {
        const QString lang = LanguageName(s.language);
        text += lang.isEmpty() ? QStringLiteral("stream") : lang;
        if (!s.kind.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(s.kind));
        else if (s.forced)
            text += QStringLiteral(" (forced)");
    }
    return text;
}

} // namespace

SubtitleList::SubtitleList(QComboBox* combo) : m_combo(combo), m_worker([this] { Work(); })
{
    connect(this, &SubtitleList::Listed, this, &SubtitleList::Show, Qt::QueuedConnection);
    if (m_combo)
        m_combo->setVisible(false);
}

SubtitleList::~SubtitleList()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join(); // what it still posts is dropped with this object
}

void SubtitleList::SetSource(const QString& path, bool wholeTitle, std::int32_t dvdTitle)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = path;
        m_pendingWhole = wholeTitle;
        m_pendingTitle = dvdTitle;
        m_hasPending = true;
        ++m_generation;
    }
    m_wake.notify_all();
}

std::int32_t SubtitleList::Chosen() const
{
    if (!m_combo || !m_combo->isVisibleTo(m_combo->parentWidget()) || m_combo->currentIndex() < 0 ||
        m_combo->currentIndex() == m_defaultIndex)
        return mce::kSubtitlesDefault;
    return m_combo->currentData().toInt();
}

// Opening a file may take long (a slow disc, a network folder): the
// window's thread never waits for it.
void SubtitleList::Work()
{
    for (;;) {
        QString path;
        bool wholeTitle = false;
        std::int32_t dvdTitle = 0;
        quint64 generation = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_hasPending; });
            if (m_stop)
                return;
            path = m_pending;
            wholeTitle = m_pendingWhole;
            dvdTitle = m_pendingTitle;
            generation = m_generation;
            m_hasPending = false;
        }
        std::vector<mce::SubtitleChoice> listed;
        std::int32_t chosen = 0;
        mce::IEngineFactory* engine = mce::InstalledFactory();
        const QByteArray source = path.toUtf8();
        // A DVD title's streams are in the disc's tables; any other source
        // is a file.
        const mce::Result dvd = engine && !path.isEmpty() ? engine->GetDvdSubtitles(source.constData(), wholeTitle,
                                                                                    dvdTitle, &listed, &chosen)
                                                          : mce::rc::False;
        if (dvd != mce::rc::Ok && (!engine || path.isEmpty() ||
                                   engine->GetSourceSubtitles(source.constData(), &listed, &chosen) != mce::rc::Ok))
            listed.clear();
        {
            std::lock_guard lock(m_mutex);
            m_listedGeneration = generation;
            m_listed = std::move(listed);
            m_listedChoice = chosen;
            m_listedDvd = dvd == mce::rc::Ok;
        }
        emit Listed();
    }
}

void SubtitleList::Show()
{
    std::vector<mce::SubtitleChoice> listed;
    std::int32_t chosen = 0;
    bool dvd = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_listedGeneration != m_generation)
            return; // another source was given meanwhile
        listed = m_listed;
        chosen = m_listedChoice;
        dvd = m_listedDvd;
    }
    if (!m_combo)
        return;
    m_combo->clear();
    m_defaultIndex = -1;
    if (listed.empty()) {
        m_combo->setVisible(false);
        return;
    }
    if (dvd) {
        // What a player shows by itself: the translation of a sign or of a
        // scene in another language, nothing else.
        m_combo->addItem(QStringLiteral("Subtitles: forced only"), mce::kSubtitlesDefault);
        chosen = mce::kSubtitlesDefault;
    }
    m_combo->addItem(QStringLiteral("Subtitles: none"), mce::kSubtitlesNone);
    for (const mce::SubtitleChoice& s : listed)
        m_combo->addItem(ItemText(s), s.number);
    m_defaultIndex = 0;
    for (int i = dvd ? 2 : 1; i < m_combo->count(); ++i) {
        if (m_combo->itemData(i).toInt() == chosen)
            m_defaultIndex = i;
    }
    m_combo->setCurrentIndex(m_defaultIndex);
    m_combo->setVisible(true);
}
