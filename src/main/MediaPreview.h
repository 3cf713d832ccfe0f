// The preview player of the "Convert One File" page: a video picture with a
// small controls bar. Setting a URL starts playing it; a file that cannot be
// played shows nothing and raises no message. A DVD image or copied DVD
// folder, which the player cannot play, is not handed to it: the screen says
// so and shows the length of the film that will be converted, read from the
// disc's tables off the window's thread. Close releases the file.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QVideoWidget;

class MediaPreview : public QWidget {
    Q_OBJECT
public:
    explicit MediaPreview(QWidget* parent = nullptr);
    ~MediaPreview() override;

    // Opens the media at path and plays it.
    void SetURL(const QString& path);
    // The path last set; empty after Close.
    QString URL() const { return m_url; }
    // Stops and releases the current media, so the file is no longer held.
    void Close();

    // Whether a player exists (it is made on the first SetURL).
    bool HasPlayer() const { return m_player != nullptr; }
    QMediaPlayer* Player() const { return m_player; }
    bool HasAudio() const { return m_audio != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EnsurePlayer();
    void UpdateControls();
    // The note for a disc, its film's length in ms (0 while not known).
    void ShowDiscNote(qint64 lengthMs);
    void ReadDiscLength(const QString& path);
    // Takes the answers of the readers that are done; with all, waits for
    // the others too.
    void CollectReaders(bool all);
    // The picture in the black screen area at the source's display shape.
    void PlacePicture();

    QWidget* m_screen = nullptr;
    QVideoWidget* m_video = nullptr;
    // Display width over height of the current media; 0 while not known.
    double m_aspect = 0;
    QPushButton* m_play = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_time = nullptr;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QString m_url;
    QLabel* m_note = nullptr;
    bool m_disc = false; // m_url is a disc, shown by the note instead of the player
    // Readers of a disc's length, each on a thread of its own. The window's
    // thread looks for their answers on a timer, and this object waits for
    // them before it goes.
    struct Answer {
        std::atomic<bool> done{false};
        std::int64_t ms = 0; // written before done, read after it
    };
    struct Reader {
        std::thread thread;
        QString path;
        std::shared_ptr<Answer> answer;
    };
    std::vector<Reader> m_readers;
    QTimer m_readerPoll;
};
