#pragma once

// What can be done with one attachment outside the viewer's own controls: open it in the system's
// default application, save it to a chosen file, copy the picture or its address, and the context menu
// that offers them. Failures show a toast and leave one warning line in the log.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

#include "core/contracts/message.gen.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::media_ui {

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
// Puts the address on the clipboard as text.
QCoro::Task<> copyAttachmentAddress(QWidget* context, contracts::AttachmentPayload attachment);

// Writes bytes to `path` through a temporary file beside it; false when anything fails (the original
// file is then untouched).
bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The attachment's menu: open, save as, separator, copy image (pictures), copy address.
void showAttachmentContextMenu(QWidget* context, const contracts::AttachmentPayload& attachment,
                               std::optional<QRectF> anchorRect, std::optional<QPointF> globalPosition);

}  // namespace talemo::media_ui
