#include "DiscTitles.h"

#include <algorithm>

namespace disctitles {

std::vector<std::int32_t> DefaultTitles(const Titles& titles)
{
    std::vector<std::int32_t> episodes, main;
    for (const mce::TitleChoice& t : titles) {
        if (t.kind == "episode")
            episodes.push_back(t.number);
        else if (t.kind == "main")
            main.push_back(t.number);
    }
    return episodes.empty() ? main : episodes;
}

QString Clock(std::int64_t ms)
{
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 3600000)
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
}

QString TitleLine(const mce::TitleChoice& title)
{
    return QStringLiteral("Title %1 \u2013 %2 \u2013 %3")
        .arg(title.number)
        .arg(Clock(title.lengthMs), QString::fromStdString(title.kind));
}

const mce::TitleChoice* MainFeature(const Titles& titles)
{
    const mce::TitleChoice* best = nullptr;
    for (const mce::TitleChoice& t : titles) {
        if (!best || t.lengthMs > best->lengthMs)
            best = &t;
    }
    return best;
}

const mce::TitleChoice* TitleOfFile(const Titles& titles, const QString& fileName)
{
    const auto it = std::find_if(titles.begin(), titles.end(), [&fileName](const mce::TitleChoice& t) {
        return !t.titleFile.empty() && QString::fromStdString(t.titleFile).compare(fileName, Qt::CaseInsensitive) == 0;
    });
    return it == titles.end() ? nullptr : &*it;
}

const mce::TitleChoice* Numbered(const Titles& titles, std::int32_t number)
{
    const auto it =
        std::find_if(titles.begin(), titles.end(), [number](const mce::TitleChoice& t) { return t.number == number; });
    return it == titles.end() ? nullptr : &*it;
}

} // namespace disctitles
