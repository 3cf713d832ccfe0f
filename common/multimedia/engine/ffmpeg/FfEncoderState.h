// What the encoder's objects share (the state record, under one mutex) and
// the source objects that collect a group's settings until the run is
// prepared. Seen only by the encoder's own file.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine.h"
#include "FfJob.h"
#include "FfProfile.h"
#include "TextConv.h"

namespace mce::ff {

class FfSourceGroup;

// The run state with the failure that ended the run, read and written as one
// word: a reader never sees a stop without its failure. Aligned as a word, so
// that every compiler reads it without a lock or a library call.
struct alignas(8) RunStatus {
    RunState state = RunState::Idle;
    Result failure = rc::Ok;
};

// What every object of one encoder shares.
struct EncoderState {
    std::mutex mutex; // configuration and job control; never taken by reads of counters or run state
    std::vector<std::shared_ptr<FfSourceGroup>> groups;
    DisplayTexts texts;
    std::u16string output;
    std::int64_t maxFileSize = 0;
    bool autoStop = false;
    unsigned version = 0; // bumped by every configuration change
    unsigned preparedVersion = 0;
    bool jobStarted = false;
    const std::shared_ptr<Counters> counters = std::make_shared<Counters>();
    std::atomic<RunStatus> status{RunStatus{}};
    // Declared last so it goes first: its threads report into the members above.
    std::unique_ptr<Job> job;

    bool Busy() const
    {
        const RunState s = status.load().state;
        return s == RunState::Encoding || s == RunState::Paused;
    }

    // The run's end, from encoding or paused only: whichever of the job's
    // own end and a stop comes first keeps its result, and a pause or a
    // resume racing with the end cannot bring a finished run back to life.
    void Finish(Result failure)
    {
        RunStatus now = status.load();
        while (now.state == RunState::Encoding || now.state == RunState::Paused) {
            if (status.compare_exchange_weak(now, RunStatus{RunState::Stopped, failure}))
                return;
        }
    }
};
static_assert(std::atomic<RunStatus>::is_always_lock_free);

// Runs a configuration change unless an encoding is under way.
template <class F> Result Configure(const std::weak_ptr<EncoderState>& weak, F&& change)
{
    const auto state = weak.lock();
    if (!state)
        return rc::Fail;
    std::lock_guard lock(state->mutex);
    if (state->Busy())
        return rc::NotAllowedWhileEncoding;
    const Result r = change(*state);
    if (Succeeded(r))
        ++state->version;
    return r;
}

struct SourceSettings {
    std::string path;
    int crop[4] = {0, 0, 0, 0}; // left, top, right, bottom
    bool twoPass = false;
    bool wholeTitle = false;
    int angle = 1;
    std::int32_t subtitles = kSubtitlesDefault;
    int dvdTitle = 0;
    int chapters[2] = {0, 0}; // from, to
};

class FfVideoSource final : public IVideoSource {
public:
    explicit FfVideoSource(std::weak_ptr<EncoderState> s) : m_state(std::move(s)) {}
    Result SetInput(const char16_t* path, const char16_t*, const char16_t*) override
    {
        if (!path || !*path)
            return rc::InvalidArg;
        return Configure(m_state, [&](EncoderState&) {
            settings.path = ToUtf8(path);
            return rc::Ok;
        });
    }
    Result SetCroppingLeftMargin(std::int32_t px) override { return SetCrop(0, px); }
    Result SetCroppingTopMargin(std::int32_t px) override { return SetCrop(1, px); }
    Result SetCroppingRightMargin(std::int32_t px) override { return SetCrop(2, px); }
    Result SetCroppingBottomMargin(std::int32_t px) override { return SetCrop(3, px); }
    Result SetTwoPass(std::int16_t enable) override
    {
        return Configure(m_state, [&](EncoderState&) {
            settings.twoPass = enable != 0;
            return rc::Ok;
        });
    }
    Result SetWholeTitle(std::int16_t enable) override
    {
        return Configure(m_state, [&](EncoderState&) {
            settings.wholeTitle = enable != 0;
            return rc::Ok;
        });
    }
    Result SetAngle(std::int32_t angle) override
    {
        if (angle < 1 || angle > 9)
            return rc::InvalidArg;
        return Configure(m_state, [&](EncoderState&) {
            settings.angle = angle;
            return rc::Ok;
        });
    }
    Result SetSubtitles(std::int32_t choice) override
    {
        if (choice < kSubtitlesNone)
            return rc::InvalidArg;
        return Configure(m_state, [&](EncoderState&) {
            settings.subtitles = choice;
            return rc::Ok;
        });
    }
    Result SetDvdTitle(std::int32_t title) override
    {
        if (title < 0 || title > 99)
            return rc::InvalidArg;
        return Configure(m_state, [&](EncoderState&) {
            settings.dvdTitle = title;
            return rc::Ok;
        });
    }
    Result SetChapters(std::int32_t from, std::int32_t to) override
    {
        if (from < 0 || to < from || (from == 0) != (to == 0) || to > 999)
            return rc::InvalidArg;
        return Configure(m_state, [&](EncoderState&) {
            settings.chapters[0] = from;
            settings.chapters[1] = to;
            return rc::Ok;
        });
    }
    SourceSettings settings; // read under the state's mutex

private:
    Result SetCrop(int which, std::int32_t px)
    {
        if (px < 0)
            return rc::InvalidCrop;
        return Configure(m_state, [&](EncoderState&) {
            settings.crop[which] = px;
            return rc::Ok;
        });
    }
    std::weak_ptr<EncoderState> m_state;
};

class FfAudioSource final : public IAudioSource {
public:
    explicit FfAudioSource(std::weak_ptr<EncoderState> s) : m_state(std::move(s)) {}
    Result SetInput(const char16_t* path, const char16_t*, const char16_t*) override
    {
        if (!path || !*path)
            return rc::InvalidArg;
        return Configure(m_state, [&](EncoderState&) {
            this->path = ToUtf8(path);
            return rc::Ok;
        });
    }
    Result SetStream(std::int32_t id) override
    {
        return Configure(m_state, [&](EncoderState&) {
            streamId = id;
            return rc::Ok;
        });
    }
    Result SetSpeech(std::int16_t enable) override
    {
        return Configure(m_state, [&](EncoderState&) {
            speech = enable != 0;
            return rc::Ok;
        });
    }
    std::string path;
    std::int32_t streamId = 0;
    bool speech = false;

private:
    std::weak_ptr<EncoderState> m_state;
};

class FfSourceGroup final : public ISourceGroup {
public:
    FfSourceGroup(std::weak_ptr<EncoderState> s, std::u16string name) : m_state(std::move(s)), m_name(std::move(name))
    {
    }
    Result AddSource(std::int32_t type, ObjectRef* source) override
    {
        if (!source)
            return rc::InvalidArg;
        if (type != kSourceVideo && type != kSourceAudio)
            return rc::InvalidSourceType;
        return Configure(m_state, [&](EncoderState&) {
            if (type == kSourceVideo) {
                video = std::make_shared<FfVideoSource>(m_state);
                *source = video;
            } else {
                audio = std::make_shared<FfAudioSource>(m_state);
                *source = audio;
            }
            return rc::Ok;
        });
    }
    Result SetProfile(const ObjectRef& profile) override
    {
        const auto p = std::dynamic_pointer_cast<FfProfile>(profile);
        if (!p)
            return rc::InvalidArg;
        return Configure(m_state, [&](EncoderState&) {
            // The group keeps the profile as it is now, as a copy.
            hasProfile = p->Loaded();
            this->profile = p->Profile();
            return rc::Ok;
        });
    }

    std::shared_ptr<FfVideoSource> video;
    std::shared_ptr<FfAudioSource> audio;
    bool hasProfile = false;
    EngineProfile profile;

private:
    std::weak_ptr<EncoderState> m_state;
    std::u16string m_name;
};

} // namespace mce::ff
