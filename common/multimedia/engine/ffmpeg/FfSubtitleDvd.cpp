// A DVD title's subpictures: the streams its tables list, decoded with the
// title's own colour table, and the forced ones a player shows by itself.
#include <algorithm>

#include "FfSubtitle.h"

namespace mce::ff {

Result SubtitleStage::OpenDvd(const std::vector<DvdSubpicture>& streams, const std::string& palette,
                              const std::string& soundLanguage, std::int32_t choice, std::int64_t startUs, int pictureW,
                              int pictureH)
{
    m_dec.reset();
    m_overlay.reset();
    m_dvd.clear();
    m_streamIndex = -1;
    m_startUs = startUs;
    m_dvdAnyStream = false;
    m_dvdLocked = -1;
    if (choice == kSubtitlesNone || streams.empty())
        return rc::Ok;
    if (choice > static_cast<std::int32_t>(streams.size()) || choice < kSubtitlesNone)
        return rc::SubtitleUnreadable;
    auto overlay = std::make_unique<SubtitleOverlay>();
    // Subpictures are placed on the title's picture, whatever its shape.
    overlay->OpenBitmaps(pictureW, pictureH);
    if (choice > 0) {
        m_dvd.push_back({streams[choice - 1].streamId, nullptr, false});
    } else {
        overlay->KeepForcedOnly();
        const auto same = std::find_if(streams.begin(), streams.end(), [&](const DvdSubpicture& s) {
            return !soundLanguage.empty() && s.language == soundLanguage;
        });
        if (same != streams.end()) {
            m_dvd.push_back({same->streamId, nullptr, false});
        } else {
            m_dvdAnyStream = true;
            for (const DvdSubpicture& s : streams) {
                if (std::none_of(m_dvd.begin(), m_dvd.end(), [&](const DvdStream& d) { return d.id == s.streamId; }))
                    m_dvd.push_back({s.streamId, nullptr, false});
            }
        }
    }
    // An all-zero table is none: the decoder's own guess is better than black.
    if (palette.find_first_not_of("0,") != std::string::npos)
        m_dvdPalette = palette;
    m_overlay = std::move(overlay);
    return rc::Ok;
}

bool SubtitleStage::Takes(const AVStream* st) const
{
    if (m_streamIndex >= 0)
        return st->index == m_streamIndex;
    if (m_dvd.empty() || st->codecpar->codec_id != AV_CODEC_ID_DVD_SUBTITLE)
        return false;
    return std::any_of(m_dvd.begin(), m_dvd.end(), [st](const DvdStream& d) { return d.id == st->id; });
}

void SubtitleStage::DecodeDvd(const AVPacket* pkt, const AVStream* st)
{
    const auto it = std::find_if(m_dvd.begin(), m_dvd.end(), [st](const DvdStream& d) { return d.id == st->id; });
    if (it == m_dvd.end() || !m_overlay)
        return;
    if (!it->tried) {
        it->tried = true;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
        CodecPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
            return;
        dec->pkt_timebase = st->time_base;
        AVDictionary* options = nullptr;
        if (!m_dvdPalette.empty())
            av_dict_set(&options, "palette", m_dvdPalette.c_str(), 0);
        const int opened = avcodec_open2(dec.get(), codec, &options);
        av_dict_free(&options);
        if (opened < 0)
            return; // the picture goes on without this stream
        it->dec = std::move(dec);
    }
    if (it->dec)
        DecodeWith(it->dec.get(), st->time_base, pkt, it->id);
}

} // namespace mce::ff
