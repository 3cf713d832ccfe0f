// What the source panel shows of a disc has to be read from its tables: its
// titles, and of them the sound streams and lengths the panel shows. A disc
// can hold a read for seconds (spinning up) or minutes (a scratch), so the
// reads run on a thread of their own, one at a time, while the window goes
// on painting. A disc's titles are read once and kept until Forget(); the
// window's thread picks the answers up while any are awaited, and Ready()
// announces them.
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
#include <vector>

#include "Engine.h"

class SourceReads : public QObject {
    Q_OBJECT
public:
    using Titles = std::vector<mce::TitleChoice>; // none: the source is no disc

    explicit SourceReads(QObject* parent = nullptr);
    // Waits for the read under way; those not begun are dropped.
    ~SourceReads() override;
    SourceReads(const SourceReads&) = delete;
    SourceReads& operator=(const SourceReads&) = delete;

    // The disc's titles once read; until then nullptr, and the read is asked
    // for (once, however often this is called).
    const Titles* TitlesOf(const QString& disc);
    // The same, waited for with the window painting: a run about to start
    // needs them.
    const Titles& AwaitTitles(const QString& disc);
    // The source has gone: what was read, and what is on its way, is thrown
    // away.
    void Forget();

signals:
    void Ready();

private:
    struct Job {
        QString key;
        std::string path;
        std::uint64_t generation;
    };
    struct Done {
        QString key;
        Titles titles;
        std::uint64_t generation;
    };
    void Work();
    static Titles Read(const std::string& path);
    // On the window's thread: the answers the worker has left.
    void TakeAnswers();

    // The window's thread only.
    QTimer m_look;
    std::map<QString, Titles> m_answers;
    std::set<QString> m_asked;
    std::uint64_t m_generation = 0;

    // Shared with the worker.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_answered;
    std::deque<Job> m_jobs;
    std::vector<Done> m_done;
    bool m_busy = false; // a read is under way
    bool m_stop = false;
    std::thread m_worker;
};
