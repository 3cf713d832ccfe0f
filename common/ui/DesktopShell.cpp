#include "DesktopShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QPointer>
#include <QUrl>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "Assert.h"
#include "DialogService.h"
#include "WinUtil.h"

namespace ui {
namespace {

// An absolute path's bytes, percent-encoded: file names are bytes, not
// necessarily UTF-8.
QUrl LocalFileUrl(const std::string& path)
{
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

void ShowAssertion(const char* text)
{
    QMessageBox::critical(nullptr, QStringLiteral("Assertion failed"), QString::fromUtf8(text));
}

} // namespace

// A text with a scheme ("file://", "https://") is an address; anything else is
// a local path. Either way the desktop gets a URL, never a command line.
QUrl ShellUrl(const std::string& text)
{
    if (text.rfind('/', 0) == 0)
        return LocalFileUrl(text);
    if (text.rfind("file:///", 0) == 0)
        return LocalFileUrl(text.substr(7)); // the product appends raw paths
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (s.startsWith(QLatin1String("file://")))
        return QUrl::fromLocalFile(s.mid(7));
    const QUrl url(s, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() ? url : QUrl::fromLocalFile(s);
}

namespace {

// Does the MIME list file name a program for one of the
// types? Lines read "type=app.desktop;other.desktop;"; associations the user
// removed do not count.
bool ListsProgramFor(const QString& file, const QStringList& types)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool removed = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            removed = line == QLatin1String("[Removed Associations]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (removed || eq <= 0 || !types.contains(line.left(eq).trimmed()))
            continue;
        if (!line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty())
            return true;
    }
    return false;
}

// Does any of the desktop's MIME lists name a program for one of the types?
bool DesktopListsProgramFor(const QStringList& types)
{
    QStringList files;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files << dir + QStringLiteral("/mimeapps.list");
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        files << dir + QStringLiteral("/mimeapps.list") << dir + QStringLiteral("/defaults.list")
              << dir + QStringLiteral("/mimeinfo.cache");
    for (const QString& file : files) {
        if (ListsProgramFor(file, types))
            return true;
    }
    return false;
}

// The graphical browsers the desktop's launcher tries when nothing else
// takes an address or file ($BROWSER first), as xdg-open does.
bool HaveBrowser()
{
    QStringList names;
    for (const QString& command : qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names << command.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    names << QStringLiteral("x-www-browser") << QStringLiteral("firefox") << QStringLiteral("firefox-esr")
          << QStringLiteral("chromium") << QStringLiteral("chromium-browser") << QStringLiteral("google-chrome")
          << QStringLiteral("epiphany") << QStringLiteral("konqueror") << QStringLiteral("falkon");
    for (const QString& name : names) {
        if (!name.isEmpty() && !QStandardPaths::findExecutable(name).isEmpty())
            return true;
    }
    return false;
}

} // namespace

bool DesktopHasProgramFor(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    return DesktopListsProgramFor(QStringList{mime.name()} + mime.aliases());
}

bool DesktopCanOpen(const QUrl& url)
{
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        return !QFileInfo::exists(path) || DesktopHasProgramFor(path) || HaveBrowser();
    }
    const QString scheme = url.scheme().toLower();
    return DesktopListsProgramFor({QStringLiteral("x-scheme-handler/") + scheme}) ||
           ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && HaveBrowser());
}

bool OpenOnDesktop(QWidget* owner, const std::string& text, const QString& what, const QString& program)
{
    // A folder address is shown as the folder's path, which is what the user
    // types into a file manager or a terminal.
    const QString where = QString::fromStdString(text.rfind("file://", 0) == 0 ? text.substr(7) : text);
    const QString refusal =
        QStringLiteral("No program is set up to open %1. Install %2, or open %3 yourself.").arg(what, program, where);
    // 0: no answer yet; 1, 2: taken or refused at once; 3: the answer comes later.
    auto answer = std::make_shared<int>(0);
    cx::ShellOpenThen(text.c_str(), [answer, box = QPointer<QWidget>(owner), refusal](bool took) {
        if (*answer == 0)
            *answer = took ? 1 : 2;
        if (!took)
            ShowErrorBox(box, refusal);
    });
    const bool refused = *answer == 2;
    *answer = 3;
    return !refused;
}

namespace {

// Where launchers' answers come back: an object of the window's thread. A
// launcher's thread posts through the box, which forgets the object when it
// goes, so an answer after the program has quit is dropped.
struct ReplyBox {
    std::mutex lock;
    QObject* target = nullptr;
};

std::shared_ptr<ReplyBox> Replies()
{
    static std::shared_ptr<ReplyBox> box;
    if (!box || !box->target) {
        box = std::make_shared<ReplyBox>();
        auto* target = new QObject(QCoreApplication::instance());
        box->target = target;
        QObject::connect(target, &QObject::destroyed, [b = box] {
            std::lock_guard lock(b->lock);
            b->target = nullptr;
        });
    }
    return box;
}

// The desktop's own launcher knows every association (parent kinds of file,
// each desktop's own lists) and says by its exit status whether anything
// took the address. It may stay until the program it started ends, so it is
// waited for on a thread of its own and outlives this program if need be.
void Launch(const QString& launcher, const QUrl& url, std::function<void(bool)> done)
{
    const QByteArray program = QFile::encodeName(launcher), address = url.toEncoded();
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(address.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) != 0) {
        done(false);
        return;
    }
    std::thread([pid, box = Replies(), done = std::move(done)]() mutable {
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // A launcher reaped by someone else has not said no.
        const bool took = r < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::lock_guard lock(box->lock);
        if (box->target)
            QMetaObject::invokeMethod(
                box->target, [done = std::move(done), took] { done(took); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace

void InstallDesktopShell()
{
    Replies();
    cx::SetShellLauncher([](const std::string& text, std::function<void(bool)> done) {
        const QUrl url = ShellUrl(text);
        const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (launcher.isEmpty())
            done(DesktopCanOpen(url) && QDesktopServices::openUrl(url)); // no launcher: our own look at the lists
        else
            Launch(launcher, url, std::move(done));
    });
    cx::SetCheckedShellOpener([](const std::string& text) {
        const QUrl url = ShellUrl(text);
        if (url.isLocalFile() && !DesktopHasProgramFor(url.toLocalFile()))
            return false;
        return QDesktopServices::openUrl(url);
    });
    cx::SetAssertDisplay(&ShowAssertion);
}

} // namespace ui
