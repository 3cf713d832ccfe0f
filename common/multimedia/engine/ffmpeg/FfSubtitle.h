// Subtitles drawn into the picture: a handheld player shows no subtitle
// stream of its own, so the one that should be seen goes into the output
// frames. Text (SubRip, ASS/SSA, mov_text, WebVTT) is laid out by libass;
// bitmaps (PGS, DVD and DVB subpictures) are scaled and blended. Both are
// drawn after cropping and scaling, in the whole output frame, so a
// letterboxed picture lends its bar and nothing is cut at a cropped edge.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine.h"
#include "FfDvd.h"
#include "FfPtr.h"
#include "VideoGeometry.h"

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace mce::ff {

struct SubtitleTrack {
    SubtitleChoice choice;
    int streamIndex = -1; // in the source's demuxer; -1 for a file beside it
};

// The subtitles a video file offers, numbered as a user is shown them: the
// streams of fmt, then the files beside path that carry its name
// (film.srt, film.en.srt, .ass, .ssa, .vtt).
std::vector<SubtitleTrack> ListSubtitles(const AVFormatContext* fmt, const std::string& path);

// The number a player would show by itself, 0 for none: a file beside the
// source in the user's language or in none (the user put it there), else a
// stream marked forced.
std::int32_t DefaultSubtitle(const std::vector<SubtitleTrack>& tracks, const std::string& userLanguage);

// A language tag as two letters where it names a common language ("eng",
// "fre", "fr-FR" give "en", "fr", "fr"); else lower-cased as it is.
std::string ShortLanguage(const std::string& tag);

// The encoding a subtitle file's text is in, as iconv names it; empty for
// UTF-8 (or UTF-16 with its mark, which FFmpeg reads itself). False when
// the bytes are no text, or their encoding cannot be told.
bool SubtitleEncoding(const std::string& bytes, std::string* charset);

// Where the scaled picture sits in the output frame and what part of the
// source it shows, in full-size source pixels.
struct SubtitlePlacement {
    int frameW = 0, frameH = 0;    // the output frame
    Rect picture;                  // the picture inside it
    int sourceW = 0, sourceH = 0;  // the upright source picture, full size
    int cropLeft = 0, cropTop = 0; // its margins
    int cropRight = 0, cropBottom = 0;
};

// What is drawn: fed by the decode thread, drawn by the scale thread.
class SubtitleOverlay {
public:
    SubtitleOverlay();
    ~SubtitleOverlay();
    SubtitleOverlay(const SubtitleOverlay&) = delete;
    SubtitleOverlay& operator=(const SubtitleOverlay&) = delete;

    // A text subtitle: the decoder's script header (styles, play size).
    bool OpenText(const std::uint8_t* header, int size);
    // A bitmap subtitle whose pictures are placed on a canvas of this size
    // (the source's picture when the stream does not say). Called again when
    // the stream says another: it holds for the subpictures added after.
    void OpenBitmaps(int canvasW, int canvasH);

    // One decoded subtitle, shown from startUs (source time from its
    // start); an end of -1 lasts until the next one.
    void Add(const AVSubtitle& sub, std::int64_t startUs, std::int64_t endUs);

    // Of the bitmaps, only those flagged forced are drawn; the others
    // still end what showed before them, as on a player.
    void KeepForcedOnly() { m_forcedOnly = true; }

    // Draws what shows at us into out (YUV420P, the output frame's size).
    // True when anything was drawn.
    bool Draw(AVFrame* out, std::int64_t us, const SubtitlePlacement& where);

private:
    struct Bitmap;
    bool DrawText(AVFrame* out, std::int64_t us);
    void KeepRendered(long long nowMs);
    bool DrawBitmaps(AVFrame* out, std::int64_t us, const SubtitlePlacement& where);

    std::mutex m_mutex; // the decode thread adds while the scale thread draws
    ass_library* m_lib = nullptr;
    ass_renderer* m_renderer = nullptr;
    ass_track* m_track = nullptr;
    int m_assW = 0, m_assH = 0;
    // What libass rendered last, and the times it stays the same for: no
    // line starts or ends and none moves (scale thread).
    struct ass_image* m_images = nullptr;
    bool m_rendered = false;
    long long m_sameFrom = 0, m_sameUntil = 0;
    int m_canvasW = 0, m_canvasH = 0;
    bool m_forcedOnly = false;
    std::vector<std::unique_ptr<Bitmap>> m_bitmaps; // in start order
};

// The chosen subtitle of a source, opened: a stream's decoder (its packets
// come from the source's demuxer), or a file beside it read whole.
class SubtitleStage {
public:
    // choice: a listed number, kSubtitlesDefault or kSubtitlesNone.
    // rc::SubtitleUnreadable when the chosen one cannot be read.
    Result Open(AVFormatContext* fmt, const std::string& path, std::int32_t choice, std::int64_t startUs, int pictureW,
                int pictureH);
    // A DVD title's subtitle streams (in the disc's order, numbered from 1
    // as listed): choice kSubtitlesDefault keeps the forced subpictures of
    // the stream in the sound's language, else of whichever stream shows
    // one first; a number shows all of that stream's subpictures. palette:
    // the title's colour table as the decoder takes it.
    Result OpenDvd(const std::vector<DvdSubpicture>& streams, const std::string& palette,
                   const std::string& soundLanguage, std::int32_t choice, std::int64_t startUs, int pictureW,
                   int pictureH);
    // Whether packets of st belong to the chosen subtitle. A DVD's
    // subpicture streams appear in the demuxer as they first occur.
    bool Takes(const AVStream* st) const;
    // A packet of the chosen stream (decode thread). A damaged one is skipped.
    void Decode(const AVPacket* pkt, const AVStream* st = nullptr);
    // Null when nothing is drawn.
    SubtitleOverlay* Overlay() const { return m_overlay.get(); }

private:
    Result OpenFile(const std::string& file, int pictureW, int pictureH);
    Result OpenStream(AVFormatContext* fmt, const SubtitleTrack& t, int pictureW, int pictureH);
    void DecodeWith(AVCodecContext* dec, AVRational timeBase, const AVPacket* pkt, int dvdStream);
    void DecodeDvd(const AVPacket* pkt, const AVStream* st);
    CodecPtr m_dec;
    int m_streamIndex = -1;
    AVRational m_timeBase{1, 1};
    std::int64_t m_startUs = 0;
    std::unique_ptr<SubtitleOverlay> m_overlay;
    // A DVD title's: the streams read and their decoders, opened at their
    // first packet (null until then, and for one that cannot be decoded).
    struct DvdStream {
        int id = 0;
        CodecPtr dec;
        bool tried = false;
    };
    std::vector<DvdStream> m_dvd;
    std::string m_dvdPalette;
    bool m_dvdAnyStream = false; // forced only, from the first stream that shows one
    int m_dvdLocked = -1;        // that stream, once found
};

} // namespace mce::ff
