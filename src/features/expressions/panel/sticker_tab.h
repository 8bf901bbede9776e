#pragma once

// The sticker page of the expression panel: a strip of pack tiles beside one long ribbon of sections
// (favourites, recents, the server's packs, the user's packs), each a header over a grid of four columns;
// tiles jump to their section and the ribbon lights the tile of the section at its top. A typed word shows
// the stickers of those packs whose emoji or keywords match it.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "shared/widgets/kit/screen.h"

class QBoxLayout;

namespace talemo::expressions {
class EmojiCatalog;
}
namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ClockTimer;
}
namespace talemo::expressions {
struct StickersState;
}
namespace talemo::ui {
class KeyedRows;
struct MenuItem;
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::expressions {

class PaintedGrid;
class PanelSearchField;

enum class StickerSectionKind { faves, recents, server, pack };

struct StickerSection {
    StickerSectionKind kind = StickerSectionKind::pack;
    std::vector<contracts::StickerPayload> stickers;
    std::optional<contracts::StickerPackPayload> pack;
    QString key() const;       // "faves", "recents", "server:" + id, "pack:" + id
    QString ribbonId() const;  // "__faves__", "__recents__", "__server__", the pack id
};

struct StickerRibbonMetrics {
    qreal cellSize = 80;
    qreal stickerSize = 67;
    qreal gap = 8;
    qreal topInset = 2;
    qreal sectionGap = 10;
    static StickerRibbonMetrics desktop() { return {}; }
    static StickerRibbonMetrics phone() { return {86, 72, 8, 8, 10}; }
};

std::vector<StickerSection> stickerRibbonSections(
    const std::vector<contracts::StickerPayload>& faves,
    const std::vector<contracts::StickerPayload>& recents,
    const std::vector<contracts::StickerPackPayload>& serverPacks,
    const std::vector<contracts::StickerPackPayload>& ownPacks);
std::vector<qreal> stickerRibbonOffsets(const std::vector<StickerSection>& sections,
                                        const StickerRibbonMetrics& m);

// The emoji a typed word stands for: the word itself when it is an emoji, else the catalog's emoji with
// that keyword.
QStringList emojiForWord(const EmojiCatalog* catalog, const QString& word);
// Whether one of the sticker's emoji is in `bare`, else whether one of its keywords starts with `word`.
bool stickerMatches(const contracts::StickerPayload& sticker, const QStringList& bare, const QString& word);

// The ribbon offset remembered for the account's container: reopening the panel shows the ribbon there.
class StickerRibbonOffset : public state::Notifier<int> {
public:
    int build() override { return 0; }
    void remember(int offset) { setState(offset); }
};
extern const state::NotifierProvider<StickerRibbonOffset> stickerRibbonOffsetProvider;

// The actions a cell's menu offers, in order.
enum class StickerCellAction { send, fave, unfave, openPack, removeRecent };
std::vector<StickerCellAction> stickerCellActions(bool fave, bool keepFaves, bool offerSend, bool recents);

// The note beside the header of the local matches: none for an empty text or a query that is itself a
// catalog emoji; else "by word", with the word's first emoji when it has one.
std::optional<QString> stickerSearchNote(const i18n::Translator& tr, const std::optional<QString>& firstEmoji,
                                         const QString& text, bool queryIsEmoji);

class StickerTab : public ui::Screen {
public:
    static constexpr auto searchDebounce = std::chrono::milliseconds(300);

    // `phone`: the phone layout: the strip above the ribbon, larger cells and tiles, a large search field,
    // and instead of a context menu a held menu (with a send row) when the finger comes up after a preview.
    StickerTab(std::function<void(const contracts::StickerPayload&)> onPick, std::optional<QString> serverId,
               std::function<void()> onCreatePack, QWidget* parent = nullptr, bool phone = false);
    ~StickerTab() override;

    PaintedGrid* ribbon() const { return ribbon_; }
    PaintedGrid* results() const { return results_; }
    PanelSearchField* search() const { return search_; }
    const QString& lit() const { return lit_; }
    // The cell key of a sticker in a section ("faves", "pack:p1", "results").
    static QString cellKey(const QString& sectionKey, const QString& stickerId);
    std::optional<contracts::StickerPayload> stickerOf(const QString& cellKey) const;
    void jumpTo(const QString& ribbonId);

protected:
    void refresh() override;

private:
    std::vector<StickerSection> sections() const;
    void rebuildBrowse();
    void rebuildResults();
    // The remote search of the typed text, 300 ms after the last edit; answers for an older text are dropped.
    void searchSoon();
    // Whether the results view stands in for the browse view: a typed word or a chosen category.
    bool inResults() const;
    // Chooses a category of the strip, or clears it when it is the chosen one; then searches.
    void toggleCategory(int index);
    static QCoro::Task<> searchTask(QPointer<StickerTab> self, QString query, std::optional<int> category);
    void install(const QString& packId);
    void paintPackRow(QPainter& p, const QRectF& box, const QString& key, bool hovered);
    // The add chip of a found pack's row (viewport coordinates), when the row offers one.
    std::optional<QRectF> addChipOf(const QRectF& row, const contracts::StickerPackPayload& pack) const;
    bool packInstalled(const QString& packId) const;
    void rebuildStrip(const std::vector<StickerSection>& sections);
    void onRibbonScroll(int value, int maximum);
    void light(const QString& ribbonId);
    void openMenu(const QString& cellKey, QPoint globalPos);
    // The phone's menu of the sticker last shown by the hold preview, as the finger comes up.
    void openHeldMenu(const QString& cellKey);
    // The rows of a cell's menu (desktop context menu or phone held menu).
    std::vector<ui::MenuItem> menuItems(const QString& cellKey);
    // Shows the held cell's sticker large over the window; "" ends the preview.
    void holdPreview(const QString& cellKey);
    void paintStickerCell(QPainter& p, const QRectF& box, const QString& key, bool hovered,
                          qreal stickerSize);

    std::function<void(const contracts::StickerPayload&)> onPick_;
    bool phone_ = false;
    StickerRibbonMetrics metrics_;
    QString held_;  // the cell the hold preview shows
    std::optional<QString> serverId_;
    std::function<void()> onCreatePack_;
    state::Lifetime lifetime_;
    PanelSearchField* search_ = nullptr;
    QWidget* browse_ = nullptr;
    QWidget* loadState_ = nullptr;  // the ring while the first load runs, or its failure with a retry
    QWidget* loadRing_ = nullptr;
    QWidget* loadFailed_ = nullptr;
    QWidget* strip_ = nullptr;
    QBoxLayout* stripColumn_ = nullptr;
    PaintedGrid* ribbon_ = nullptr;
    PaintedGrid* results_ = nullptr;
    QHash<QString, contracts::StickerPayload> cells_;
    std::unique_ptr<ui::KeyedRows> stripTiles_;
    QPointer<QWidget> preview_;
    QString lit_;
    bool jumping_ = false;  // a tile's jump glides the ribbon: the scroll does not light other tiles
    QString query_;
    std::optional<int> category_;  // the chosen category of the strip (desktop), by its index
    QWidget* categoryStrip_ = nullptr;
    std::vector<ui::ChromeButton*> categoryChips_;
    std::unique_ptr<state::ClockTimer> searchTimer_;
    std::optional<std::vector<contracts::StickerPackPayload>> foundPacks_;
    std::optional<std::vector<contracts::StickerPayload>> foundStickers_;
    bool searching_ = false;
    QString installing_;
    bool restored_ = false;
};

}  // namespace talemo::expressions
