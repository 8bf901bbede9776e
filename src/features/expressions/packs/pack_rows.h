#pragma once

// The pieces the pack settings pages share: the meta line of a pack, its strip of previews, the pressable
// pack row with its trailing buttons, group labels and the settings rows with a control at the end.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"
#include "features/expressions/expressions_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/keyed.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class TextBox;
class Screen;
class ReorderableList;
}  // namespace talemo::ui

namespace talemo::expressions {

// The count, then who made it (for the user's own packs "You" or "Anonymous"), then the pack's origin,
// joined by " · ".
QString stickerPackMeta(const i18n::Translator& tr, const contracts::StickerPackPayload& pack,
                        const std::optional<QString>& userId);

// The first four stickers of the pack at `size`, 3 apart, with empty slots up to four (or, without
// `emptySlots`, only as many places as the pack has stickers).
class StickerPackPreviews : public QWidget {
public:
    StickerPackPreviews(contracts::StickerPackPayload pack, int size, QWidget* parent = nullptr,
                        bool emptySlots = true);
    void setPack(const contracts::StickerPackPayload& pack);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int places() const;
    contracts::StickerPackPayload pack_;
    int size_;
    bool emptySlots_;
    state::Lifetime lifetime_;
};

// The card of a pack found by its link: a bordered, rounded card with the pack's first four stickers at 44
// (no empty slots), then the title over the subtitle, each on one line.
class StickerPackLinkCard : public QWidget {
public:
    explicit StickerPackLinkCard(QWidget* parent = nullptr);
    // Shows the pack (keyed "expressions-link-card:" + its id), or hides the card for none.
    void setPack(const std::optional<contracts::StickerPackPayload>& pack, const QString& subtitle);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StickerPackPreviews* previews_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* subtitle_ = nullptr;
};

struct StickerPackRowOptions {
    QString meta;
    std::vector<QWidget*> trailing;
    int previewSize = PackRowMetrics::stickerPreview;
    bool handle = true;      // the six-dot grip
    bool draggable = false;  // the grip shows the grab hand
    bool tappable = true;
    std::function<void()> onTap;  // without it a tap opens the pack window
    QString metaKey;              // default "sticker-pack-meta:" + id
};

// A pressable, rounded row in a bordered box: grip, previews, title over meta, a spinner while busy, then
// the trailing controls.
class StickerPackSettingsRow : public ui::ChromeButton {
public:
    StickerPackSettingsRow(contracts::StickerPackPayload pack, StickerPackRowOptions options,
                           QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    void setMeta(const QString& meta);
    const contracts::StickerPackPayload& pack() const { return pack_; }

private:
    contracts::StickerPackPayload pack_;
    StickerPackRowOptions options_;
    QWidget* spinner_ = nullptr;
    ui::TextBox* meta_ = nullptr;
    bool busy_ = false;
};

// An icon button (box 34, icon 18) keyed `key` with a tooltip.
ui::ChromeButton* packIconButton(const QString& key, ui::AppIconName icon, const QString& tooltip,
                                 std::function<void()> onTap, bool danger = false);
// A group label (12, upper case, muted).
ui::TextBox* packGroupLabel(const QString& text);
// A row of title over hint and a control at the end, keyed `key`.
QWidget* settingsControlRow(const QString& key, const QString& title, const QString& hint, QWidget* control);

// The rows of a reorderable list kept by key: begin(), add(key, look, make) for each row in order, end().
// A row whose look equals (==) the one it was made from keeps its widget, which moves to its new place; a
// changed look makes that row again; the rows of keys not added go. With a gap each row sits in a slot of
// its own with `gap` below it but the last: the slot is kept with its row, and its margin follows as the row
// becomes or stops being the last. The list is given its rows only when they changed, so that a refresh
// that changes nothing leaves a drag alone; a drop the state has not followed is put back.
class KeyedListRows {
public:
    explicit KeyedListRows(ui::ReorderableList* list, int gap = 0) : list_(list), gap_(gap) {}
    void begin() {
        picks_.begin();
        shown_.clear();
    }
    template <class D, class Make>
    QWidget* add(const QString& key, D look, Make make) {
        QWidget* shown = picks_.pick(key, std::move(look), [&] { return slotFor(make()); });
        shown_.push_back(shown);
        return rowIn(shown);
    }
    void end();
    // The row of `key` (inside its slot), or nullptr.
    QWidget* at(const QString& key) const { return rowIn(picks_.at(key)); }

private:
    QWidget* slotFor(QWidget* row) const;
    QWidget* rowIn(QWidget* shown) const;

    ui::ReorderableList* list_;
    int gap_;
    ui::KeyedPicks picks_;
    std::vector<QWidget*> shown_;
};

// A settings page of packs in an app modal `width` wide: a header titled by `title` over the page made by
// `make` in a scroll area at least `minHeight` high; the dialog is keyed `key`.
void openPackPageModal(QWidget* from, const QString& key, int width, int minHeight,
                       std::function<ui::Screen*(QWidget* parent)> make,
                       std::function<QString(const ui::Screen& page)> title);

}  // namespace talemo::expressions
