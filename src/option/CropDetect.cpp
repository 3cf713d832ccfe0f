#include "CropDetect.h"

#include <QApplication>
#include <QFile>

#include <string>

#include "CxWMEncoder.h"
#include "DialogService.h"
#include "OffThread.h"

namespace {

// The wait cursor until the engine has answered, whatever way it answers.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

BorderFinding DetectBorders(QWidget* owner, const QString& source, mce::CropMargins* margins)
{
    *margins = {};
    if (source.isEmpty() || !QFile::exists(source)) {
        ui::ShowErrorBox(owner, QStringLiteral("Invalid source video file, please select an existed video file and "
                                               "try again."));
        return BorderFinding::NotAsked;
    }
    std::string failure;
    bool unknown = false;
    {
        BusyCursor busy;
        // The engine reads pictures spread over the source, which on a disc
        // takes a while; the windows go on painting meanwhile.
        const std::string path = source.toUtf8().toStdString();
        ui::WaitOffThread([&] {
            CxWMEncoder session;
            if (!session.DetectCrop(path.c_str(), margins, &unknown)) {
                failure = session.GetErrorText();
                if (failure.empty())
                    failure = "The source's picture could not be read.";
            }
        });
    }
    if (!failure.empty()) {
        ui::Dialogs().Message(owner, QString::fromStdString(failure), QStringLiteral("Media Encoder Error"),
                              ui::Icon::Error, ui::Buttons::Ok);
        return BorderFinding::NotAsked;
    }
    if (unknown) {
        ui::ShowInformation(owner, QStringLiteral("Could not tell whether the video has black borders: too few of "
                                                  "its pictures could be judged (they are black or fading). Set "
                                                  "the margins by hand if it has them."));
        return BorderFinding::Unknown;
    }
    if (margins->left == 0 && margins->top == 0 && margins->right == 0 && margins->bottom == 0) {
        ui::ShowInformation(owner, QStringLiteral("No black borders were found."));
        return BorderFinding::None;
    }
    return BorderFinding::Found;
}
