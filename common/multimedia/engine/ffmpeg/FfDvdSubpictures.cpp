// A DVD title's subtitle streams as its tables describe them: which
// subpicture stream serves the picture's shape, its language and kind, and
// the colour table the subpictures' colour numbers refer to.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "FfDvd.h"

extern "C" {
#include <dvdread/ifo_types.h>
}

namespace mce::ff {

void ReadSubpictures(const ifo_handle_t* vts, const pgc_t* pgc, DvdTitle* t)
{
    const vtsi_mat_t* mat = vts->vtsi_mat;
    // A wide picture is converted whole, so its subpictures are those made
    // for the wide screen, not for letterbox or pan-scan on a 4:3 set.
    const bool wide = mat->vts_video_attr.display_aspect_ratio == 3;
    for (int i = 0; i < 32 && i < mat->nr_of_vts_subp_streams; ++i) {
        const std::uint32_t control = pgc->subp_control[i];
        if (!(control & 0x80000000u))
            continue;
        const subp_attr_t& attr = mat->vts_subp_attr[i];
        DvdSubpicture s;
        s.streamId = 0x20 + static_cast<int>((control >> (wide ? 16 : 24)) & 0x1f);
        if (attr.type == 1 && attr.lang_code != 0xffff && attr.lang_code != 0)
            s.language = {static_cast<char>(std::tolower(attr.lang_code >> 8)),
                          static_cast<char>(std::tolower(attr.lang_code & 0xff))};
        s.kind = attr.code_extension;
        t->subtitles.push_back(s.language);
        t->subpictures.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < t->palette.size(); ++i)
        t->palette[i] = pgc->palette[i];
}

std::string DvdSubpictureKind(int kind)
{
    switch (kind) {
    case 2:
    case 6:
    case 14:
        return "large";
    case 3:
    case 7:
    case 15:
        return "children's";
    case 5:
        return "captions";
    case 9:
        return "forced";
    case 13:
        return "commentary";
    default:
        return {};
    }
}

std::string DvdPaletteOption(const std::array<std::uint32_t, 16>& palette)
{
    // The table is in limited-range BT.601 YCrCb; the decoder takes RGB.
    std::string text;
    for (const std::uint32_t c : palette) {
        const double y = 1.164 * (static_cast<int>((c >> 16) & 0xff) - 16);
        const int cr = static_cast<int>((c >> 8) & 0xff) - 128;
        const int cb = static_cast<int>(c & 0xff) - 128;
        const auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", channel(y + 1.596 * cr), channel(y - 0.813 * cr - 0.391 * cb),
                      channel(y + 2.018 * cb));
        text += (text.empty() ? "" : ",") + std::string(hex);
    }
    return text;
}

} // namespace mce::ff
