#include "FfmpegEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "FfCrop.h"
#include "DvdTitleKinds.h"
#include "FfDvd.h"
#include "FfEncoder.h"
#include "FfProfile.h"
#include "FfSource.h"
#include "FfSubtitle.h"

namespace mce {
namespace {

// A window that lists a folder's title files asks which title each stands
// for; answered with the listing, the disc's tables are read once.
void NameTitleFiles(const std::string& disc, const std::vector<ff::DvdTitle>& read, std::vector<TitleChoice>* titles)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir(disc);
    if (!fs::is_directory(dir, ec))
        return;
    std::string folder = dir.filename().string();
    std::transform(folder.begin(), folder.end(), folder.begin(), [](unsigned char c) { return std::toupper(c); });
    if (folder != "VIDEO_TS")
        dir = fs::exists(dir / "VIDEO_TS", ec) ? dir / "VIDEO_TS" : dir / "video_ts";
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().string();
        const ff::DvdTitle* title = ff::TitleStartingIn(file, read);
        if (!title)
            continue;
        for (TitleChoice& c : *titles) {
            if (c.number == title->number)
                c.titleFile = it->path().filename().string();
        }
    }
}

// Starts per thread, counted like a component runtime: every successful
// Initialize is balanced by one Uninitialize.
thread_local int t_initCount = 0;

class FfmpegFactory final : public IEngineFactory {
public:
    Result Initialize() override
    {
        static std::once_flag once;
        std::call_once(once, [] {
            // FFmpeg's notes on damaged source packets would land on the
            // program's standard error; the engine reports failures itself.
            av_log_set_level(AV_LOG_FATAL);
        });
        return t_initCount++ == 0 ? rc::Ok : rc::False;
    }
    void Uninitialize() override
    {
        if (t_initCount > 0)
            --t_initCount;
    }
    Result CreateEncoder(std::shared_ptr<IEncoder>* encoder) override
    {
        if (!encoder)
            return rc::InvalidArg;
        if (t_initCount == 0)
            return rc::NotInitialized;
        *encoder = std::make_shared<ff::FfEncoder>();
        return rc::Ok;
    }
    Result CreateProfile(std::shared_ptr<IProfile>* profile) override
    {
        if (!profile)
            return rc::InvalidArg;
        if (t_initCount == 0)
            return rc::NotInitialized;
        *profile = std::make_shared<ff::FfProfile>();
        return rc::Ok;
    }
    Result GetDisplaySize(const char* path, std::int32_t* width, std::int32_t* height) override
    {
        if (!path || !width || !height)
            return rc::InvalidArg;
        // Only plain files: a pipe would block the window asking.
        struct stat st {};
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
            return rc::SourceNotWorking;
        AVFormatContext* fmt = nullptr;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avformat_open_input(&fmt, (std::string("file:") + path).c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            return rc::SourceNotWorking;
        Result r = rc::SourceNotWorking;
        const int index = avformat_find_stream_info(fmt, nullptr) < 0
                              ? -1
                              : av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            AVStream* st = fmt->streams[index];
            const int w = st->codecpar->width, h = st->codecpar->height;
            const AVRational sar = av_guess_sample_aspect_ratio(fmt, st, nullptr);
            if (w > 0 && h > 0) {
                *width = sar.num > 0 && sar.den > 0 ? static_cast<std::int32_t>(av_rescale(w, sar.num, sar.den)) : w;
                *height = h;
                r = rc::Ok;
            }
        }
        avformat_close_input(&fmt);
        return r;
    }
    Result DetectCrop(const char* path, CropMargins* margins) override
    {
        if (!path || !margins)
            return rc::InvalidArg;
        return ff::DetectCrop(path, margins);
    }
    Result GetSourceSubtitles(const char* path, std::vector<SubtitleChoice>* subtitles, std::int32_t* chosen) override
    {
        if (!path || !subtitles || !chosen)
            return rc::InvalidArg;
        subtitles->clear();
        *chosen = 0;
        ff::Input in;
        if (ff::IsDvd(path))
            return rc::False;
        if (Result r = ff::Source::OpenInput(path, &in); Failed(r))
            return r;
        const std::vector<ff::SubtitleTrack> tracks = ff::ListSubtitles(in.fmt.get(), path);
        for (const ff::SubtitleTrack& t : tracks)
            subtitles->push_back(t.choice);
        *chosen = ff::DefaultSubtitle(tracks, ff::UserLanguage());
        return rc::Ok;
    }
    Result GetDvdSubtitles(const char* path, bool wholeTitle, std::int32_t titleNumber,
                           std::vector<SubtitleChoice>* subtitles, std::int32_t* chosen) override
    {
        if (!path || !subtitles || !chosen)
            return rc::InvalidArg;
        subtitles->clear();
        *chosen = kSubtitlesDefault;
        std::vector<ff::DvdTitle> titles;
        std::string disc;
        Result r;
        const ff::DvdTitle* title = ff::TitleOfSource(path, wholeTitle, &titles, &disc, &r, titleNumber);
        if (!title)
            return r;
        for (const ff::DvdSubpicture& s : title->subpictures) {
            SubtitleChoice c;
            c.number = static_cast<std::int32_t>(subtitles->size() + 1);
            c.language = s.language;
            c.kind = ff::DvdSubpictureKind(s.kind);
            c.forced = c.kind == "forced";
            c.bitmap = true;
            subtitles->push_back(std::move(c));
        }
        return rc::Ok;
    }
    Result GetDvdTitles(const char* path, std::vector<TitleChoice>* titles) override
    {
        if (!path || !titles)
            return rc::InvalidArg;
        titles->clear();
        if (!ff::IsDvd(path))
            return rc::False;
        std::vector<ff::DvdTitle> read;
        if (Result r = ff::ReadDvdTitles(path, &read, true); Failed(r))
            return r;
        const std::vector<ff::TitleKind> kinds = ff::KindsOf(read);
        for (std::size_t i = 0; i < read.size(); ++i) {
            const ff::DvdTitle& t = read[i];
            TitleChoice c;
            c.number = t.number;
            c.lengthMs = t.lengthUs / 1000;
            c.chapters = static_cast<std::int32_t>(t.chaptersUs.size());
            c.kind = ff::TitleKindName(kinds[i]);
            for (const ff::DvdAudio& a : t.audio)
                c.audio.push_back({a.streamId, a.language, a.commentary});
            c.subtitles = t.subtitles;
            c.angles = t.angles;
            if (const ff::DvdAudio* a = ff::ChooseAudio(t, ff::UserLanguage()))
                c.chosenAudio = a->streamId;
            titles->push_back(std::move(c));
        }
        NameTitleFiles(path, read, titles);
        return rc::Ok;
    }
};

} // namespace

IEngineFactory& FfmpegEngineFactory()
{
    static FfmpegFactory factory;
    return factory;
}

} // namespace mce
