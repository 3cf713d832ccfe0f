// The preview player of the "Convert One File" page: a video picture with a
// small controls bar. Setting a URL starts playing it; a file that cannot be
// played shows nothing and raises no message. A DVD image or copied DVD
// folder, which the player cannot play, is not handed to it: the screen says
// so and shows the length of what will be converted, once the window has
// read it from the disc's tables. Close releases the file.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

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
    // Whether path names something SetURL shows: a file, or a DVD (an
    // image, a copied folder or its VIDEO_TS folder, a drive) with a note.
    static bool Shows(const QString& path);
    // The path last set; empty after Close.
    QString URL() const { return m_url; }
    // Stops and releases the current media, so the file is no longer held.
    void Close();
    // What converts of the disc at path plays ms (titles of it); nothing
    // when path is not the disc shown.
    void ShowDiscLength(const QString& path, qint64 ms, int titles);

    // Whether a player exists (it is made on the first SetURL).
    bool HasPlayer() const { return m_player != nullptr; }
    QMediaPlayer* Player() const { return m_player; }
    bool HasAudio() const { return m_audio != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EnsurePlayer();
    void UpdateControls();
    // The note for a disc, the length of what converts in ms (0 while not
    // known).
    void ShowDiscNote(qint64 lengthMs, int titles = 1);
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
};
