#include "FfSubtitle.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FfDvd.h"

namespace fs = std::filesystem;

namespace mce::ff {
namespace {

// A subtitle file larger than this is no subtitle file: a film's worth of
// SubRip is well under a megabyte.
constexpr std::uintmax_t kMaxSubtitleFile = 16u << 20;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsBitmap(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

// The demuxer that reads a subtitle file by its extension; null for one
// that is no subtitle file.
const char* FormatOfExtension(const std::string& ext)
{
    if (ext == ".srt")
        return "srt";
    if (ext == ".ass" || ext == ".ssa")
        return "ass";
    if (ext == ".vtt")
        return "webvtt";
    return nullptr;
}

bool ValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0 || (more == 1 && c < 0xC2) || i + more >= s.size() + (more ? 0 : 1))
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += more + 1;
    }
    return true;
}

std::int64_t EndOf(const AVSubtitle& sub, std::int64_t startUs, bool bitmap)
{
    // Bitmap streams (PGS above all) clear a subpicture with the next one.
    if (sub.end_display_time == UINT32_MAX || (bitmap && sub.end_display_time <= sub.start_display_time))
        return -1;
    return startUs + (static_cast<std::int64_t>(sub.end_display_time) - sub.start_display_time) * 1000;
}

} // namespace

std::string ShortLanguage(const std::string& tag)
{
    std::string t = Lower(tag.substr(0, tag.find_first_of("-_")));
    // ISO 639-2, both its forms where they differ, for the languages films
    // are subtitled in most.
    static const char* const kCodes[][3] = {
        {"eng", "eng", "en"}, {"fre", "fra", "fr"}, {"ger", "deu", "de"}, {"spa", "spa", "es"}, {"ita", "ita", "it"},
        {"por", "por", "pt"}, {"dut", "nld", "nl"}, {"swe", "swe", "sv"}, {"dan", "dan", "da"}, {"nor", "nor", "no"},
        {"fin", "fin", "fi"}, {"pol", "pol", "pl"}, {"cze", "ces", "cs"}, {"hun", "hun", "hu"}, {"gre", "ell", "el"},
        {"tur", "tur", "tr"}, {"rus", "rus", "ru"}, {"ukr", "ukr", "uk"}, {"jpn", "jpn", "ja"}, {"chi", "zho", "zh"},
        {"kor", "kor", "ko"}, {"ara", "ara", "ar"}, {"heb", "heb", "he"}, {"hin", "hin", "hi"}, {"rum", "ron", "ro"},
    };
    for (const auto& c : kCodes) {
        if (t == c[0] || t == c[1])
            return c[2];
    }
    return t;
}

std::vector<SubtitleTrack> ListSubtitles(const AVFormatContext* fmt, const std::string& path)
{
    std::vector<SubtitleTrack> tracks;
    for (unsigned i = 0; fmt && i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        SubtitleTrack t;
        t.streamIndex = static_cast<int>(i);
        const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
        if (lang && std::strcmp(lang->value, "und") != 0)
            t.choice.language = ShortLanguage(lang->value);
        t.choice.forced = (st->disposition & AV_DISPOSITION_FORCED) != 0;
        t.choice.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
        t.choice.bitmap = IsBitmap(st->codecpar->codec_id);
        tracks.push_back(std::move(t));
    }
    // Files named after the source: film.srt, film.en.srt, film.forced.ass.
    const fs::path source(path);
    const std::string stem = source.stem().string();
    std::vector<fs::path> beside;
    std::error_code ec;
    for (fs::directory_iterator it(source.has_parent_path() ? source.parent_path() : fs::path("."), ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (!FormatOfExtension(Lower(p.extension().string())) || name.size() <= stem.size() ||
            name.compare(0, stem.size(), stem) != 0 || (name[stem.size()] != '.') || !it->is_regular_file(ec))
            continue;
        beside.push_back(p);
    }
    std::sort(beside.begin(), beside.end());
    for (const fs::path& p : beside) {
        SubtitleTrack t;
        t.choice.file = p.string();
        // What lies between the source's name and the extension: a
        // language, or nothing.
        const std::string middle = p.stem().string().substr(std::min(stem.size() + 1, p.stem().string().size()));
        const std::string tag = middle.substr(0, middle.find('.'));
        if (tag.size() >= 2 && tag.size() <= 3 &&
            std::all_of(tag.begin(), tag.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            t.choice.language = ShortLanguage(tag);
        t.choice.forced = middle.find("forced") != std::string::npos;
        tracks.push_back(std::move(t));
    }
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i].choice.number = static_cast<std::int32_t>(i + 1);
    return tracks;
}

std::int32_t DefaultSubtitle(const std::vector<SubtitleTrack>& tracks, const std::string& userLanguage)
{
    for (const SubtitleTrack& t : tracks) {
        if (!t.choice.file.empty() && (t.choice.language.empty() || t.choice.language == userLanguage))
            return t.choice.number;
    }
    for (const SubtitleTrack& t : tracks) {
        if (t.streamIndex >= 0 && t.choice.forced)
            return t.choice.number;
    }
    return 0;
}

bool SubtitleEncoding(const std::string& bytes, std::string* charset)
{
    charset->clear();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        return true; // UTF-16 with its mark: FFmpeg's text readers convert it
    // Text has no NUL bytes and few control characters.
    std::size_t controls = 0;
    for (unsigned char c : bytes) {
        if (c == 0)
            return false;
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f')
            ++controls;
    }
    if (controls * 100 > bytes.size())
        return false;
    if (ValidUtf8(bytes))
        return true;
    const uchardet_t detector = uchardet_new();
    if (!detector)
        return false;
    const bool fed = uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0;
    uchardet_data_end(detector);
    const std::string found = fed && uchardet_get_charset(detector) ? uchardet_get_charset(detector) : "";
    uchardet_delete(detector);
    // Not UTF-8, so a verdict of UTF-8 or ASCII is no verdict.
    const std::string lower = Lower(found);
    if (found.empty() || lower == "utf-8" || lower == "ascii")
        return false;
    const iconv_t cd = iconv_open("UTF-8", found.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    *charset = found;
    return true;
}

Result SubtitleStage::Open(AVFormatContext* fmt, const std::string& path, std::int32_t choice, std::int64_t startUs,
                           int pictureW, int pictureH)
{
    m_dec.reset();
    m_overlay.reset();
    m_streamIndex = -1;
    m_startUs = startUs;
    if (choice == kSubtitlesNone)
        return rc::Ok;
    const std::vector<SubtitleTrack> tracks = ListSubtitles(fmt, path);
    const bool chosen = choice != kSubtitlesDefault;
    if (!chosen)
        choice = DefaultSubtitle(tracks, UserLanguage());
    if (choice == 0)
        return rc::Ok;
    if (choice < 0 || choice > static_cast<std::int32_t>(tracks.size()))
        return rc::SubtitleUnreadable;
    const SubtitleTrack& t = tracks[choice - 1];
    const Result r =
        t.streamIndex < 0 ? OpenFile(t.choice.file, pictureW, pictureH) : OpenStream(fmt, t, pictureW, pictureH);
    if (Failed(r) && !chosen) {
        // One that merely lies beside the source, or is marked in it, stops
        // nothing: only one the user chose is worth refusing the run for.
        m_dec.reset();
        m_overlay.reset();
        m_streamIndex = -1;
        return rc::Ok;
    }
    return r;
}

Result SubtitleStage::OpenStream(AVFormatContext* fmt, const SubtitleTrack& t, int pictureW, int pictureH)
{
    AVStream* st = fmt->streams[t.streamIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    CodecPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
        return codec ? rc::OutOfMemory : rc::SubtitleUnreadable;
    dec->pkt_timebase = st->time_base;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return rc::SubtitleUnreadable;
    auto overlay = std::make_unique<SubtitleOverlay>();
    if (t.choice.bitmap) {
        overlay->OpenBitmaps(dec->width > 0 ? dec->width : pictureW, dec->height > 0 ? dec->height : pictureH);
    } else if (!overlay->OpenText(dec->subtitle_header, dec->subtitle_header_size)) {
        return rc::SubtitleUnreadable;
    }
    m_dec = std::move(dec);
    m_overlay = std::move(overlay);
    m_streamIndex = t.streamIndex;
    m_timeBase = st->time_base;
    return rc::Ok;
}

void SubtitleStage::Decode(const AVPacket* pkt, const AVStream* st)
{
    if (!m_dvd.empty() && st) {
        DecodeDvd(pkt, st);
        return;
    }
    if (m_dec && m_overlay)
        DecodeWith(m_dec.get(), m_timeBase, pkt, -1);
}

void SubtitleStage::DecodeWith(AVCodecContext* dec, AVRational timeBase, const AVPacket* pkt, int dvdStream)
{
    AVSubtitle sub{};
    int got = 0;
    // A damaged packet is left out; the pictures go on.
    if (avcodec_decode_subtitle2(dec, &sub, &got, const_cast<AVPacket*>(pkt)) < 0 || !got)
        return;
    if (dvdStream >= 0 && m_dvdAnyStream) {
        // Forced subpictures of any stream: those of the first stream that
        // shows one, so that two languages' translations never overlap.
        bool forced = false;
        for (unsigned i = 0; i < sub.num_rects; ++i)
            forced = forced || (sub.rects[i]->flags & AV_SUBTITLE_FLAG_FORCED);
        if (forced && m_dvdLocked < 0)
            m_dvdLocked = dvdStream;
        if (m_dvdLocked >= 0 && dvdStream != m_dvdLocked) {
            avsubtitle_free(&sub);
            return;
        }
    }
    // A DVB stream names its canvas in the subpictures themselves, rarely
    // the picture's size (standard definition over a high-definition
    // picture): the decoder learns it only from the first of them.
    if (dvdStream < 0 && IsBitmap(dec->codec_id) && dec->width > 0 && dec->height > 0)
        m_overlay->OpenBitmaps(dec->width, dec->height);
    if (sub.pts == AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE)
        sub.pts = av_rescale_q(pkt->pts, timeBase, AV_TIME_BASE_Q);
    if (sub.pts != AV_NOPTS_VALUE) {
        std::uint32_t end = sub.end_display_time;
        // A text packet says how long it shows by its duration.
        if (!IsBitmap(dec->codec_id) && end <= sub.start_display_time && pkt->duration > 0)
            sub.end_display_time =
                static_cast<std::uint32_t>(sub.start_display_time + av_rescale_q(pkt->duration, timeBase, {1, 1000}));
        const std::int64_t startUs = sub.pts - m_startUs + static_cast<std::int64_t>(sub.start_display_time) * 1000;
        m_overlay->Add(sub, startUs, EndOf(sub, startUs, IsBitmap(dec->codec_id)));
        sub.end_display_time = end;
    }
    avsubtitle_free(&sub);
}

Result SubtitleStage::OpenFile(const std::string& file, int pictureW, int pictureH)
{
    // Read whole before the run: what cannot be read is said now, not
    // found out halfway through a film.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxSubtitleFile)
        return rc::SubtitleUnreadable;
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return rc::SubtitleUnreadable;
    }
    std::string charset;
    if (!SubtitleEncoding(bytes, &charset))
        return rc::SubtitleUnreadable;
    const char* format = FormatOfExtension(Lower(fs::path(file).extension().string()));
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&raw, ("file:" + file).c_str(), av_find_input_format(format), &options);
    av_dict_free(&options);
    if (opened < 0)
        return rc::SubtitleUnreadable;
    InputPtr fmt(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams < 1 ||
        raw->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
        return rc::SubtitleUnreadable;
    AVStream* st = raw->streams[0];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    CodecPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
        return rc::SubtitleUnreadable;
    dec->pkt_timebase = st->time_base;
    AVDictionary* decOptions = nullptr;
    if (!charset.empty())
        av_dict_set(&decOptions, "sub_charenc", charset.c_str(), 0);
    const int decOpened = avcodec_open2(dec.get(), codec, &decOptions);
    av_dict_free(&decOptions);
    if (decOpened < 0)
        return rc::SubtitleUnreadable;
    m_overlay = std::make_unique<SubtitleOverlay>();
    if (!m_overlay->OpenText(dec->subtitle_header, dec->subtitle_header_size)) {
        m_overlay.reset();
        return rc::SubtitleUnreadable;
    }
    (void)pictureW;
    (void)pictureH;
    m_dec = std::move(dec);
    m_timeBase = st->time_base;
    // A file's times count from the film's start.
    const std::int64_t startUs = m_startUs;
    m_startUs = 0;
    PacketPtr pkt(av_packet_alloc());
    int events = 0;
    while (pkt && av_read_frame(raw, pkt.get()) >= 0) {
        if (pkt->stream_index == 0) {
            Decode(pkt.get());
            ++events;
        }
        av_packet_unref(pkt.get());
    }
    m_startUs = startUs;
    m_dec.reset(); // every event is in the overlay now
    if (events == 0) {
        m_overlay.reset();
        return rc::SubtitleUnreadable;
    }
    return rc::Ok;
}

} // namespace mce::ff
