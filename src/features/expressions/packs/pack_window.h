#pragma once

// The window of one sticker or emoji pack: its title, the author and size line, all its stickers in a
// grid, and what the signed-in user may do with it (install, remove, share, copy its link, and as owner
// delete it or hide the author). Opened from stickers in messages and in the expression panel, and for
// pack links.

#include <QCoroTask>
#include <QPointer>
#include <optional>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"
#include "features/expressions/stickers/sticker_links.h"
#include "shared/widgets/kit/screen.h"

class QPainter;
class QHBoxLayout;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class Layer;
class TextBox;
class ChromeButton;
class Avatar;
}  // namespace talemo::ui

namespace talemo::expressions {

class PaintedGrid;

enum class StickerPackRelation { own, added, foreign, builtin };
StickerPackRelation stickerPackRelation(const contracts::StickerPackPayload& pack,
                                        const std::optional<QString>& myUserId);
// "Yours", "Built in", "Anonymous" or the owner's name (none when the pack has none).
std::optional<QString> stickerPackAuthor(const i18n::Translator& tr,
                                         const contracts::StickerPackPayload& pack,
                                         const std::optional<QString>& myUserId);
QString stickerPackCount(const i18n::Translator& tr, const contracts::StickerPackPayload& pack);
// The author and count line: "author · count", or the count alone.
QString stickerPackLineText(const i18n::Translator& tr, const contracts::StickerPackPayload& pack,
                            const std::optional<QString>& myUserId);

// The author and count line of a pack: for the owner their avatar (18) and "Yours · count"; for another
// user's pack with a name the owner's avatar, the name in the link colour ("sticker-pack-author", a tap
// opens their profile) and "· count"; otherwise "author · count" or the count alone. The text keeps the key
// "sticker-pack-line".
class StickerPackLine : public QWidget {
public:
    StickerPackLine(qreal fontSize, int spacing, bool centered, QWidget* parent = nullptr);
    void setPack(const contracts::StickerPackPayload& pack);
    ui::TextBox* text() const { return text_; }

private:
    qreal fontSize_;
    ui::Avatar* avatar_ = nullptr;
    ui::ChromeButton* author_ = nullptr;
    ui::TextBox* authorText_ = nullptr;
    ui::TextBox* text_ = nullptr;
    std::optional<QString> ownerId_;
};

// A dashed rounded outline (1 pixel, dashes of 4 every 7 along each contour) of the whole size.
void paintDashedRRect(QPainter& painter, const QSizeF& size, const QColor& colour, qreal radius);

enum class PackWindowExit { edit, addFiles };

// The grid of the window for a content width: columns, gap, cell side and the height it takes (the
// largest height for desktop grids that scroll inside it).
struct PackGridShape {
    int columns = 5;
    qreal gap = 5;
    qreal side = 0;
    int rows = 0;
    qreal height = 0;      // as laid out (capped)
    qreal natural = 0;     // uncapped
    bool scrolls = false;  // natural > cap
};
// In the phone sheet: 4 columns 8 apart with cells of at most 86 (emoji: 7, 6, 48), at their natural height
// (the sheet scrolls).
PackGridShape packGridShape(bool emoji, int cellCount, qreal width, bool phone = false);

class StickerPackWindow : public ui::Screen {
public:
    // `sheet`: the phone form, shown in a sticker sheet.
    StickerPackWindow(StickerPackRef ref, ui::Layer* layer, QWidget* parent = nullptr, bool sheet = false);
    ~StickerPackWindow() override;

    // The pack shown now (live from the sticker state when the user holds it, else the fetched copy).
    std::optional<contracts::StickerPackPayload> current() const;
    const std::optional<QString>& busy() const { return busy_; }
    PaintedGrid* grid() const { return grid_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<> loadTask(QPointer<StickerPackWindow> self, StickerPackRef ref);
    static QCoro::Task<> runTask(QPointer<StickerPackWindow> self, QString name, int action,
                                 contracts::StickerPackPayload pack);
    static QCoro::Task<> deleteTask(QPointer<StickerPackWindow> self, contracts::StickerPackPayload pack);
    void run(const QString& name, int action);
    void rebuildButtons(const contracts::StickerPackPayload& pack, StickerPackRelation relation, bool guest);
    void rebuildGrid(const contracts::StickerPackPayload& pack, StickerPackRelation relation);
    void openMenu(const contracts::StickerPackPayload& pack);
    void showPreview(const QString& cellKey, bool held);
    void fitGrid();
    std::optional<QString> myId() const;
    int gridWidth() const;

    StickerPackRef ref_;
    QPointer<ui::Layer> layer_;
    std::optional<contracts::StickerPackPayload> loaded_;
    bool failed_ = false;
    std::optional<QString> busy_;
    state::Lifetime lifetime_;
    QWidget* loading_ = nullptr;
    ui::TextBox* loadingText_ = nullptr;
    QWidget* body_ = nullptr;
    ui::TextBox* title_ = nullptr;
    StickerPackLine* line_ = nullptr;
    ui::ChromeButton* menuButton_ = nullptr;
    PaintedGrid* grid_ = nullptr;
    QWidget* buttons_ = nullptr;
    QWidget* bar_ = nullptr;  // the phone bar around the buttons
    QHBoxLayout* buttonRow_ = nullptr;
    QString buttonsSignature_;
    QString gridSignature_;
    QHash<QString, contracts::StickerPayload> cells_;
    QPointer<QWidget> preview_;
    bool emojiGrid_ = false;
    int cellCount_ = 0;
    bool sheet_ = false;
};

// Opens the window for the pack (desktop: an app modal 520 wide; phone: a sticker sheet 640 high); completes
// when it is closed, and the pack editor its edit and add-files exits open has closed.
QCoro::Task<> showStickerPackWindow(QWidget* context, QString packId);
QCoro::Task<> showStickerPackWindowByLink(QWidget* context, StickerPackRef ref);
// Asks before deleting a pack: true only when the user confirmed.
QCoro::Task<bool> confirmStickerPackDelete(QWidget* context);
// The pack's link on the clipboard, with a toast.
void copyStickerPackLink(QWidget* context, const contracts::StickerPackPayload& pack);
// The forward dialog with the pack's link as the text to share.
void shareStickerPackToChat(QWidget* context, const contracts::StickerPackPayload& pack);

// Registers the window as the pack opener of the other screens.
void registerStickerPackWindow();

}  // namespace talemo::expressions
