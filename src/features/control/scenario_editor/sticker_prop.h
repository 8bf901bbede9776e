#pragma once

// The field of a sticker property: the chosen sticker's emoji (or that none is chosen, or that the id is
// not among the known stickers), a tap opening the sticker browser, and a button that clears the choice.
//
//   auto* prop = new StickerProp(key, onChanged, onPick);
//   prop->set(tr, title, value, stickers, readOnly);

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/sticker.gen.h"
#include "core/i18n/translator.h"

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {
class StickerPicture;
}  // namespace talemo::control

namespace talemo::expressions {
struct StickersState;
}

namespace talemo::control {

// The first known sticker with the id: in the user's packs in order, then the favourites, the recent ones,
// and the packs of the servers.
std::optional<contracts::StickerPayload> stickerById(const expressions::StickersState& stickers,
                                                     const QString& id);

class StickerProp : public QWidget {
public:
    StickerProp(const QString& key, std::function<void(std::optional<QString>)> onChanged,
                std::function<void(QWidget* field)> onPick);
    void set(const i18n::Translator& tr, const QString& title, const QString& value,
             const std::optional<contracts::StickerPayload>& found, bool readOnly);

private:
    std::function<void(std::optional<QString>)> onChanged_;
    std::function<void(QWidget*)> onPick_;
    ui::TextBox* title_;
    ui::ChromeButton* field_;
    QWidget* mark_;            // the placeholder icon, while no known sticker is chosen
    StickerPicture* picture_;  // the chosen sticker, 40 x 40
    ui::TextBox* label_;
    ui::ChromeButton* clear_;
    bool readOnly_ = false;
};

}  // namespace talemo::control
