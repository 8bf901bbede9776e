#pragma once

// The small widgets of the workshop's screens: a catalogue tile, a filter chip, the official badge, a tag,
// a button no wider than its label and a package command line (the tick row is the kit's check row).

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/workshop.gen.h"
#include "core/i18n/translator.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/check_row.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

// The colour of the workshop's warnings (staff notices, destructive commands).
QColor workshopWarning(const ui::Tokens& t);

// A rounded toggle pill; selected: tinted with the accent.
class WorkshopChip : public ui::ChromeButton {
public:
    WorkshopChip(const QString& key, QWidget* parent = nullptr);
    void set(const QString& label, bool selected, std::function<void()> onTap,
             std::optional<ui::AppIconName> icon = std::nullopt);
    bool selected() const { return selected_; }
    QString label() const;

private:
    ui::AppIcon* icon_;
    ui::TextBox* text_;
    bool selected_ = false;
};

// The seal and "Official", in the accent colour.
QWidget* makeWorkshopOfficialBadge(const i18n::Translator& tr, const QString& key, QWidget* parent = nullptr);
// A small muted text on a tinted rounded ground.
QWidget* makeWorkshopTag(const QString& text, QWidget* parent = nullptr);
// A kit button no wider than its label; no action disables it.
ui::AppButton* makeWorkshopButton(const QString& key, const QString& label, std::function<void()> onTap,
                                  ui::AppButtonKind kind, ui::AppButtonSize size = ui::AppButtonSize::compact,
                                  std::optional<ui::AppIconName> icon = std::nullopt);

// One catalogue tile: name (with the official badge and a status), author · version · kind, the
// description, tags, installs and rating, and an optional footer.
class WorkshopCardTile : public ui::ChromeButton {
public:
    WorkshopCardTile(const i18n::Translator& tr, const contracts::WorkshopItemCard& card,
                     std::function<void()> onTap, QWidget* footer = nullptr, QWidget* parent = nullptr);
    const contracts::WorkshopItemCard& card() const { return card_; }

private:
    contracts::WorkshopItemCard card_;
};

// One command a package sends: its kind in a 64 px column, a warning for a destructive one, the text in
// mono ("—" when empty).
class WorkshopCommandLine : public QWidget {
public:
    WorkshopCommandLine(const contracts::WorkshopCommand& command,
                        std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);
};

// A labelled tick box; without a change action it does not respond (the kit's one check row).
using WorkshopCheckRow = ui::CheckRow;

// The words of a card's second line: author · version · kind.
QString workshopCardMeta(const i18n::Translator& tr, const contracts::WorkshopItemCard& card);

}  // namespace talemo::control
