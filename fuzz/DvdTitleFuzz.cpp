// Feeds mutated title-set tables (VTS_01_0.IFO) of a small copied DVD
// through title listing and the first seconds of playing the main feature:
// the disc's tables are a file from anywhere. Besides memory errors (the
// sanitizers) and hangs (-timeout: commands that loop, cells that lead
// nowhere must be stopped), it stops when a failure is not one of the
// engine's codes.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FfDvd.h"
#include "FfSource.h"
#include "FfmpegEngine.h"
#include "FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

fs::path g_disc;
constexpr int kPackets = 400; // a few seconds of a DVD title

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "dvd title check failed: %s\n", what);
        std::abort();
    }
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace

// libdvdread asks for whatever a damaged table's sizes say, however large,
// and goes on without the table when the allocation fails, as it must.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

// Some of libdvdread's ways out of a damaged table forget a block they
// allocated (a few bytes a disc); the engine's own handles are RAII and
// leak-checked by the tests.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdvdread.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // One 11 s title, as dvdauthor writes it; the seeds are its tables.
    const fs::path dir = fuzz::MakeScratchFolder();
    g_disc = dir / "disc";
    const std::string clip = (dir / "clip.mpg").string();
    Check(Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=720x576:r=25:d=11 -f lavfi -i sine=d=11 "
              "-target pal-dvd -b:v 300k " +
              clip),
          "ffmpeg made the clip");
    const std::string xml = (dir / "dvd.xml").string();
    {
        std::FILE* f = std::fopen(xml.c_str(), "w");
        Check(f != nullptr, "dvd.xml written");
        std::fprintf(f,
                     "<dvdauthor dest=\"%s\"><vmgm/><titleset><titles><pgc><vob file=\"%s\" "
                     "chapters=\"0,0:04,0:08\"/></pgc></titles></titleset></dvdauthor>",
                     g_disc.c_str(), clip.c_str());
        std::fclose(f);
    }
    Check(Run("VIDEO_FORMAT=PAL dvdauthor -x " + xml + " >/dev/null 2>&1"), "dvdauthor made the disc");
    fs::remove(g_disc / "VIDEO_TS" / "VTS_01_0.BUP"); // no backup to fall back on
    mce::FfmpegEngineFactory().Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::WriteInput((g_disc / "VIDEO_TS" / "VTS_01_0.IFO").string(), data, size);
    std::vector<mce::ff::DvdTitle> titles;
    const mce::Result listed = mce::ff::ReadDvdTitles(g_disc.string(), &titles);
    Check(mce::Succeeded(listed) ? !titles.empty() : titles.empty(), "titles listed only on success");
    mce::ff::Input in;
    const mce::Result r = mce::ff::Source::OpenInput(g_disc.string(), &in, false, 0, 1);
    if (mce::Failed(r) || !in.fmt)
        return 0;
    AVPacket* pkt = av_packet_alloc();
    for (int i = 0; i < kPackets && av_read_frame(in.fmt.get(), pkt) >= 0; ++i)
        av_packet_unref(pkt);
    av_packet_free(&pkt);
    return 0;
}
