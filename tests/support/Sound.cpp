#include "Sound.h"

#include <cmath>
#include <regex>

#include "Media.h"

namespace testsupport {

bool MakeFilm(const std::filesystem::path& out)
{
    const std::string quiet = "if(between(t,40,46),0.025,1)";
    const std::string graph = "[1]highpass=f=400,highpass=f=400,lowpass=f=2500,lowpass=f=2500,"
                              "volume='1.0*(0.55+0.45*sin(2*PI*3*t))*" +
                              quiet +
                              "':eval=frame[dlg];"
                              "[2]lowpass=f=150,lowpass=f=150,volume='if(between(t,24,24.5),4,0.03)*" +
                              quiet +
                              "':eval=frame,"
                              "asplit=4[fl][fr][sl][sr];"
                              "anullsrc=r=48000:cl=mono,atrim=duration=60[lfe];"
                              "[fl][fr][dlg][lfe][sl][sr]join=inputs=6:channel_layout=5.1(side):"
                              "map=0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-SL|5.0-SR[a]";
    return Ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "color=c=gray:s=160x120:r=25:d=60",
                   "-f",
                   "lavfi",
                   "-i",
                   "anoisesrc=c=pink:r=48000:a=0.5:seed=7:d=60",
                   "-f",
                   "lavfi",
                   "-i",
                   "anoisesrc=c=brown:r=48000:a=0.5:seed=3:d=60",
                   "-filter_complex",
                   graph,
                   "-map",
                   "0:v",
                   "-map",
                   "[a]",
                   "-c:v",
                   "mpeg2video",
                   "-b:v",
                   "300k",
                   "-c:a",
                   "ac3",
                   "-b:a",
                   "384k",
                   "-f",
                   "vob",
                   out.string()});
}

namespace {

// The last number after `label` in text; NAN when there is none.
double LastNumber(const std::string& text, const std::string& label)
{
    const std::regex re(label + R"(\s*(-?[0-9.]+|-inf))");
    double v = NAN;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        v = (*it)[1] == "-inf" ? -INFINITY : std::stod((*it)[1]);
    return v;
}

} // namespace

Loudness MeasureLoudness(const std::filesystem::path& file)
{
    const CommandResult r = Run({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file.string(), "-vn", "-af",
                                 "ebur128=peak=true", "-f", "null", "-"});
    Loudness l;
    const auto summary = r.err.find("Summary:");
    if (r.exitCode != 0 || summary == std::string::npos)
        return l;
    const std::string text = r.err.substr(summary);
    l.integrated = LastNumber(text, "I:");
    l.truePeak = LastNumber(text, "Peak:");
    l.ok = !std::isnan(l.integrated) && !std::isnan(l.truePeak);
    return l;
}

double MeanLevel(const std::filesystem::path& file, double from, double seconds, const std::string& filter)
{
    const std::string chain = filter.empty() ? "volumedetect" : filter + ",volumedetect";
    const CommandResult r = Run({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-ss", std::to_string(from), "-t",
                                 std::to_string(seconds), "-i", file.string(), "-vn", "-af", chain, "-f", "null", "-"});
    const double v = LastNumber(r.err, "mean_volume:");
    return r.exitCode == 0 && !std::isnan(v) ? v : 0;
}

} // namespace testsupport
