// Drawing subtitles into the output frame: text through libass, bitmaps
// scaled from the source's canvas, both blended into the YUV picture.
#include <ass/ass.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstring>

#include "FfSubtitle.h"

namespace mce::ff {
namespace {

// The smallest em a line of text is laid out at, in output pixels: on a
// 160-line screen the usual script (16 points of 288 lines) would give
// capitals 6 pixels high, too small to read on a handheld; at 16 they are
// 11 to 12.
constexpr double kMinEmPixels = 16.0;

constexpr std::int64_t kUntimedLineMs = 4000;

// libass tells what fonts it picks, on every run: nothing a user can act on.
void Quiet(int, const char*, va_list, void*) {}

struct Yuv {
    int y, u, v;
};

// Limited-range BT.601, as the output pictures are.
Yuv ToYuv(int r, int g, int b)
{
    return {16 + (65481 * r + 128553 * g + 24966 * b) / 255000, 128 + (-37797 * r - 74203 * g + 112000 * b) / 255000,
            128 + (112000 * r - 93786 * g - 18214 * b) / 255000};
}

std::uint8_t Mix(int under, int over, int alpha)
{
    return static_cast<std::uint8_t>(under + ((over - under) * alpha + 127) / 255);
}

// Blends a w x h image at (x0, y0) into a YUV420P frame, clipped to it.
// alphaAt(x, y) and colourAt(x, y) give each pixel's cover (0-255) and colour.
template <class AlphaAt, class ColourAt>
void Blend(AVFrame* out, int x0, int y0, int w, int h, AlphaAt alphaAt, ColourAt colourAt)
{
    const int left = std::max(0, x0), top = std::max(0, y0);
    const int right = std::min(out->width, x0 + w), bottom = std::min(out->height, y0 + h);
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
        for (int x = left; x < right; ++x) {
            const int a = alphaAt(x - x0, y - y0);
            if (a)
                row[x] = Mix(row[x], colourAt(x - x0, y - y0).y, a);
        }
    }
    // Each chroma sample is covered by the mean of its four pixels.
    for (int cy = top / 2; cy <= (bottom - 1) / 2 && cy < (out->height + 1) / 2; ++cy) {
        std::uint8_t* u = out->data[1] + static_cast<std::ptrdiff_t>(cy) * out->linesize[1];
        std::uint8_t* v = out->data[2] + static_cast<std::ptrdiff_t>(cy) * out->linesize[2];
        for (int cx = left / 2; cx <= (right - 1) / 2 && cx < (out->width + 1) / 2; ++cx) {
            int sum = 0, best = 0, bx = 0, by = 0;
            for (int k = 0; k < 4; ++k) {
                const int x = 2 * cx + (k & 1) - x0, y = 2 * cy + (k >> 1) - y0;
                if (x < 0 || y < 0 || x >= w || y >= h || x + x0 >= right || y + y0 >= bottom)
                    continue;
                const int a = alphaAt(x, y);
                sum += a;
                if (a > best) {
                    best = a;
                    bx = x;
                    by = y;
                }
            }
            if (!sum)
                continue;
            const Yuv c = colourAt(bx, by);
            u[cx] = Mix(u[cx], c.u, sum / 4);
            v[cx] = Mix(v[cx], c.v, sum / 4);
        }
    }
}

} // namespace

// A bitmap subpicture: its pictures in RGBA on the stream's canvas, and
// the same scaled for the output frame as last drawn.
struct SubtitleOverlay::Bitmap {
    struct Picture {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<std::uint32_t> argb; // as FFmpeg's palettes hold it
        int scaledW = 0, scaledH = 0;
        // Scaled, in the output's colours: converted once, blended into
        // every picture it shows on.
        std::vector<Yuv> colour;
        std::vector<std::uint8_t> alpha;
    };
    std::int64_t startUs = 0, endUs = -1;
    // The canvas its pictures are placed on, as the stream said when it came.
    int canvasW = 0, canvasH = 0;
    // Flagged forced (a DVD's translation of a sign): what a choice of
    // forced subpictures only keeps.
    bool forced = false;
    std::vector<Picture> pictures;
};

SubtitleOverlay::SubtitleOverlay() = default;

SubtitleOverlay::~SubtitleOverlay()
{
    if (m_track)
        ass_free_track(m_track);
    if (m_renderer)
        ass_renderer_done(m_renderer);
    if (m_lib)
        ass_library_done(m_lib);
}

bool SubtitleOverlay::OpenText(const std::uint8_t* header, int size)
{
    m_lib = ass_library_init();
    if (!m_lib)
        return false;
    ass_set_message_cb(m_lib, Quiet, nullptr);
    m_renderer = ass_renderer_init(m_lib);
    m_track = ass_new_track(m_lib);
    if (!m_renderer || !m_track)
        return false;
    if (header && size > 0)
        ass_process_codec_private(m_track, reinterpret_cast<char*>(const_cast<std::uint8_t*>(header)), size);
    ass_set_fonts(m_renderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    return true;
}

void SubtitleOverlay::OpenBitmaps(int canvasW, int canvasH)
{
    std::lock_guard lock(m_mutex);
    m_canvasW = canvasW;
    m_canvasH = canvasH;
}

void SubtitleOverlay::Add(const AVSubtitle& sub, std::int64_t startUs, std::int64_t endUs)
{
    std::lock_guard lock(m_mutex);
    m_rendered = false; // a line may begin within what was rendered
    if (m_track) {
        // A line whose stream does not say how long it shows stays as long
        // as a line is read.
        const std::int64_t durationMs = endUs > startUs ? (endUs - startUs) / 1000 : kUntimedLineMs;
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            const AVSubtitleRect* r = sub.rects[i];
            if (r->type == SUBTITLE_ASS && r->ass)
                ass_process_chunk(m_track, r->ass, static_cast<int>(std::strlen(r->ass)), startUs / 1000, durationMs);
        }
        return;
    }
    if (m_canvasW <= 0 || m_canvasH <= 0)
        return;
    // A subpicture ends where the next begins, if not before.
    for (auto& b : m_bitmaps) {
        if (b->endUs < 0 || b->endUs > startUs)
            b->endUs = startUs;
    }
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->startUs = startUs;
    bitmap->endUs = endUs;
    bitmap->canvasW = m_canvasW;
    bitmap->canvasH = m_canvasH;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.rects[i];
        if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0 || !r->data[0] || !r->data[1])
            continue;
        if (r->flags & AV_SUBTITLE_FLAG_FORCED)
            bitmap->forced = true;
        Bitmap::Picture p;
        p.x = r->x;
        p.y = r->y;
        p.w = r->w;
        p.h = r->h;
        p.argb.resize(static_cast<std::size_t>(r->w) * r->h);
        const auto* palette = reinterpret_cast<const std::uint32_t*>(r->data[1]);
        const int colours = std::clamp(r->nb_colors, 0, 256);
        for (int y = 0; y < r->h; ++y) {
            for (int x = 0; x < r->w; ++x) {
                const int index = r->data[0][static_cast<std::ptrdiff_t>(y) * r->linesize[0] + x];
                p.argb[static_cast<std::size_t>(y) * r->w + x] = index < colours ? palette[index] : 0;
            }
        }
        bitmap->pictures.push_back(std::move(p));
    }
    m_bitmaps.push_back(std::move(bitmap));
}

bool SubtitleOverlay::Draw(AVFrame* out, std::int64_t us, const SubtitlePlacement& where)
{
    std::lock_guard lock(m_mutex);
    return m_track ? DrawText(out, us) : DrawBitmaps(out, us, where);
}

bool SubtitleOverlay::DrawText(AVFrame* out, std::int64_t us)
{
    if (m_assW != out->width || m_assH != out->height) {
        m_assW = out->width;
        m_assH = out->height;
        ass_set_frame_size(m_renderer, m_assW, m_assH);
        m_rendered = false;
        // Letters no smaller than can be read, by the script's own style.
        double em = 16, playResY = 288;
        if (m_track->n_styles > 0) {
            const int s = std::clamp(m_track->default_style, 0, m_track->n_styles - 1);
            em = m_track->styles[s].FontSize > 0 ? m_track->styles[s].FontSize : em;
        }
        if (m_track->PlayResY > 0)
            playResY = m_track->PlayResY;
        ass_set_font_scale(m_renderer, std::max(1.0, kMinEmPixels / (em * m_assH / playResY)));
    }
    // Laying the lines out again for every picture costs more than drawing
    // them: the last rendering is blended again while nothing changes.
    const long long nowMs = us / 1000;
    if (!m_rendered || nowMs < m_sameFrom || nowMs >= m_sameUntil) {
        m_images = ass_render_frame(m_renderer, m_track, nowMs, nullptr);
        KeepRendered(nowMs);
    }
    bool drawn = false;
    for (ASS_Image* img = m_images; img; img = img->next) {
        if (img->w <= 0 || img->h <= 0)
            continue;
        const int opacity = 255 - static_cast<int>(img->color & 0xFF);
        const Yuv c = ToYuv(img->color >> 24, (img->color >> 16) & 0xFF, (img->color >> 8) & 0xFF);
        Blend(
            out, img->dst_x, img->dst_y, img->w, img->h,
            [&](int x, int y) { return img->bitmap[static_cast<std::ptrdiff_t>(y) * img->stride + x] * opacity / 255; },
            [&](int, int) { return c; });
        drawn = true;
    }
    return drawn;
}

void SubtitleOverlay::KeepRendered(long long nowMs)
{
    m_sameFrom = LLONG_MIN;
    m_sameUntil = LLONG_MAX;
    m_rendered = true;
    for (int i = 0; i < m_track->n_events; ++i) {
        const ASS_Event& e = m_track->events[i];
        const long long end = e.Start + e.Duration;
        if (e.Start <= nowMs && nowMs < end) {
            m_sameFrom = std::max(m_sameFrom, e.Start);
            m_sameUntil = std::min(m_sameUntil, end);
            // Lines that move, fade, fill or scroll change with every picture.
            const char* text = e.Text ? e.Text : "";
            if ((e.Effect && *e.Effect) || std::strstr(text, "\\t(") || std::strstr(text, "\\move") ||
                std::strstr(text, "\\fad") || std::strstr(text, "\\k") || std::strstr(text, "\\K"))
                m_rendered = false;
        } else if (e.Start > nowMs) {
            m_sameUntil = std::min(m_sameUntil, e.Start);
        } else {
            m_sameFrom = std::max(m_sameFrom, end);
        }
    }
}

bool SubtitleOverlay::DrawBitmaps(AVFrame* out, std::int64_t us, const SubtitlePlacement& where)
{
    // Pictures come in order: what has ended is gone for good.
    while (!m_bitmaps.empty() && m_bitmaps.front()->endUs >= 0 && m_bitmaps.front()->endUs <= us)
        m_bitmaps.erase(m_bitmaps.begin());
    const int shownW = where.sourceW - where.cropLeft - where.cropRight;
    const int shownH = where.sourceH - where.cropTop - where.cropBottom;
    if (shownW <= 0 || shownH <= 0 || where.picture.width <= 0 || where.picture.height <= 0)
        return false;
    bool drawn = false;
    for (auto& b : m_bitmaps) {
        if (b->startUs > us || (b->endUs >= 0 && b->endUs <= us) || (m_forcedOnly && !b->forced))
            continue;
        // Canvas pixels to output pixels.
        const double sx = static_cast<double>(where.picture.width) / shownW * where.sourceW / b->canvasW;
        const double sy = static_cast<double>(where.picture.height) / shownH * where.sourceH / b->canvasH;
        for (Bitmap::Picture& p : b->pictures) {
            int w = std::max(1, static_cast<int>(std::lround(p.w * sx)));
            int h = std::max(1, static_cast<int>(std::lround(p.h * sy)));
            if (w > out->width || h > out->height) {
                const double fit = std::min(static_cast<double>(out->width) / w, static_cast<double>(out->height) / h);
                w = std::max(1, static_cast<int>(w * fit));
                h = std::max(1, static_cast<int>(h * fit));
            }
            // Where the margins cropped it, or off the frame: moved in whole.
            int x = where.picture.x +
                    static_cast<int>(std::lround((p.x * where.sourceW / double(b->canvasW) - where.cropLeft) *
                                                 where.picture.width / shownW));
            int y = where.picture.y +
                    static_cast<int>(std::lround((p.y * where.sourceH / double(b->canvasH) - where.cropTop) *
                                                 where.picture.height / shownH));
            x = std::clamp(x, 0, out->width - w);
            y = std::clamp(y, 0, out->height - h);
            if (p.scaledW != w || p.scaledH != h) {
                std::vector<std::uint32_t> scaled(static_cast<std::size_t>(w) * h, 0);
                std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(
                    p.w, p.h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
                if (!sws)
                    continue;
                const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(p.argb.data())};
                const int srcStride[4] = {p.w * 4};
                std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(scaled.data())};
                const int dstStride[4] = {w * 4};
                sws_scale(sws.get(), src, srcStride, 0, p.h, dst, dstStride);
                p.colour.resize(scaled.size());
                p.alpha.resize(scaled.size());
                for (std::size_t i = 0; i < scaled.size(); ++i) {
                    const std::uint32_t c = scaled[i];
                    p.alpha[i] = static_cast<std::uint8_t>(c >> 24);
                    p.colour[i] = ToYuv((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
                }
                p.scaledW = w;
                p.scaledH = h;
            }
            Blend(
                out, x, y, w, h, [&](int ix, int iy) { return static_cast<int>(p.alpha[iy * w + ix]); },
                [&](int ix, int iy) { return p.colour[iy * w + ix]; });
            drawn = true;
        }
    }
    return drawn;
}

} // namespace mce::ff
