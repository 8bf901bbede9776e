#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <vector>

class QDBusMessage;

namespace talemo::runner {

// Whether the desktop session is a Wayland one ($XDG_SESSION_TYPE "wayland", or $WAYLAND_DISPLAY set). There
// the X display is XWayland, which hears only the input aimed at its own windows, so raw X input cannot serve
// keys pressed while another program has the focus.
bool isWaylandSession(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The desktop portal's GlobalShortcuts (org.freedesktop.portal.GlobalShortcuts): the Wayland way of keys that
// work while another program has the focus. The application names its shortcuts, each a map with "id",
// "description", "trigger" (the preferred trigger in the XDG shortcuts notation, "CTRL+m";
// empty: none) and "keys" (the W3C codes the shortcut stands for, modifiers first: "ControlLeft", "KeyM").
// The portal binds them (the desktop may ask the user and pick other keys); while a shortcut is held its keys
// are reported as pressed, in order, and released in the reverse order when it lets go.
//
// Every D-Bus call is asynchronous; the answers arrive through the event loop of the thread that made the
// object (the UI thread).
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const QString& code, bool down)> transition;
        // The portal cannot serve: no session bus, no portal or no GlobalShortcuts in it, or the session or
        // the binding was refused. `why` is for the log.
        std::function<void(const QString& why)> failed;
    };

    explicit GlobalShortcuts(Handlers handlers, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    // Binds `shortcuts` (the list above); a session is made on the first call. A list equal to the one bound
    // already does nothing; a new list is bound in a new session (the old one is closed).
    void bind(const QVariantList& shortcuts);
    // Lets go of every held shortcut and closes the session.
    void close();

    bool failedAlready() const { return failed_; }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);

private:
    enum class Step { none, creating, binding, bound };
    void createSession();
    void bindShortcuts();
    // Calls `method` with `arguments`; its request's Response then arrives in onResponse.
    void request(const QString& method, const QList<QVariant>& arguments, const QString& token);
    void fail(const QString& why);
    void releaseAll();
    void letGo(const QString& id);
    QString requestPath(const QString& token) const;

    Handlers handlers_;
    QVariantList wanted_;
    QVariantList bound_;
    QString session_;
    QString pendingRequest_;
    Step step_ = Step::none;
    bool failed_ = false;
    int tokens_ = 0;
    QStringList held_;  // ids of the shortcuts held now, in the order they went down
    std::vector<QString> heldKeys(const QString& id) const;
};

}  // namespace talemo::runner
