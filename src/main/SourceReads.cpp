#include "SourceReads.h"

#include <string>

SourceReads::SourceReads(QObject* parent) : QObject(parent)
{
    // One at a time: two reads at once would only fight over the drive.
    m_pool.setMaxThreadCount(1);
}

SourceReads::~SourceReads()
{
    m_pool.clear();
    m_pool.waitForDone();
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
    m_pool.clear();
    m_answers.clear();
    m_asked.clear();
}

const SourceReads::Answer* SourceReads::Ask(const Key& key)
{
    if (const auto found = m_answers.find(key); found != m_answers.end())
        return &found->second;
    if (!m_asked.insert(key).second)
        return nullptr;
    const std::uint64_t generation = m_generation;
    const std::string path = key.second.toUtf8().toStdString();
    m_pool.start([this, key, generation, path] {
        Answer a;
        if (mce::IEngineFactory* engine = mce::InstalledFactory()) {
            if (key.first == kLength) {
                std::int64_t ms = 0;
                if (engine->GetTitleLength(path.c_str(), &ms) == mce::rc::Ok && ms > 0)
                    a.length = ms;
            } else {
                std::vector<mce::AudioChoice> streams;
                std::int32_t chosen = 0;
                if (engine->GetSourceAudio(path.c_str(), key.first == kTitleSound, &streams, &chosen) == mce::rc::Ok) {
                    a.sound.streams = std::move(streams);
                    a.sound.chosen = chosen;
                }
            }
        }
        // The destructor waits for this job, so the object is still there
        // to take the answer to its own thread.
        QMetaObject::invokeMethod(
            this,
            [this, key, generation, a = std::move(a)] {
                if (generation != m_generation)
                    return; // read for a source that has gone
                m_answers[key] = a;
                emit Ready();
            },
            Qt::QueuedConnection);
    });
    return nullptr;
}
