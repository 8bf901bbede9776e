#pragma once

// What can be done with one attachment outside the viewer's own controls: open it in the system's
// default application, save it to a chosen file, copy the picture or its address, and the context menu
// that offers them. Failures show a toast and leave one warning line in the log.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/state/plug.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat {

// The attachment's url made absolute and, where it is a signed link about to expire, renewed.
QCoro::Task<QString> attachmentLink(state::ProviderContainer* container,
                                    contracts::AttachmentPayload attachment);

// Opens the link in the system's default application (web links only).
QCoro::Task<> openAttachment(QWidget* context, contracts::AttachmentPayload attachment);
// Asks for a file and downloads into it: the bytes go to a temporary file beside the target that replaces
// it only when complete, so a failure keeps the user's file as it was.
QCoro::Task<> saveAttachmentAs(QWidget* context, contracts::AttachmentPayload attachment);
// The same download into a path chosen already; false (and the original kept) on failure.
QCoro::Task<bool> saveAttachmentTo(QWidget* context, contracts::AttachmentPayload attachment, QString path);
// Puts the picture's first frame on the clipboard as "image/png", with its address as text.
QCoro::Task<> copyAttachmentImage(QWidget* context, contracts::AttachmentPayload attachment);
// Runs on the worker that encodes a copied picture, before it encodes (tests: a slow encoder); none: nothing.
// The function registered when the encoding starts is the one that runs.
extern state::Plug<void()> copyImageHook;
// Opens a sealed file of a safe with another application once unsealed. No safe media store unseals files
// in this build, so it reports that the file could not be opened ("safe.file.openFailed").
QCoro::Task<> openSafeFileWith(QWidget* context, contracts::AttachmentPayload attachment);
// Puts the address on the clipboard as text.
QCoro::Task<> copyAttachmentAddress(QWidget* context, contracts::AttachmentPayload attachment);

// The folder shared files are written into: "share" in the user's cache folder, readable by the user
// only (0700), emptied once at start by `sweepShareFolder`.
QString shareFolder();
void sweepShareFolder();
// The folder inside the share folder one attachment is written to: its id cleaned, else a hash of its url.
QString shareSubfolder(const contracts::AttachmentPayload& attachment);

// The system share: hands one file (path, MIME type, the rectangle the sheet comes from) to the desktop.
// The default reveals the file in the file manager over D-Bus, else opens its folder.
using SystemShare = std::function<QCoro::Task<bool>(QString path, QString mimeType, QRectF anchor)>;
void setSystemShare(SystemShare share);  // none: the default
// Whether a share runs (from the preparation to the desktop's answer); `changed` tells each turn.
class SystemShareBusy : public QObject {
    Q_OBJECT
public:
    static SystemShareBusy& instance();
    bool busy() const { return busy_; }
    void set(bool busy);

Q_SIGNALS:
    void changed(bool busy);

private:
    bool busy_ = false;
};
// Shares the attachment's file: written under its cleaned name into its folder inside the share folder
// (from the media cache when it holds the bytes, else downloaded), then handed to the system share. One
// share at a time: another one while it runs shares nothing and gives false.
QCoro::Task<bool> shareAttachment(QWidget* context, contracts::AttachmentPayload attachment, QRectF anchor);
// The phone shell's share: from low in the middle of the window, where the sheet rises from.
QCoro::Task<> shareAttachmentFromBelow(QWidget* context, contracts::AttachmentPayload attachment);

// Writes bytes to `path` through a temporary file beside it; false when anything fails (the original
// file is then untouched).
bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The attachment's menu: open, save as (save or share in the phone shell), separator, copy image
// (pictures), copy address. A sealed file of a safe offers "open" (with `onOpen`, for inline media) and
// "open with"; nothing for a sealed file this device cannot read.
void showAttachmentContextMenu(QWidget* context, const contracts::AttachmentPayload& attachment,
                               std::optional<QRectF> anchorRect, std::optional<QPointF> globalPosition,
                               std::function<void()> onOpen = {});

}  // namespace talemo::chat
