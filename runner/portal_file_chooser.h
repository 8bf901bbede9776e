#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace talemo::runner {

// The desktop's file chooser, through the FileChooser interface of the desktop portal
// (org.freedesktop.portal.Desktop) on the session bus. Everything is asynchronous: the call, then the
// portal's Response signal on its request object; the UI thread never waits for the bus. When no portal
// answers the call (no session bus, no such service or method), `unavailable` runs instead and the caller
// shows a dialog of its own.
class PortalFileChooser : public QObject {
    Q_OBJECT
public:
    struct Request {
        bool save = false;
        bool multiple = false;
        bool folders = false;
        QString title;
        QString filterLabel;     // the one filter's name ("Files" when empty)
        QStringList extensions;  // without dots; none: no filter
        QString suggestedName;   // of a file to save
        QString parentWindow;    // "x11:<hex id>", or empty
    };

    // Asks the portal; exactly one of `done` (the chosen local paths, empty when cancelled or refused) and
    // `unavailable` runs, later. The chooser deletes itself then.
    static void ask(const Request& request, std::function<void(QStringList)> done,
                    std::function<void()> unavailable);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results);

private:
    PortalFileChooser(std::function<void(QStringList)> done, std::function<void()> unavailable);
    void start(const Request& request);
    bool listenOn(const QString& path);
    void finish(const QStringList& paths);
    void giveUp();

    std::function<void(QStringList)> done_;
    std::function<void()> unavailable_;
    QString listening_;
    bool finished_ = false;
};

}  // namespace talemo::runner
