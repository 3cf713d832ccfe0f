#include "OutputNames.h"

#include <cctype>
#include <system_error>

namespace outputnames {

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
    const std::string stem = named.stem().string();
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
