// The words for the engine's failure codes: the encoder's own table and the
// engine's failures beyond it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "CxWMEncoder.h"

const WMEncError g_WMEncErrors[kWMEncErrorCount] = {
    {static_cast<std::int32_t>(0xC00D1B83u), "One or more codecs required to open this content could not be found."},
    {static_cast<std::int32_t>(0xC00D1B84u),
     "The archive file has the same name as an input file. Change one of the names before continuing."},
    {static_cast<std::int32_t>(0xC00D1BA6u),
     "A device used in the current active source for device control is no longer available."},
    {static_cast<std::int32_t>(0xC00D1B79u), "The local archive file name was not set."},
    {static_cast<std::int32_t>(0xC00D1B7Cu), "The specified crop values are not valid."},
    {static_cast<std::int32_t>(0xC00D1B8Au), "One or all of the specified sources are not working properly. Check "
                                             "that the sources are configured correctly."},
    {static_cast<std::int32_t>(0xC00D1BD1u), "The file transfer bit rate is not valid."},
    {static_cast<std::int32_t>(0xC00D1B9Fu), "The specified language is not valid."},
    {static_cast<std::int32_t>(0xC00D1BA0u), "The specified source type is not valid."},
    {static_cast<std::int32_t>(0xC00D1BE2u), "The pixel aspect ratio value must be between 1 and 255."},
    {static_cast<std::int32_t>(0xC00D1BE4u), "The profile must contain at least one audio or video stream."},
    {static_cast<std::int32_t>(0xC00D1BBFu), "The video bit rate setting is not valid."},
    {static_cast<std::int32_t>(0xC00D1BC9u), "The video buffer setting is not valid."},
    {static_cast<std::int32_t>(0xC00D1BC8u), "The video codec quality setting is not valid."},
    {static_cast<std::int32_t>(0xC00D1BC5u), "The video height setting is not valid."},
    {static_cast<std::int32_t>(0xC00D1B66u), "This operation is not allowed while encoding."},
    {static_cast<std::int32_t>(0xC00D1B74u), "This operation is not allowed while archiving."},
    {static_cast<std::int32_t>(0xC00D1B7Fu), "This operation is only allowed during encoding."},
};

namespace {

// The engine's own failures, beyond the encoder's table: said in plain
// words, since they name what the user can do about them.
struct EngineError {
    std::int32_t hr;
    const char* text;
};
const EngineError kEngineErrors[] = {
    {mce::rc::SizeLimitTooSmall, "The size limit cannot hold one second of the video at this screen size and "
                                 "quality. Choose a larger card or a smaller screen size."},
    {mce::rc::DvdCopyProtected, "This DVD is copy-protected: its pictures are scrambled and cannot be read. "
                                "Morvane Converter converts DVDs that are not protected."},
    {mce::rc::DvdTablesDamaged, "This DVD's tables are damaged: none of its titles can be played. Try the disc in "
                                "another drive, or copy its VIDEO_TS folder again."},
    {mce::rc::DvdChoiceMissing, "This DVD has no such title, angle or chapters as the ones chosen (or the source "
                                "is no DVD). Choose a title, angle and chapters that the disc lists."},
    {mce::rc::SubtitleUnreadable, "The chosen subtitles cannot be read: the file is not a subtitle file, or its "
                                  "text is in an encoding that cannot be told. Choose other subtitles or none, "
                                  "or save the file again as UTF-8."},
};

// Failures to write the output, which only the output meets: the engine
// reads its sources through other codes. %s is the output's folder.
const EngineError kOutputErrors[] = {
    {mce::rc::AccessDenied, "The output file cannot be written in the folder \"%s\": there is no permission to "
                            "write there, or it is read-only. Choose another output folder."},
    {mce::rc::DiskFull, "There is no space left for the output file in the folder \"%s\". Free some space there "
                        "or choose another output folder."},
    {mce::rc::PathNotFound, "The output folder \"%s\" does not exist: it may have been removed or renamed, or "
                            "its disc taken out. Choose another output folder."},
};

std::string FolderOf(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : full).parent_path().string();
}

} // namespace

std::string FormatEncoderError(std::int32_t hr, const std::string& outputPath)
{
    if (hr >= 0)
        return {};
    for (const EngineError& e : kEngineErrors) {
        if (e.hr == hr)
            return e.text;
    }
    for (const EngineError& e : kOutputErrors) {
        if (e.hr == hr && !outputPath.empty()) {
            const std::string text = e.text;
            const std::size_t at = text.find("%s");
            return text.substr(0, at) + FolderOf(outputPath) + text.substr(at + 2);
        }
    }
    char text[256];
    int titleSet = 0, part = 0;
    if (mce::rc::DvdPartOf(hr, &titleSet, &part)) {
        std::snprintf(text, sizeof text,
                      "A part of this DVD is missing: its longest title needs VTS_%02d_%d.VOB, which is not in "
                      "the VIDEO_TS folder. Copy the folder again, with all of its files.",
                      titleSet, part);
        return text;
    }
    for (const WMEncError& row : g_WMEncErrors) {
        if (row.hr == hr) {
            std::snprintf(text, sizeof text, "Windows Media Encoder Internal Error: %s", row.szText);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "Windows Media Encoder Internal Error: %x", static_cast<unsigned>(hr));
    return text;
}
