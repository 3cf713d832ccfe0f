// The run window on the FFmpeg engine with broken sources and with files
// and folders that change under a running conversion: every failure is shown
// in the engine's words, nothing half-written is left, an earlier output
// survives a failed run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QtCore/qtestsupport_core.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "FfRead.h"
#include "FfmpegEngine.h"
#include "Media.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestHost.h"
#include "TextUtil.h"
#include "TfmConvert.h"

namespace fs = std::filesystem;

namespace {

const char* const kSourceNotWorking = "Windows Media Encoder Internal Error: One or all of the specified sources are "
                                      "not working properly. Check that the sources are configured correctly.";

std::string Contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class TfmConvertBadMedia : public ::testing::Test {
protected:
    ~TfmConvertBadMedia() override { host.runList.RemoveAll(false); }

    void SetRun(const fs::path& source, const fs::path& output)
    {
        host.runList.RemoveAll(false);
        auto item = std::make_unique<RunItem>();
        std::memset(item.get(), 0, sizeof(RunItem));
        cx::CopyText(item->szSource, source.c_str());
        host.runList.Add(item.get());
        items.push_back(std::move(item));
        cx::CopyText(host.option.szOutputFile, output.c_str());
    }

    // Begins the run at once, as the wait timer would.
    std::unique_ptr<TfmConvert> Begin()
    {
        auto w = std::make_unique<TfmConvert>(host, nullptr, 0);
        w->show();
        for (int i = 0; i < 2 && !w->IsStarted(); ++i)
            w->tmWaitTimer();
        return w;
    }

    // Begins the run and holds it right after the engine started, so that a
    // test can change the files under it.
    std::unique_ptr<TfmConvert> BeginPaused()
    {
        auto w = Begin();
        EXPECT_EQ(w->GetState(), TfmConvert::csRunning);
        w->sbtnPauseClick();
        EXPECT_EQ(w->GetState(), TfmConvert::csPaused) << "the clip ended before it could be paused";
        return w;
    }

    // Runs the window's own timers until the run has finished or stopped.
    static void Resume(TfmConvert& w)
    {
        w.sbtnPauseClick();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w.GetState() == TfmConvert::csFinished || w.GetState() == TfmConvert::csStopped; }, 60000));
    }

    std::vector<std::string> Errors() const
    {
        std::vector<std::string> texts;
        for (const auto& m : dialogs.messages) {
            EXPECT_EQ(m.caption, "Media Encoder Error");
            EXPECT_EQ(m.icon, ui::Icon::Error);
            texts.push_back(m.text.toStdString());
        }
        return texts;
    }

    // A clip long enough to be paused while it converts.
    fs::path LongClip()
    {
        const fs::path clip = dir / "in" / "long.mpg";
        fs::create_directories(clip.parent_path());
        EXPECT_TRUE(
            testsupport::MakeClip(clip, 8.0, 176, 144, "25", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}));
        return clip;
    }

    testsupport::ScopedFactory installed{&mce::FfmpegEngineFactory()};
    testsupport::ScriptedDialogs dialogs;
    testsupport::TestHost host;
    testsupport::TempDir dir;
    std::vector<std::unique_ptr<RunItem>> items;
};

TEST_F(TfmConvertBadMedia, UnreadableSourcesAreReportedAndTheWindowCloses)
{
    Write(dir / "zero.avi", "");
    Write(dir / "text.wmv", "This is a text file, not a video.\n");
    std::string noise(30000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    Write(dir / "noise.avi", noise);
    ASSERT_TRUE(
        testsupport::Ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2", (dir / "sound.mp2").string()}));
    fs::create_directory(dir / "folder.avi");
    const fs::path out = dir / "out.wmv";
    Write(out, "an earlier conversion");
    const std::set<std::string> before = Names(dir.path());

    for (const char* name : {"zero.avi", "text.wmv", "noise.avi", "sound.mp2", "folder.avi"}) {
        SCOPED_TRACE(name);
        dialogs.messages.clear();
        SetRun(dir / name, out);
        auto w = Begin();
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->GetEncoder(), nullptr);
        EXPECT_EQ(Errors(), std::vector<std::string>{kSourceNotWorking});
    }
    EXPECT_EQ(Contents(out), "an earlier conversion");
    EXPECT_EQ(Names(dir.path()), before);
}

TEST_F(TfmConvertBadMedia, ABatchOfACutAndADamagedSourceConvertsBoth)
{
    const fs::path clip = dir / "clip.mpg";
    ASSERT_TRUE(testsupport::MakeClip(clip, 2.0, 176, 144, "25", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}));
    const std::string whole = Contents(clip);
    Write(dir / "cut90.mpg", whole.substr(0, whole.size() * 9 / 10));
    std::string damaged = whole;
    for (std::size_t i = damaged.size() * 2 / 5; i < damaged.size() / 2; ++i)
        damaged[i] = static_cast<char>((i * 2654435761u) >> 11);
    Write(dir / "damaged.mpg", damaged);

    host.runList.RemoveAll(false);
    for (const char* name : {"cut90", "damaged"}) {
        auto item = std::make_unique<RunItem>();
        std::memset(item.get(), 0, sizeof(RunItem));
        cx::CopyText(item->szSource, (dir / (std::string(name) + ".mpg")).c_str());
        cx::CopyText(item->szOutput, (dir / (std::string(name) + ".wmv")).c_str());
        host.runList.Add(item.get());
        items.push_back(std::move(item));
    }
    TfmConvert w(host, nullptr, 1);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.GetState() == TfmConvert::csFinished || !w.isVisible(); }, 60000));
    EXPECT_EQ(w.GetState(), TfmConvert::csFinished);
    EXPECT_TRUE(Errors().empty());
    for (const char* name : {"cut90.wmv", "damaged.wmv"}) {
        const auto p = testsupport::Probe(dir / name);
        ASSERT_FALSE(p.empty()) << name;
        EXPECT_EQ(p.at("video.codec_name"), "wmv2") << name;
        EXPECT_GT(std::stod(p.at("format.duration")), 1.5) << name;
    }
}

TEST_F(TfmConvertBadMedia, ASourceDeletedWhileConvertingIsStillReadToTheEnd)
{
    const fs::path clip = LongClip();
    const fs::path out = dir / "out.wmv";
    SetRun(clip, out);
    auto w = BeginPaused();
    fs::remove(clip);
    Resume(*w);
    EXPECT_EQ(w->GetState(), TfmConvert::csFinished);
    EXPECT_TRUE(Errors().empty());
    EXPECT_NEAR(std::stod(testsupport::Probe(out).at("format.duration")), 8.0, 0.3);
}

// Off until the engine notices a source that shrinks under it: today the run
// ends as if the source were that short and is shown as a success.
TEST_F(TfmConvertBadMedia, ASourceCutShortWhileConvertingFailsTheRun)
{
    const fs::path clip = LongClip();
    const fs::path out = dir / "out.wmv";
    Write(out, "an earlier conversion");
    SetRun(clip, out);
    auto w = BeginPaused();
    fs::resize_file(clip, fs::file_size(clip) / 4);
    Resume(*w);
    EXPECT_EQ(w->GetState(), TfmConvert::csStopped);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Windows Media Encoder Internal Error: 8007001e"});
    EXPECT_EQ(Contents(out), "an earlier conversion");
}

TEST_F(TfmConvertBadMedia, AReadFaultWhileConvertingFailsTheRun)
{
    // A disc whose reads fail past the first quarter of the track.
    const fs::path clip = LongClip();
    const fs::path out = dir / "out.wmv";
    Write(out, "an earlier conversion");
    SetRun(clip, out);
    mce::ff::FailSourceReadsFrom(static_cast<std::int64_t>(fs::file_size(clip) / 4));
    auto w = BeginPaused();
    Resume(*w);
    mce::ff::FailSourceReadsFrom(-1);
    EXPECT_EQ(w->GetState(), TfmConvert::csStopped);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Windows Media Encoder Internal Error: 8007001e"});
    EXPECT_EQ(Contents(out), "an earlier conversion");
}

TEST_F(TfmConvertBadMedia, AnOutputFolderRemovedWhileConvertingFailsTheRun)
{
    const fs::path clip = LongClip();
    fs::create_directory(dir / "out");
    const fs::path out = dir / "out" / "clip.wmv";
    SetRun(clip, out);
    auto w = BeginPaused();
    fs::remove_all(dir / "out");
    Resume(*w);
    EXPECT_EQ(w->GetState(), TfmConvert::csStopped);
    EXPECT_EQ(Errors(), std::vector<std::string>{"The output folder \"" + (dir / "out").string() +
                                                 "\" does not exist: it may have been removed or renamed, or its "
                                                 "disc taken out. Choose another output folder."});
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(TfmConvertBadMedia, AReadOnlyOutputFolderFailsTheRunAndKeepsTheEarlierOutput)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "folder rights do not bind the superuser";
    const fs::path clip = LongClip();
    fs::create_directory(dir / "out");
    const fs::path out = dir / "out" / "clip.wmv";
    Write(out, "an earlier conversion");
    SetRun(clip, out);
    auto w = BeginPaused();
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec);
    Resume(*w);
    EXPECT_EQ(w->GetState(), TfmConvert::csStopped);
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"The output file cannot be written in the folder \"" + (dir / "out").string() +
                                       "\": there is no permission to write there, or it is read-only. "
                                       "Choose another output folder."});
    EXPECT_EQ(Contents(out), "an earlier conversion");
}

TEST_F(TfmConvertBadMedia, AFullDiscFailsTheRunAndKeepsTheEarlierOutput)
{
    const fs::path clip = LongClip();
    const fs::path out = dir / "out.wmv";
    Write(out, "an earlier conversion");
    const std::set<std::string> before = Names(dir.path());
    SetRun(clip, out);

    // This process's files may grow to 64 KiB while the run lasts; the
    // conversion needs several times that.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto w = Begin();
    const bool ended = QTest::qWaitFor([&] { return w->GetState() != TfmConvert::csRunning; }, 60000);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(ended);
    EXPECT_EQ(w->GetState(), TfmConvert::csStopped);
    EXPECT_EQ(Errors(), std::vector<std::string>{"There is no space left for the output file in the folder \"" +
                                                 dir.path().string() +
                                                 "\". Free some space there or choose another output folder."});
    EXPECT_EQ(Contents(out), "an earlier conversion");
    EXPECT_EQ(Names(dir.path()), before);
}

TEST_F(TfmConvertBadMedia, OddNamesConvertUnderExactlyThoseNames)
{
    const std::string name = "caf\xe9 $(touch pwned) `x` \"q\" 'r'\n-dash a:b";
    const fs::path src = dir / (name + ".mpg");
    const fs::path out = dir / (name + ".wmv");
    ASSERT_TRUE(testsupport::MakeClip(dir / "clip.mpg", 1.0, 176, 144, "25",
                                      {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}));
    fs::rename(dir / "clip.mpg", src);
    SetRun(src, out);
    auto w = Begin();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetState() != TfmConvert::csRunning; }, 60000));
    EXPECT_EQ(w->GetState(), TfmConvert::csFinished);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(testsupport::Probe(out).at("format.format_name"), "asf");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{src.filename().string(), out.filename().string()}));
}

} // namespace
