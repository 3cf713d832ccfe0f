#include "SourceReads.h"

#include "OffThread.h"

namespace {

// How often the window's thread looks for answers while any are awaited.
// The worker never calls into Qt: what it hands over goes under the lock,
// where ThreadSanitizer sees it (Qt's own hand-overs are hidden from it).
constexpr int kLookEveryMs = 20;

} // namespace

SourceReads::SourceReads(QObject* parent) : QObject(parent)
{
    m_look.setInterval(kLookEveryMs);
    connect(&m_look, &QTimer::timeout, this, &SourceReads::TakeAnswers);
}

SourceReads::~SourceReads()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_answered.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

const SourceReads::Titles* SourceReads::TitlesOf(const QString& disc)
{
    if (const auto found = m_answers.find(disc); found != m_answers.end())
        return &found->second;
    if (!m_asked.insert(disc).second)
        return nullptr;
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back({disc, disc.toUtf8().toStdString(), m_generation});
        // One thread, one read at a time: two at once would only fight over
        // the drive.
        if (!m_worker.joinable())
            m_worker = std::thread(&SourceReads::Work, this);
    }
    m_wake.notify_one();
    if (!m_look.isActive())
        m_look.start();
    return nullptr;
}

const SourceReads::Titles& SourceReads::AwaitTitles(const QString& disc)
{
    if (const Titles* titles = TitlesOf(disc))
        return *titles;
    // Every read asked for is done once the queue is empty and the worker
    // idle; the one wanted is among them.
    ui::WaitOffThread([this] {
        std::unique_lock lock(m_lock);
        m_answered.wait(lock, [this] { return m_stop || (m_jobs.empty() && !m_busy); });
    });
    TakeAnswers();
    return m_answers[disc];
}

void SourceReads::Forget()
{
    ++m_generation;
    m_answers.clear();
    m_asked.clear();
    std::lock_guard lock(m_lock);
    m_jobs.clear();
}

void SourceReads::Work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        Titles titles = Read(job.path);
        lock.lock();
        m_busy = false;
        if (m_stop)
            break;
        m_done.push_back({job.key, std::move(titles), job.generation});
        m_answered.notify_all();
    }
    m_answered.notify_all();
}

SourceReads::Titles SourceReads::Read(const std::string& path)
{
    Titles titles;
    mce::IEngineFactory* engine = mce::InstalledFactory();
    if (!engine || engine->GetDvdTitles(path.c_str(), &titles) != mce::rc::Ok)
        titles.clear();
    return titles;
}

void SourceReads::TakeAnswers()
{
    std::vector<Done> done;
    {
        std::lock_guard lock(m_lock);
        done.swap(m_done);
    }
    bool fresh = false;
    for (Done& d : done) {
        if (d.generation != m_generation)
            continue; // read for a source that has gone
        m_answers[d.key] = std::move(d.titles);
        fresh = true;
    }
    if (m_answers.size() >= m_asked.size())
        m_look.stop(); // nothing more awaited
    if (fresh)
        emit Ready();
}
