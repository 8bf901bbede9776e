#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace talemo::runner {

// One running instance per profile. The first start of a profile holds an exclusive lock on a file and
// listens on a local socket, both named from the profile; a later start of the same profile finds the lock
// taken, hands its command line to the running instance over the socket and ends. The socket listens from the
// moment the lock is taken, so a hand-over that arrives while the first instance is still starting waits in
// the socket's queue and is answered once serving begins. Different profiles use different names and never
// reach each other.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "talemo-single-instance", or "talemo-single-instance-<profile>" for a profile (already validated).
    static QString instanceName(const std::optional<QString>& profile);
    // The folder of the lock and the socket: $XDG_RUNTIME_DIR, else a "talemo-<uid>" folder in the temporary
    // folder, else "talemo/run" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache); the first of them
    // that is a real folder of this user that nobody else may enter (made with mode 0700 when missing). A
    // folder that another user could reach is never used: whoever holds the lock there would receive every
    // start's command line. None when no candidate passes.
    static std::optional<QString> defaultFolder();

    // Tries to become the first instance of `name` with its lock and socket in `folder`. No event loop is
    // needed yet.
    SingleInstance(QString name, QString folder);
    ~SingleInstance() override;

    bool isFirst() const { return first_; }
    QString socketPath() const;

    // Second instance: sends `arguments` to the running instance and waits for its receipt. The running
    // instance may still be starting; it is given up to `timeoutMs`. True when the receipt came.
    bool forward(const QStringList& arguments, int timeoutMs = 10000);

    // First instance, once the application object exists: answers the waiting and all later hand-overs.
    void startServing();

    // Each hand-over's arguments, in arrival order. Those that arrived before a receiver was set are kept and
    // given to it at once.
    void setReceiver(std::function<void(const QStringList&)> receiver);

private:
    void acceptPending();
    void deliver(const QStringList& arguments);

    QString name_;
    QString folder_;
    bool first_ = false;
    int lockFd_ = -1;
    int listenFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> receiver_;
    std::vector<QStringList> queued_;
};

// The framing of one hand-over: a 32-bit big-endian length, then the arguments as a QDataStream QStringList.
QByteArray encodeHandOver(const QStringList& arguments);
// The arguments of a complete frame in `buffer` (consumed), none while incomplete; throws std::runtime_error
// for a frame that is too long or unreadable.
std::optional<QStringList> decodeHandOver(QByteArray& buffer);

}  // namespace talemo::runner
