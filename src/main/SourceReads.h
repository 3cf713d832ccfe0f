// What the source panel shows of a source that has to be read for it: a DVD
// title's sound streams and its length. A disc can hold a read for seconds
// (spinning up) or minutes (a scratch), so the reads run on a thread of
// their own, one at a time, while the window goes on painting. Each answer
// is read once and kept until Forget(); the window's thread picks the
// answers up while any are awaited, and Ready() announces them.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine.h"

class SourceReads : public QObject {
    Q_OBJECT
public:
    struct Sound {
        std::vector<mce::AudioChoice> streams; // none: the source is no DVD title
        std::int32_t chosen = 0;               // the engine's own choice
    };

    explicit SourceReads(QObject* parent = nullptr);
    // Waits for the read under way; those not begun are dropped.
    ~SourceReads() override;
    SourceReads(const SourceReads&) = delete;
    SourceReads& operator=(const SourceReads&) = delete;

    // The answer once read; until then nullptr, and the read is asked for
    // (once, however often this is called).
    const Sound* SoundOf(const QString& path, bool wholeTitle);
    // The title's length in milliseconds, 0 when it cannot be told.
    const std::int64_t* LengthOf(const QString& path);
    // The source has gone: what was read, and what is on its way, is thrown
    // away.
    void Forget();

signals:
    void Ready();

private:
    enum Kind { kLength, kSound, kTitleSound };
    using Key = std::pair<Kind, QString>;
    struct Answer {
        Sound sound;
        std::int64_t length = 0;
    };
    struct Job {
        Key key;
        std::string path;
        std::uint64_t generation;
    };
    struct Done {
        Key key;
        Answer answer;
        std::uint64_t generation;
    };
    const Answer* Ask(const Key& key);
    void Work();
    static Answer Read(Kind kind, const std::string& path);
    // On the window's thread: the answers the worker has left.
    void TakeAnswers();

    // The window's thread only.
    QTimer m_look;
    std::map<Key, Answer> m_answers;
    std::set<Key> m_asked;
    std::uint64_t m_generation = 0;

    // Shared with the worker.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Done> m_done;
    bool m_stop = false;
    std::thread m_worker;
};
