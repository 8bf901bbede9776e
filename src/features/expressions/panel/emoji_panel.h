#pragma once

// The emoji grid of the expression panel and the stand-alone emoji picker: a search field with the skin
// tone swatch, one painted scroll view of sections (the frequently used emoji, the custom emoji packs when
// offered, then every group of the catalog) and, while a query is typed, the search results. A pick is
// reported as text; closing, inserting and sending are the owner's.

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::expressions {

class PaintedGrid;
class PanelSearchField;

struct EmojiPanelOptions {
    std::function<void(const QString&)> onPick{};
    bool withCustom = false;     // custom emoji sections and matches
    bool personalCustom = true;  // false: only the server's emoji packs
    std::optional<QString> serverId{};
    QString initialQuery{};
    bool autofocus = true;
    // The stand-alone picker: 26-pixel cells in rows of 41 pixels, section tabs at its foot, no custom emoji.
    bool picker = false;
    // The picker inside a sheet (the phone's pack editor): no frame of its own, an 8-pixel margin.
    bool embedded = false;
    // Several picks: the texts of the owner's set carry a check mark (the set is asked again after each
    // pick); `checkedMax` above 0 shows how many the set holds against it.
    std::function<QSet<QString>()> checked{};
    int checkedMax = 0;
    // Inside a surface of the owner's (the composer's panel, a sheet): no header, the tone swatch at the
    // search field's end. Otherwise the panel heads itself with the emoji icon, its title, the count of the
    // checked texts and the tone swatch, over a plain search field.
    bool bare = true;
    bool largeSearch = false;  // the larger search field of the phone's sheets
    // A line under the grid, taken over (the reaction limit line).
    QWidget* footer = nullptr;
    // Only these texts, in this order, under one heading and without a search field (a channel's own
    // reactions); plain emoji without a picture are left out, custom emoji always shown.
    std::optional<QStringList> allowed{};
};

class EmojiPanel : public ui::Screen {
public:
    explicit EmojiPanel(EmojiPanelOptions options, QWidget* parent = nullptr);
    ~EmojiPanel() override;

    PaintedGrid* grid() const { return grid_; }
    PanelSearchField* search() const { return search_; }
    // The text a cell picks (tests and the owner's keyboard handling).
    std::optional<QString> pickTextOf(const QString& cellKey) const;
    void pickCell(const QString& cellKey);
    // Whether the cell's text carries the check mark now.
    bool isChecked(const QString& cellKey) const;
    // The texts offered when the panel is given its allowed list, in their order (their cells are keyed
    // "allowed:" + text).
    const QStringList& allowedShown() const { return allowedShown_; }

protected:
    void refresh() override;

private:
    struct Cell {
        QString pick;
        QString file;                                     // catalog picture key
        std::optional<contracts::StickerPayload> custom;  // a custom emoji
        QString name;
    };
    void rebuild();
    void cycleTone();
    void jumpTo(const QString& sectionKey);
    void updateCheckedCount();

    EmojiPanelOptions options_;
    state::Lifetime lifetime_;
    PanelSearchField* search_ = nullptr;
    ui::ChromeButton* tone_ = nullptr;
    PaintedGrid* grid_ = nullptr;
    ui::TextBox* status_ = nullptr;
    ui::TextBox* checkedCount_ = nullptr;
    ui::TextBox* title_ = nullptr;      // the framed header's
    ui::TextBox* toneLabel_ = nullptr;  // beside the swatch
    QSet<QString> checkedNow_;
    QWidget* loading_ = nullptr;
    QWidget* tabs_ = nullptr;
    QHash<QString, Cell> cells_;
    QString query_;
    QStringList allowedShown_;
    int shownTone_ = -1;
    bool built_ = false;
};

// The colour of a skin tone swatch (0: no tone, 1..5 the modifiers); out-of-range tones are clamped.
QColor toneSwatchColour(int tone);

}  // namespace talemo::expressions
