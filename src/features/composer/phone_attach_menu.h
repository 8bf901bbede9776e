#pragma once

// The phone composer's attach menu: a small menu above the composer with the three sources of files (photos
// and videos, the camera, any file) and, outside safes, the message colour with the remembered colour's
// swatch. Also the three pickers the menu runs, each inside the native-modal guard.

#include <QCoroTask>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace talemo::composer {

enum class PhoneAttachPick { photos, camera, file, color };

struct PhoneAttachMenuSetup {
    QRectF composer;  // the composer's rectangle, global
    qreal lift = 0;   // 56 while a voice bar or resume card sits above the dock
    bool vault = false;
    std::optional<QString> color;  // the remembered colour's name
};

// The point the menu opens above (x 8 in from the window's left edge, y the composer's top minus the lift),
// and the band that is dimmed meanwhile (from 56 under the window's top down to that point), both global.
QPointF phoneAttachMenuAnchor(const QRectF& window, const PhoneAttachMenuSetup& setup);
QRectF phoneAttachMenuDim(const QRectF& window, const PhoneAttachMenuSetup& setup);

// Opens the menu (route "attach-menu", 236 wide, 8 above the anchor) and gives the row chosen, none when it
// was dismissed.
QCoro::Task<std::optional<PhoneAttachPick>> showPhoneAttachMenu(QWidget* context, PhoneAttachMenuSetup setup);

// The file dialog with several files and no filter; the dialog filtered to photos and videos. Cancelled:
// empty.
QCoro::Task<QStringList> pickAttachFiles();
QCoro::Task<QStringList> pickAttachMedia();

}  // namespace talemo::composer
