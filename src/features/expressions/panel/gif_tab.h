#pragma once

// The GIF page of the expression panel: the user's saved GIFs and the popular ones, a search of the shared
// catalog that pages on as the results scroll, and a pick callback that the composer sends from.

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/gif.gen.h"
#include "core/state/alive_token.h"
#include "shared/widgets/kit/screen.h"

class QPainter;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::expressions {

class GifPlayback;
class PaintedGrid;
class PanelSearchField;

class GifTab : public ui::Screen {
public:
    static constexpr auto searchDebounce = std::chrono::milliseconds(250);

    // `sheetMode`: the panel stands in a bottom sheet (the touch layout): a large search field, no category
    // strip, no playback or star on hover, and a long press opens a tile's menu.
    GifTab(std::function<void(const contracts::GifPayload&)> onPick, QWidget* parent = nullptr,
           bool sheetMode = false);
    ~GifTab() override;

    PaintedGrid* grid() const { return grid_; }
    PanelSearchField* search() const { return search_; }
    const std::optional<QString>& activeQuery() const { return active_; }
    std::optional<contracts::GifPayload> gifOf(const QString& cellKey) const;
    // The text of a hint row ("gif-hint:mine-empty", "gif-hint:popular-empty", "gif-hint:found-empty").
    QString hintOf(const QString& cellKey) const;

protected:
    void refresh() override;

private:
    void loadBrowse();
    void paintHint(QPainter& p, const QRectF& box, const QString& key);
    // Tiles are touched, not hovered: in sheet mode or the phone shell.
    bool touch() const;
    bool isSaved(const contracts::GifPayload& gif) const;
    bool starShown(const contracts::GifPayload& gif) const;
    contracts::GifPayload withSavedId(const contracts::GifPayload& gif) const;
    void toggleSaved(const contracts::GifPayload& gif);
    // At the pointer, or at the tile's rectangle (global) when it is given.
    void openTileMenu(const QString& key, QPoint globalPos, std::optional<QRectF> tileRect = std::nullopt);
    void runSearch();
    // The search field's text and the selected category's words.
    QString effectiveQuery() const;
    void moreFound();
    void rebuild();
    static QCoro::Task<> browseTask(QPointer<GifTab> self);
    static QCoro::Task<> searchTask(QPointer<GifTab> self, QString query);
    static QCoro::Task<> moreTask(QPointer<GifTab> self, QString query,
                                  std::vector<contracts::GifPayload> found);

    std::function<void(const contracts::GifPayload&)> onPick_;
    bool sheetMode_ = false;
    state::Lifetime lifetime_;
    PanelSearchField* search_ = nullptr;
    PaintedGrid* grid_ = nullptr;
    std::unique_ptr<state::ClockTimer> debounce_;
    std::optional<int> category_;
    std::vector<ui::ChromeButton*> categoryChips_;
    std::optional<QString> active_;
    std::optional<std::vector<contracts::GifPayload>> found_;
    std::int64_t total_ = 0;
    bool searching_ = false;
    bool loadingMore_ = false;
    QHash<QString, QString> hints_;  // hint rows by cell key
    // The video of the tile under the pointer, with a player of its own (outside the budget of the GIFs in
    // messages), made again when the pointer moves to another tile.
    QString hoverKey_;
    std::unique_ptr<GifPlayback> hoverVideo_;
    GifPlayback* hoverVideoFor(const QString& key, const contracts::GifPayload& gif);
};

}  // namespace talemo::expressions
