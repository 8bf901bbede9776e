#pragma once

// How a server icon is chosen: an image file from the system's open dialog, cropped in the avatar crop
// modal, kept as a choice (the create-server dialog uploads it once the server exists) or uploaded at once
// for an existing server. Also the create-server dialog's icon slot and the preview of a choice.

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/state/provider.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::servers::dialogs {

// A picked and cropped icon, not uploaded yet.
struct IconChoice {
    contracts::AvatarCrop crop;
    QString file;
    bool operator==(const IconChoice&) const = default;
};

// Picks an icon for the dialog given as context; none when nothing was picked or the crop was not
// confirmed.
using IconPick = std::function<QCoro::Task<std::optional<IconChoice>>(QPointer<QWidget> context)>;
// The pick the create-server dialog uses: by default the open dialog and the crop modal.
extern const state::Provider<IconPick> serverIconPickProvider;

// Picks, crops and uploads a new icon for an existing server; an upload failure stays in the crop modal.
QCoro::Task<> showServerIconPicker(QPointer<QWidget> context, state::ProviderContainer* container,
                                   QString serverId);

// The preview of a choice: the crop of the picked image, rounded (24).
class CroppedIcon : public QWidget {
public:
    explicit CroppedIcon(QWidget* parent = nullptr);
    // Decodes again (off the UI thread) only when the file differs.
    void setChoice(const IconChoice& choice);
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static QCoro::Task<> decode(QPointer<CroppedIcon> self, QString file);

    std::optional<IconChoice> choice_;
    QImage image_;
};

// The 80 × 80 slot of the create-server dialog ("create-server-icon"): a dashed outline with a camera
// icon and a label, or the picked icon ("create-server-icon-picture").
class ServerIconSlot : public ui::ChromeButton {
public:
    ServerIconSlot(const QString& label, QWidget* parent = nullptr);
    void setIcon(const std::optional<IconChoice>& icon);
    CroppedIcon* picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* empty_;
    CroppedIcon* picture_;
    bool hasIcon_ = false;
};

}  // namespace talemo::servers::dialogs
