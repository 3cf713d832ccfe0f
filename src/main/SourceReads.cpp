#include "SourceReads.h"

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
    if (m_worker.joinable())
        m_worker.join();
}

const SourceReads::Sound* SourceReads::SoundOf(const QString& path, bool wholeTitle)
{
    const Answer* a = Ask({wholeTitle ? kTitleSound : kSound, path});
    return a ? &a->sound : nullptr;
}

const std::int64_t* SourceReads::LengthOf(const QString& path)
{
    const Answer* a = Ask({kLength, path});
    return a ? &a->length : nullptr;
}

void SourceReads::Forget()
{
    ++m_generation;
    m_answers.clear();
    m_asked.clear();
    std::lock_guard lock(m_lock);
    m_jobs.clear();
}

const SourceReads::Answer* SourceReads::Ask(const Key& key)
{
    if (const auto found = m_answers.find(key); found != m_answers.end())
        return &found->second;
    if (!m_asked.insert(key).second)
        return nullptr;
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back({key, key.second.toUtf8().toStdString(), m_generation});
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

void SourceReads::Work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        lock.unlock();
        Answer answer = Read(job.key.first, job.path);
        lock.lock();
        if (m_stop)
            return;
        m_done.push_back({job.key, std::move(answer), job.generation});
    }
}

SourceReads::Answer SourceReads::Read(Kind kind, const std::string& path)
{
    Answer a;
    mce::IEngineFactory* engine = mce::InstalledFactory();
    if (!engine)
        return a;
    if (kind == kLength) {
        std::int64_t ms = 0;
        if (engine->GetTitleLength(path.c_str(), &ms) == mce::rc::Ok && ms > 0)
            a.length = ms;
        return a;
    }
    std::vector<mce::AudioChoice> streams;
    std::int32_t chosen = 0;
    if (engine->GetSourceAudio(path.c_str(), kind == kTitleSound, &streams, &chosen) == mce::rc::Ok) {
        a.sound.streams = std::move(streams);
        a.sound.chosen = chosen;
    }
    return a;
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
        m_answers[d.key] = std::move(d.answer);
        fresh = true;
    }
    if (m_answers.size() == m_asked.size())
        m_look.stop(); // nothing more awaited
    if (fresh)
        emit Ready();
}
