// Sound made for a handheld's small speaker: every output at the same
// loudness, its peaks kept under the limit, its quiet passages quiet and its
// timing against the picture unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "EngineTestSupport.h"
#include "FfSound.h"
#include "Media.h"
#include "Sound.h"

using namespace mce;
using namespace enginetest;
namespace fs = std::filesystem;
using testsupport::MeasureLoudness;

namespace {

class FfmpegSound : public EngineTest {
protected:
    static void SetUpTestSuite()
    {
        s_media = std::make_unique<testsupport::TempDir>();
        ASSERT_TRUE(testsupport::MakeFilm(Media("film.vob")));
        // Music mastered loud: about -12 LUFS, its peaks at full scale.
        ASSERT_TRUE(testsupport::Ffmpeg({"-f",
                                         "lavfi",
                                         "-i",
                                         "color=c=gray:s=160x120:r=25:d=10",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "anoisesrc=c=pink:r=44100:a=0.8:seed=5:d=10",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "anoisesrc=c=pink:r=44100:a=0.8:seed=6:d=10",
                                         "-filter_complex",
                                         "[1][2]join=inputs=2:channel_layout=stereo,volume=2dB,alimiter=limit=0.99[a]",
                                         "-map",
                                         "0:v",
                                         "-map",
                                         "[a]",
                                         "-c:v",
                                         "mpeg4",
                                         "-c:a",
                                         "aac",
                                         "-b:a",
                                         "192k",
                                         Media("loud.mp4").string()}));
    }
    static void TearDownTestSuite() { s_media.reset(); }
    static fs::path Media(const std::string& name) { return s_media->path() / name; }
    static inline std::unique_ptr<testsupport::TempDir> s_media;
};

TEST_F(FfmpegSound, AFilmComesOutAtTheHandheldsLevelItsPeaksLimitedAndItsQuietKept)
{
    Job job;
    job.source = Media("film.vob");
    job.output = out / "film.wmv";
    job.profile = "MRProf3h"; // the highest rate of sound: the encoder's overshoot is largest
    ASSERT_EQ(Convert(*encoder, job), rc::Ok);
    const auto l = MeasureLoudness(job.output);
    ASSERT_TRUE(l.ok);
    EXPECT_NEAR(l.integrated, -16.0, 1.5);
    EXPECT_LE(l.truePeak, -1.0);
    EXPECT_LT(testsupport::MeanLevel(job.output, testsupport::kFilmQuiet + 0.5, 3.0), -45.0);
}

TEST_F(FfmpegSound, ALoudStereoClipComesDownToTheSameLevel)
{
    ASSERT_GT(MeasureLoudness(Media("loud.mp4")).integrated, -13.0);
    Job job;
    job.source = Media("loud.mp4");
    job.output = out / "loud.wmv";
    job.profile = "MRProf1h";
    ASSERT_EQ(Convert(*encoder, job), rc::Ok);
    const auto l = MeasureLoudness(job.output);
    ASSERT_TRUE(l.ok);
    EXPECT_NEAR(l.integrated, -16.0, 1.5);
    EXPECT_LE(l.truePeak, -1.0);
}

// The limiter looks ahead at the sound: what comes out must still be where
// it came in, sample for sample, or the sound drifts from the picture.
TEST(SoundShaper, ALimitedPeakKeepsItsPlaceAndEverySampleComesOut)
{
    constexpr int kRate = 32000, kStart = 10000, kLength = 3200, kTotal = 20000;
    std::vector<float> left(kTotal + 4096, 0.0f), right(kTotal + 4096, 0.0f);
    for (int i = 0; i < kLength; ++i)
        left[kStart + i] = right[kStart + i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * i / 32.0));
    ff::SoundPlan plan;
    plan.gainDb = 20; // ten times full scale: the limiter has to take it
    ff::SoundShaper shaper(kRate, 2, plan);
    int out = 0;
    // In pieces of every size, some shorter than the look-ahead.
    for (int at = 0, piece = 1; at < kTotal; at += piece, piece = piece * 3 % 1999 + 1) {
        const int n = std::min(piece, kTotal - at);
        std::vector<float> l(left.begin() + at, left.begin() + at + n), r(right.begin() + at, right.begin() + at + n);
        float* planes[2] = {l.data(), r.data()};
        const int got = shaper.Process(planes, n);
        std::copy_n(l.begin(), got, left.begin() + out);
        std::copy_n(r.begin(), got, right.begin() + out);
        out += got;
    }
    float* rest[2] = {left.data() + out, right.data() + out};
    out += shaper.Flush(rest, 4096);
    ASSERT_EQ(out, kTotal);
    int first = -1, last = -1;
    float peak = 0;
    for (int i = 0; i < kTotal; ++i) {
        if (std::fabs(left[i]) > 1e-6f) {
            first = first < 0 ? i : first;
            last = i;
        }
        peak = std::max(peak, std::fabs(left[i]));
    }
    EXPECT_EQ(first, kStart + 1); // the sine starts at 0
    EXPECT_EQ(last, kStart + kLength - 1);
    EXPECT_LE(peak, std::pow(10.0f, -2.0f / 20));
    EXPECT_GT(peak, std::pow(10.0f, -4.0f / 20)); // limited, not silenced
}

} // namespace
