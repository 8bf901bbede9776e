#pragma once

// Toasts that leave the application window: shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus). One toast per identifier: showing one again replaces
// it; a click brings the main window forward and runs the toast's action. Toasts are silent (the callers
// play their own sound). The table of shown toasts is one per process, so toasts shown before an account
// switch can be closed after it. Failures are logged and never reach the caller.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <map>
#include <optional>

namespace talemo::platform {

struct NativeToast {
    QString id;                    // the caller's identifier (a notification id)
    std::optional<QString> group;  // the user id the toast belongs to
    QString title;
    std::optional<QString> subtitle;  // a background account's name
    QString body;
    QString actionLabel;  // the label of the toast's default action ("" when the service shows none)
    std::function<void()> onClick;
};

class NativeToasts : public QObject {
    Q_OBJECT
public:
    // At most this many toasts are remembered; the oldest are forgotten first.
    static constexpr std::size_t kMaxRemembered = 200;

    // The one instance of the process (its table of shown toasts outlives account switches).
    static NativeToasts& instance();
    // Whether the instance has been made and hears the service's clicks and closes (it needs the session
    // bus); the window's binding makes it at start so a click on an early toast is heard.
    static bool listening();

    void show(NativeToast toast);
    // Closes the toast with that identifier. `group` names the group when this process does not know the
    // toast (the service's ids of an earlier run are not ours to close).
    void dismiss(const QString& id, const std::optional<QString>& group = std::nullopt);
    // Closes every toast of the group that this process showed.
    void dismissGroup(const QString& group);
    // Shows the main window and gives it focus (the click of a toast): a window hidden in the tray is
    // shown, a minimised one restored, a maximised one stays maximised.
    static void bringWindowForward(const QString& activationToken = {});

    // The most user-perceived characters (grapheme clusters) the service gets of a summary and of a body.
    static constexpr int kMaxSummaryGraphemes = 200;
    static constexpr int kMaxBodyGraphemes = 1000;
    // The texts the service gets for a toast: the summary and the body (a subtitle leads the body), each cut
    // at a grapheme boundary to its most. With `markup` (the service reads body markup) the body is escaped.
    static std::pair<QString, QString> serviceTexts(const NativeToast& toast, bool markup);

    // What the service said it can do (GetCapabilities), asked again when its owner changes.
    const QStringList& capabilities() const { return capabilities_; }
    // The toasts known now, by identifier (a pending one has service id 0).
    std::size_t rememberedCount() const { return active_.size(); }
    // Activation tokens kept for toasts of this process until they are clicked or closed.
    std::size_t heldTokenCount() const { return tokens_.size(); }
    bool remembers(const QString& id) const { return active_.count(id) > 0; }
    // The service's id of a known toast (0 while Notify has not answered).
    quint32 serviceIdOf(const QString& id) const {
        const auto found = active_.find(id);
        return found == active_.end() ? 0 : found->second.serviceId;
    }

Q_SIGNALS:
    // The service answered GetCapabilities.
    void capabilitiesChanged();

private Q_SLOTS:
    void onActionInvoked(uint serviceId, const QString& action) { onAction(serviceId, action); }
    void onNotificationClosed(uint serviceId, uint reason) { onClosed(serviceId, reason); }
    void onActivationToken(uint serviceId, const QString& token);

private:
    NativeToasts();
    struct Shown {
        quint64 serial = 0;     // tells a toast from a later one under the same identifier
        quint32 serviceId = 0;  // 0 until Notify answers
        std::optional<QString> group;
        std::function<void()> onClick;
    };
    void askCapabilities();
    void onAction(quint32 serviceId, const QString& action);
    void onClosed(quint32 serviceId, quint32 reason);
    void close(quint32 serviceId, const char* word);
    void remember(const QString& id, Shown shown);
    void forget(QString id);  // by value: callers pass the key of the entry it erases
    std::map<QString, Shown>::iterator findService(quint32 serviceId);

    std::map<QString, Shown> active_;
    std::list<QString> order_;  // identifiers, oldest first
    std::map<quint32, QString> tokens_;
    QStringList capabilities_;
    quint64 nextSerial_ = 1;
    bool listening_ = false;
};

}  // namespace talemo::platform
