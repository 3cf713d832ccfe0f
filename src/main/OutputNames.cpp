#include "OutputNames.h"

#include <array>
#include <cctype>
#include <fstream>
#include <system_error>

namespace outputnames {
namespace {

// The volume label of an ISO 9660 image (a DVD image carries one beside its
// UDF tables): what a player shows as the disc's name. Empty when the file
// is no such image or has none. Only a name: a slash or a control character
// in it becomes "_".
std::string VolumeLabel(const std::filesystem::path& image)
{
    std::ifstream in(image, std::ios::binary);
    std::array<char, 72> pvd{}; // the primary volume descriptor up to its label's end
    if (!in.seekg(16 * 2048) || !in.read(pvd.data(), pvd.size()) || pvd[0] != 1 ||
        std::string(pvd.data() + 1, 5) != "CD001")
        return {};
    std::string label(pvd.data() + 40, 32);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    for (char& c : label) {
        if (c == '/' || std::iscntrl(static_cast<unsigned char>(c)))
            c = '_';
    }
    return label == "." || label == ".." ? std::string() : label;
}

} // namespace

std::filesystem::path OutputIn(const std::filesystem::path& folder, const std::filesystem::path& source,
                               const std::set<std::string>& taken)
{
    // A folder named with a slash at its end ("/media/Film/", a copied DVD)
    // is named by its last part.
    std::filesystem::path named = source;
    while (named.has_relative_path() && named.filename().empty())
        named = named.parent_path();
    const std::string stem = named.stem().string();
    if (stem.empty() || stem == "." || stem == "..")
        return {};
    for (int n = 1;; ++n) {
        std::filesystem::path candidate = folder / (n == 1 ? stem + ".wmv" : stem + " (" + std::to_string(n) + ").wmv");
        if (candidate.lexically_normal() != source.lexically_normal() && !taken.count(candidate.string()))
            return candidate;
    }
}

std::filesystem::path TitleOutputIn(const std::filesystem::path& folder, const std::filesystem::path& disc, int title,
                                    const std::set<std::string>& taken)
{
    std::filesystem::path named = disc;
    while (named.has_relative_path() && named.filename().empty())
        named = named.parent_path();
    // A VIDEO_TS folder is named by the disc folder that holds it.
    std::string last = named.filename().string();
    for (char& c : last)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (last == "VIDEO_TS")
        named = named.parent_path();
    // An image by the label it carries, else by its name without ".iso"; a
    // folder by its whole name ("Film.v2").
    std::error_code ec;
    const bool image = std::filesystem::is_regular_file(named, ec);
    std::string stem = image ? VolumeLabel(named) : std::string();
    if (stem.empty())
        stem = (image ? named.stem() : named.filename()).string();
    if (stem.empty() || stem == "." || stem == "..")
        return {};
    const std::string number = (title < 10 ? "0" : "") + std::to_string(title);
    return OutputIn(folder, folder / (stem + " - Title " + number + ".vob"), taken);
}

std::string WithWmvExtension(const std::string& output)
{
    if (output.empty() || output.back() == '/')
        return output;
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(output), ec))
        return output;
    const std::string name = std::filesystem::path(output).filename().string();
    const std::size_t dot = name.rfind('.');
    if (name == "." || name == "..")
        return output;
    if (dot == std::string::npos || dot == 0)
        return output + ".wmv"; // a leading dot starts a hidden name, not an extension
    if (dot + 1 == name.size())
        return output + "wmv";
    return output;
}

} // namespace outputnames
