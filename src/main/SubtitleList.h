// A subtitle list of the source panel: what a video file offers (its
// streams and the subtitle files beside it) or a DVD title's subtitle
// streams, read off the window's thread, with the one a player would show
// chosen (for a DVD title its forced subpictures only). Hidden for a source
// without any.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine.h"

class QComboBox;

class SubtitleList : public QObject {
    Q_OBJECT
public:
    explicit SubtitleList(QComboBox* combo);
    ~SubtitleList() override;

    // Lists the subtitles of another source; the list shows them once read.
    // wholeTitle: a DVD title file stands for its whole title; dvdTitle: of
    // a disc, that title rather than its main feature.
    void SetSource(const QString& path, bool wholeTitle = false, std::int32_t dvdTitle = 0);
    // What the run item carries: mce::kSubtitlesDefault unless the user
    // chose another from the list, mce::kSubtitlesNone for none.
    std::int32_t Chosen() const;

signals:
    // From the worker: a listing is ready (queued to the window's thread).
    void Listed();

private:
    void Work();
    void Show();

    QPointer<QComboBox> m_combo;
    int m_defaultIndex = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_pending; // the newest source not yet read, under m_mutex
    bool m_pendingWhole = false;
    std::int32_t m_pendingTitle = 0;
    quint64 m_generation = 0;
    // The worker's last listing, under m_mutex: handed over through the
    // mutex, so that the window's thread reads nothing the worker wrote
    // without it.
    quint64 m_listedGeneration = 0;
    std::vector<mce::SubtitleChoice> m_listed;
    std::int32_t m_listedChoice = 0;
    bool m_listedDvd = false; // a DVD title's streams
    bool m_hasPending = false;
    bool m_stop = false;
    std::thread m_worker; // last: starts when everything above is set up
};
