#include "features/expressions/packs/pack_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/packs/pack_convert.h"
#include "features/expressions/packs/pack_editor.h"
#include "features/expressions/packs/sticker_sheets.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

using contracts::StickerPackPayload;
using contracts::StickerPayload;

namespace {

constexpr int kWindowWidth = PackWindowMetrics::width;
constexpr int kSidePadding = PackWindowMetrics::side;
constexpr int kContentWidth = kWindowWidth - 2 * kSidePadding;
const QString kAddCell = QStringLiteral("sticker-pack-add-cell");
const QString kTilePrefix = QStringLiteral("sticker-pack-tile:");

enum PackAction { actionAdd = 0, actionRemove = 1, actionDelete = 2 };

// The held sticker large over the dimmed window with its emoji under it. It stays above the window's
// layers (the pack card is one of them); the held press stays with the grid, and the preview ends with the
// hold.
class PackStickerPreview : public QWidget {
public:
    explicit PackStickerPreview(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("sticker-hold-preview"));
        setGeometry(window->rect());
        ui::envOf(window).layers().addAbove(this);
    }
    void showSticker(const StickerPayload& sticker) {
        if (column_ && shown_ == sticker.id) return;
        delete column_;
        shown_ = sticker.id;
        column_ = new StickerPreviewColumn(sticker, this);
        column_->setAttribute(Qt::WA_TransparentForMouseEvents);
        column_->move((width() - column_->width()) / 2, (height() - column_->height()) / 2);
        column_->show();
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, static_cast<int>(255 * 0.62)));
    }

private:
    QPointer<StickerPreviewColumn> column_;
    QString shown_;
};

std::optional<QString> userIdOf(state::ProviderContainer& c) {
    const auto& user = c.read(accounts::authControllerProvider).user;
    if (!user) return std::nullopt;
    return user->id;
}

}  // namespace

StickerPackRelation stickerPackRelation(const StickerPackPayload& pack,
                                        const std::optional<QString>& myUserId) {
    if (myUserId && pack.ownerId && *pack.ownerId == *myUserId) return StickerPackRelation::own;
    if (!pack.ownerId && !pack.anonymous) return StickerPackRelation::builtin;
    if (!pack.installed || pack.archived) return StickerPackRelation::foreign;
    return StickerPackRelation::added;
}

std::optional<QString> stickerPackAuthor(const i18n::Translator& tr, const StickerPackPayload& pack,
                                         const std::optional<QString>& myUserId) {
    switch (stickerPackRelation(pack, myUserId)) {
        case StickerPackRelation::own:
            return tr.t("stickers.window.yours");
        case StickerPackRelation::builtin:
            return tr.t("stickers.window.builtin");
        default:
            break;
    }
    if (pack.anonymous) return tr.t("stickers.window.anonymous");
    return pack.ownerName;
}

QString stickerPackCount(const i18n::Translator& tr, const StickerPackPayload& pack) {
    const auto n = static_cast<std::int64_t>(pack.stickers.size());
    return pack.isEmoji() ? tr.plural("stickers.window.countEmoji", n)
                          : tr.plural("stickers.window.count", n);
}

QString stickerPackLineText(const i18n::Translator& tr, const StickerPackPayload& pack,
                            const std::optional<QString>& myUserId) {
    const QString count = stickerPackCount(tr, pack);
    const auto author = stickerPackAuthor(tr, pack, myUserId);
    if (author && !author->isEmpty()) return *author + QStringLiteral(" · ") + count;
    return count;
}

StickerPackLine::StickerPackLine(qreal fontSize, int spacing, bool centered, QWidget* parent)
    : QWidget(parent), fontSize_(fontSize) {
    setObjectName(QStringLiteral("sticker-pack-line-row"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    if (centered) row->addStretch(1);
    ui::AvatarSpec look;
    look.size = PackWindowMetrics::lineAvatar;
    avatar_ = new ui::Avatar(look, this);
    row->addWidget(avatar_, 0, Qt::AlignVCenter);
    author_ = new ui::ChromeButton(this);
    author_->setObjectName(QStringLiteral("sticker-pack-author"));
    author_->setFeedback(ui::ChromeFeedback::overlay);
    authorText_ =
        new ui::TextBox({}, ui::TextStyle::of(fontSize, 400, 1.55).lines(1).ink(ui::Ink::accent200), author_);
    authorText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    author_->contentLayout()->addWidget(authorText_);
    author_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    author_->setOnTap([this] {
        if (ownerId_) {
            const state::Owner owner(this);
            state::spawnFor(owner)(accounts::openProfileOf(this, *ownerId_),
                                   QStringLiteral("sticker pack author"));
        }
    });
    row->addWidget(author_, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox({}, ui::TextStyle::of(fontSize, 400, 1.55).lines(1).ink(ui::Ink::n400), this);
    text_->setObjectName(QStringLiteral("sticker-pack-line"));
    row->addWidget(text_, centered ? 0 : 1, Qt::AlignVCenter);
    if (centered) row->addStretch(1);
}

void StickerPackLine::setPack(const StickerPackPayload& pack) {
    state::ProviderContainer* c = ui::envOf(this).container();
    if (!c) return;
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    const auto& user = c->read(accounts::authControllerProvider).user;
    const std::optional<QString> me = user ? std::optional<QString>(user->id) : std::nullopt;
    const QString count = stickerPackCount(tr, pack);
    ui::AvatarSpec look;
    look.size = PackWindowMetrics::lineAvatar;
    ownerId_.reset();
    if (user && stickerPackRelation(pack, me) == StickerPackRelation::own) {
        look.name = user->username;
        look.userId = user->id;
        try {
            if (const auto rest = c->read(net::restPortProvider))
                look.imageUrl = rest->mediaObjectUrl(user->avatarId).value_or(QString());
        } catch (const std::exception&) {
            // No REST client (tests): the letters stand in.
        }
        avatar_->setSpec(look);
        avatar_->show();
        author_->hide();
        text_->setText(tr.t("stickers.window.yours") + QStringLiteral(" · ") + count);
        return;
    }
    if (pack.ownerId && pack.ownerName && !pack.ownerName->isEmpty()) {
        look.name = *pack.ownerName;
        look.userId = *pack.ownerId;
        avatar_->setSpec(look);
        avatar_->show();
        ownerId_ = pack.ownerId;
        authorText_->setText(*pack.ownerName);
        author_->show();
        text_->setText(QStringLiteral("· ") + count);
        return;
    }
    avatar_->hide();
    author_->hide();
    text_->setText(stickerPackLineText(tr, pack, me));
}

void paintDashedRRect(QPainter& painter, const QSizeF& size, const QColor& colour, qreal radius) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    // The rounded rectangle is one closed contour: dashes of 4 start every 7 pixels along it.
    const qreal length = outline.length();
    for (qreal start = 0; start < length; start += PackWindowMetrics::dashPitch) {
        const qreal end = std::min(start + PackWindowMetrics::dash, length);
        QPainterPath dash;
        const int steps = 4;
        for (int i = 0; i <= steps; ++i) {
            const qreal at = start + (end - start) * i / steps;
            const QPointF point = outline.pointAtPercent(outline.percentAtLength(at));
            if (i == 0)
                dash.moveTo(point);
            else
                dash.lineTo(point);
        }
        painter.drawPath(dash);
    }
    painter.restore();
}

PackGridShape packGridShape(bool emoji, int cellCount, qreal width, bool phone) {
    using M = PackWindowMetrics;
    PackGridShape shape;
    if (phone) {
        shape.columns = emoji ? M::phoneEmojiColumns : M::phoneColumns;
        shape.gap = emoji ? M::phoneEmojiGap : M::phoneGap;
    } else {
        shape.columns = emoji ? M::emojiColumns : M::columns;
        shape.gap = emoji ? M::emojiGap : M::gap;
    }
    // The phone grid never scrolls inside itself: the sheet scrolls it.
    const qreal cap = phone ? std::numeric_limits<qreal>::infinity() : emoji ? M::emojiCap : M::cap;
    if (cellCount <= 0) return shape;
    shape.side = (width - shape.gap * (shape.columns - 1)) / shape.columns;
    if (phone) shape.side = std::min<qreal>(shape.side, emoji ? M::phoneEmojiCell : M::phoneCell);
    shape.rows = (cellCount + shape.columns - 1) / shape.columns;
    shape.natural = shape.rows * shape.side + (shape.rows - 1) * shape.gap;
    shape.scrolls = shape.natural > cap;
    shape.height = shape.scrolls ? cap : shape.natural;
    return shape;
}

StickerPackWindow::StickerPackWindow(StickerPackRef ref, ui::Layer* layer, QWidget* parent, bool sheet)
    : Screen(parent), ref_(std::move(ref)), layer_(layer), sheet_(sheet) {
    setObjectName(QStringLiteral("sticker-pack-window"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("sticker-pack-loading"));
    loading_->setFixedHeight(PackWindowMetrics::loadingHeight);
    auto* loadingColumn = new QVBoxLayout(loading_);
    loadingText_ = new ui::TextBox(
        {}, ui::TextStyle::of(PackWindowMetrics::loadingText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(loadingText_);
    loadingColumn->addStretch(1);
    column->addWidget(loading_);

    body_ = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(sheet_ ? 0 : PackWindowMetrics::spacing);
    // The menu button: 36 with three dots on the desktop, 44 with the outlined dots on the phone.
    const int menuBox = sheet_ ? PackWindowMetrics::sheetMenu : PackWindowMetrics::menu;
    menuButton_ = new ui::ChromeButton(body_);
    menuButton_->setObjectName(QStringLiteral("pack-window-menu"));
    menuButton_->setFixedSize(menuBox, menuBox);
    menuButton_->setRadius(PackWindowMetrics::menuRadius);
    auto* dots = new ui::AppIcon(sheet_ ? ui::AppIconName::dotsThreeOutline : ui::AppIconName::dotsThree,
                                 PackWindowMetrics::menuIcon, std::nullopt, menuButton_);
    dots->setInk(ui::Ink::n400);
    dots->setGeometry((menuBox - PackWindowMetrics::menuIcon) / 2,
                      (menuBox - PackWindowMetrics::menuIcon) / 2, PackWindowMetrics::menuIcon,
                      PackWindowMetrics::menuIcon);
    dots->setAttribute(Qt::WA_TransparentForMouseEvents);
    menuButton_->setOnTap([this] {
        if (const auto pack = current()) openMenu(*pack);
    });
    if (sheet_) {
        // The sheet's head: the close button, the title over the pack line, the menu button.
        line_ =
            new StickerPackLine(PackWindowMetrics::sheetLineText, PackWindowMetrics::sheetLineSpacing, true);
        auto* sheetHead = new StickerSheetHead({}, line_, menuButton_, {}, body_);
        title_ = sheetHead->title();
        bodyColumn->addWidget(sheetHead);
    } else {
        auto* head = new QHBoxLayout;
        head->setSpacing(PackWindowMetrics::headSpacing);
        auto* headText = new QVBoxLayout;
        headText->setSpacing(PackWindowMetrics::headTextSpacing);
        title_ = new ui::TextBox(
            {}, ui::TextStyle::of(PackWindowMetrics::titleText, PackWindowMetrics::titleWeight,
                                  PackWindowMetrics::titleLine)
                    .lines(1)
                    .ink(ui::Ink::n100));
        title_->setObjectName(QStringLiteral("sticker-pack-title"));
        line_ = new StickerPackLine(PackWindowMetrics::lineText, PackWindowMetrics::lineSpacing, false);
        headText->addWidget(title_);
        headText->addWidget(line_);
        head->addLayout(headText, 1);
        head->addWidget(menuButton_, 0, Qt::AlignTop);
        // The close button: an X of 18 in a 36 box, muted at rest, in the title colour under the pointer.
        auto* close = makeStickerCloseButton(PackWindowMetrics::close, PackWindowMetrics::closeIcon,
                                             QStringLiteral("pack-window-close"), body_);
        close->setOnTap([this] {
            if (layer_) layer_->close();
        });
        head->addWidget(close, 0, Qt::AlignTop);
        bodyColumn->addLayout(head);
    }

    grid_ = new PaintedGrid(body_);
    grid_->setObjectName(QStringLiteral("sticker-pack-grid"));
    grid_->installEventFilter(this);
    grid_->paintCell = [this](QPainter& p, const QRectF& box, const QString& key, bool hovered) {
        const ui::Tokens& t = ui::tokensOf(this);
        const bool holding = !grid_->heldCell().isEmpty();
        const bool lit = holding ? grid_->heldCell() == key : hovered;
        if (lit)
            ui::paintRoundedBox(p, box, PackWindowMetrics::cellRadius, ui::tint(t.text, 0.07), std::nullopt);
        if (key == kAddCell) {
            p.save();
            p.translate(box.topLeft());
            paintDashedRRect(p, box.size(), t.step(700), PackWindowMetrics::cellRadius);
            p.restore();
            using M = PackWindowMetrics;
            paintAppIcon(p,
                         QRectF(box.center() - QPointF(M::addIcon / 2, M::addIcon / 2),
                                QSizeF(M::addIcon, M::addIcon)),
                         ui::AppIconName::plus, M::addIcon, t.step(400));
            return;
        }
        const auto it = cells_.constFind(key);
        if (it == cells_.constEnd()) return;
        const qreal edge = box.width() * (emojiGrid_ ? 19.0 / 28.0 : 79.0 / 92.0);
        const QRectF inner(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
        paintSticker(p, inner, *it, ExpressionEnv{&container(), lifetime_.token()}, std::nullopt, &*it);
    };
    grid_->onTap = [this](const QString& key) {
        if (key == kAddCell) {
            if (layer_ && !busy_) layer_->close(PackWindowExit::addFiles);
            return;
        }
        // A ready sticker opens large; a pending one has no tap.
        const auto it = cells_.constFind(key);
        if (it != cells_.constEnd() && !it->pending) {
            const state::Owner owner(this);
            state::spawnFor(owner)(showStickerPreview(this, *it), QStringLiteral("sticker preview"));
        }
    };
    grid_->onHold = [this](const QString& key) { showPreview(key, true); };
    grid_->onHoldMove = grid_->onHold;
    grid_->onHoldEnd = [this] { showPreview({}, true); };
    if (sheet_) {
        // The grid scrolls with the sheet; the buttons stay in a bar under it.
        auto* scroll = new QScrollArea(body_);
        scroll->setObjectName(QStringLiteral("sticker-pack-scroll"));
        ui::makePlainScroll(scroll);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget;
        auto* padded = new QVBoxLayout(inner);
        padded->setContentsMargins(PackWindowMetrics::sheetSide, PackWindowMetrics::sheetTop,
                                   PackWindowMetrics::sheetSide, PackWindowMetrics::sheetSide);
        padded->setSpacing(0);
        padded->addWidget(grid_);
        padded->addStretch(1);
        scroll->setWidget(inner);
        // The sheet's own ground shows through (the scroll area fills what it holds).
        inner->setAutoFillBackground(false);
        grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        bodyColumn->addWidget(scroll, 1);
    } else {
        bodyColumn->addWidget(grid_);
    }

    buttons_ = new QWidget(body_);
    buttons_->setObjectName(QStringLiteral("pack-window-buttons"));
    buttonRow_ = new QHBoxLayout(buttons_);
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(PackWindowMetrics::buttonSpacing);
    if (sheet_) {
        // The bar: a line over it, 16 at the sides, 10 above, the sheet's bottom inset under it.
        auto* bar = new StickerSheetBar(body_);
        bar->setObjectName(QStringLiteral("pack-window-bar"));
        auto* barColumn = new QVBoxLayout(bar);
        barColumn->setContentsMargins(PackWindowMetrics::barSide, PackWindowMetrics::barTop,
                                      PackWindowMetrics::barSide,
                                      static_cast<int>(stickerSheetBottomInset(this)));
        barColumn->addWidget(buttons_);
        bodyColumn->addWidget(bar);
        bar_ = bar;
    } else {
        bodyColumn->addWidget(buttons_);
    }
    column->addWidget(body_, 1);
    body_->hide();

    watch(i18n::translatorProvider);
    watch(stickersControllerProvider);
    watch(accounts::authControllerProvider);

    // The sticker state is loaded beside the fetch, so that a pack the user holds shows from it at once.
    QPointer<StickerPackWindow> self(this);
    state::scheduleMicrotask([self] {
        if (!self) return;
        const state::Owner owner(self.data());
        state::spawnFor(owner)(self->container().read(stickersControllerProvider.notifier()).ensureLoaded(),
                               QStringLiteral("sticker pack window state"));
    });
    state::spawnFor(this)(loadTask(self, ref_), QStringLiteral("sticker pack window load"));
    refresh();
}

StickerPackWindow::~StickerPackWindow() {
    lifetime_.end();
    if (preview_) preview_->deleteLater();
}

std::optional<QString> StickerPackWindow::myId() const {
    return userIdOf(container());
}

std::optional<StickerPackPayload> StickerPackWindow::current() const {
    const StickersState& s = read(stickersControllerProvider);
    const std::vector<StickerPackPayload> packs(s.packs.begin(), s.packs.end());
    const auto held = packOfLink(packs, ref_, loaded_ ? std::optional<QString>(loaded_->id) : std::nullopt);
    if (held) return held;
    return loaded_;
}

QCoro::Task<> StickerPackWindow::loadTask(QPointer<StickerPackWindow> self, StickerPackRef ref) {
    if (!self) co_return;
    try {
        auto task = self->container()
                        .read(stickersControllerProvider.notifier())
                        .getPackByLink(ref.packId, ref.shortName);
        StickerPackPayload pack = co_await std::move(task);
        if (!self) co_return;
        self->loaded_ = pack;
        self->failed_ = false;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("stickers window.load.error: ") +
                                           stickerRefusalCode(std::current_exception()));
        if (!self) co_return;
        self->failed_ = !self->loaded_.has_value();
    }
    self->refresh();
}

void StickerPackWindow::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto pack = current();
    if (!pack) {
        loading_->show();
        body_->hide();
        loadingText_->setText(failed_ ? tr.t("stickers.loadFailed") : QStringLiteral("…"));
        return;
    }
    loading_->hide();
    body_->show();
    body_->setObjectName(QStringLiteral("sticker-pack-window:") + pack->id);
    const auto me = myId();
    const auto& user = read(accounts::authControllerProvider).user;
    const bool guest = user && user->guestAccount;
    const StickerPackRelation relation = stickerPackRelation(*pack, me);
    title_->setText(pack->title);
    line_->setPack(*pack);
    rebuildGrid(*pack, relation);
    rebuildButtons(*pack, relation, guest);
}

void StickerPackWindow::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    fitGrid();
}

bool StickerPackWindow::eventFilter(QObject* watched, QEvent* event) {
    // The grid gets its width after the window's own resize: its height follows its width.
    if (watched == grid_ && event->type() == QEvent::Resize) fitGrid();
    return Screen::eventFilter(watched, event);
}

int StickerPackWindow::gridWidth() const {
    // A grid not laid out yet has a stand-in width: the window's content width counts until it is (the
    // sheet's width less its paddings on the phone).
    if (grid_->isVisible() && grid_->width() > 0) return grid_->width();
    return sheet_ ? std::max(0, width() - 2 * PackWindowMetrics::sheetSide) : kContentWidth;
}

void StickerPackWindow::fitGrid() {
    if (cellCount_ <= 0) return;
    const PackGridShape shape = packGridShape(emojiGrid_, cellCount_, gridWidth(), sheet_);
    // Phone cells keep their largest side on a wide sheet: the cells flow from the start.
    if (sheet_ && grid_->metrics().cellSize != shape.side) {
        GridMetrics m = grid_->metrics();
        m.cellSize = shape.side;
        grid_->setMetrics(m);
    }
    const int height = static_cast<int>(std::ceil(shape.height));
    if (grid_->height() != height || grid_->minimumHeight() != height) grid_->setFixedHeight(height);
    grid_->setVerticalScrollBarPolicy(shape.scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void StickerPackWindow::rebuildGrid(const StickerPackPayload& pack, StickerPackRelation relation) {
    QStringList signature{pack.id, pack.kind, relation == StickerPackRelation::own ? "own" : ""};
    for (const StickerPayload& s : pack.stickers)
        signature << s.id + (s.pending ? QStringLiteral("~") : QString()) + s.mediaId;
    const QString joined = signature.join('|');
    if (joined == gridSignature_) return;
    gridSignature_ = joined;
    emojiGrid_ = pack.isEmoji();
    cells_.clear();
    GridSection section;
    section.key = QStringLiteral("pack");
    if (relation == StickerPackRelation::own) section.cells.push_back(kAddCell);
    for (const StickerPayload& s : pack.stickers) {
        const QString key = kTilePrefix + s.id;
        cells_.insert(key, s);
        section.cells.push_back(key);
    }
    cellCount_ = static_cast<int>(section.cells.size());
    const PackGridShape base = packGridShape(emojiGrid_, 0, 0, sheet_);
    GridMetrics m;
    m.columns = base.columns;
    m.gap = base.gap;
    m.side = 0;
    m.cellSize = 0;
    m.headerHeight = 0;
    m.firstHeaderHeight = 0;
    m.endGap = 0;
    m.headerPrefix = QStringLiteral("sticker-pack-section:");
    grid_->setMetrics(m);
    std::vector<GridSection> sections;
    if (cellCount_ > 0) sections.push_back(std::move(section));
    grid_->setSections(std::move(sections));
    grid_->setVisible(cellCount_ > 0);
    if (cellCount_ == 0) grid_->setFixedHeight(0);
    fitGrid();
}

void StickerPackWindow::rebuildButtons(const StickerPackPayload& pack, StickerPackRelation relation,
                                       bool guest) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString signature = QStringList{pack.id,
                                          QString::number(int(relation)),
                                          guest ? "g" : "",
                                          busy_.value_or(QString()),
                                          QString::number(pack.stickers.size()),
                                          tr.language()}
                                  .join('|');
    if (signature == buttonsSignature_) return;
    buttonsSignature_ = signature;
    while (QLayoutItem* item = buttonRow_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const bool none = guest || relation == StickerPackRelation::builtin;
    buttons_->setVisible(!none);
    if (bar_) bar_->setVisible(!none);
    if (none) return;
    const bool idle = !busy_;
    // Desktop: kit buttons; phone: sheet buttons, the one whose action runs showing its spinner.
    const auto make = [&](const QString& label, const QString& key, ui::AppButtonKind kind,
                          std::optional<ui::AppIconName> icon, std::function<void()> tap,
                          const char* busyName = nullptr) -> QWidget* {
        if (sheet_) {
            const bool running = busyName && busy_ == QLatin1String(busyName);
            auto* button = new ui::PhoneSheetButton(
                label,
                ui::isMainKind(kind) ? ui::PhoneSheetButtonKind::main : ui::PhoneSheetButtonKind::outline,
                idle || running ? std::move(tap) : std::function<void()>(), icon,
                PackWindowMetrics::buttonIcon, buttons_);
            button->setBusy(running);
            button->setObjectName(key);
            return button;
        }
        ui::AppButton::Options options;
        options.kind = kind;
        options.size = ui::AppButtonSize::field;
        options.icon = icon;
        options.iconSize = PackWindowMetrics::buttonIcon;
        if (ui::isMainKind(kind)) options.fontSize = PackWindowMetrics::mainButtonText;
        auto* button =
            new ui::AppButton(label, idle ? std::move(tap) : std::function<void()>(), options, buttons_);
        button->setObjectName(key);
        return button;
    };
    QPointer<StickerPackWindow> self(this);
    const int count = static_cast<int>(pack.stickers.size());
    switch (relation) {
        case StickerPackRelation::own: {
            buttonRow_->addWidget(make(tr.t("stickers.window.share"), QStringLiteral("pack-window-share"),
                                       ui::AppButtonKind::outline, ui::AppIconName::shareNetwork,
                                       [self, pack] {
                                           if (self) shareStickerPackToChat(self, pack);
                                       }));
            buttonRow_->addWidget(make(tr.t("stickers.window.edit"), QStringLiteral("pack-window-edit"),
                                       ui::AppButtonKind::primary, ui::AppIconName::pencilSimple,
                                       [self] {
                                           if (self && self->layer_ && !self->busy_)
                                               self->layer_->close(PackWindowExit::edit);
                                       }),
                                  1);
            break;
        }
        case StickerPackRelation::added: {
            QString label = tr.t("stickers.window.remove");
            if (busy_ == QLatin1String("remove") && !sheet_) label = QStringLiteral("…");
            buttonRow_->addWidget(
                make(
                    label, QStringLiteral("pack-window-remove"), ui::AppButtonKind::outline, std::nullopt,
                    [self] {
                        if (self) self->run(QStringLiteral("remove"), actionRemove);
                    },
                    "remove"),
                1);
            break;
        }
        case StickerPackRelation::foreign: {
            QString label = pack.isEmoji() ? tr.plural("stickers.window.addEmoji", count)
                                           : tr.plural("stickers.window.add", count);
            if (busy_ == QLatin1String("add") && !sheet_) label = QStringLiteral("…");
            buttonRow_->addWidget(
                make(
                    label, QStringLiteral("pack-window-add"), ui::AppButtonKind::primary, std::nullopt,
                    [self] {
                        if (self) self->run(QStringLiteral("add"), actionAdd);
                    },
                    "add"),
                1);
            break;
        }
        case StickerPackRelation::builtin:
            break;
    }
}

void StickerPackWindow::run(const QString& name, int action) {
    if (busy_) return;
    const auto pack = current();
    if (!pack) return;
    busy_ = name;
    refresh();
    state::spawnFor(this)(runTask(QPointer<StickerPackWindow>(this), name, action, *pack),
                          QStringLiteral("sticker pack action"));
}

QCoro::Task<> StickerPackWindow::runTask(QPointer<StickerPackWindow> self, QString name, int action,
                                         StickerPackPayload pack) {
    if (!self) co_return;
    // The text and the toaster's window are taken now: the failure shows in the pack window's own place
    // (its sheet on the phone) while it is open, else in the window even when the pack window closed.
    QPointer<QWidget> toastWindow(self->window());
    const QString failedText = self->read(i18n::translatorProvider).t("stickers.installFailed");
    auto& controller = self->container().read(stickersControllerProvider.notifier());
    // The change belongs to the account and goes on when the pack window closes.
    const state::Owner owner(self->container().ownerToken());
    bool closeAfter = false;
    try {
        if (action == actionAdd) {
            if (!pack.installed || pack.archived) {
                auto task = state::owned(owner, controller.installPack(pack.id));
                StickerPackPayload installed = co_await task;
                if (self) self->loaded_ = installed;
            }
        } else if (action == actionRemove) {
            if (pack.installed) {
                auto task = state::owned(owner, controller.uninstallPack(pack.id));
                co_await task;
                if (self) self->loaded_ = pack.copyWith({.installed = false, .archived = false});
            }
        } else if (action == actionDelete) {
            auto task = state::owned(owner, controller.deletePack(pack.id));
            co_await task;
            closeAfter = true;
        }
        logging::AppLogger::root().info(QStringLiteral("stickers window.") + name + QStringLiteral(" pack=") +
                                        pack.id);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("stickers window.") + name +
                                           QStringLiteral(".error: ") +
                                           stickerRefusalCode(std::current_exception()));
        if (QWidget* host = self ? static_cast<QWidget*>(self) : toastWindow.data())
            ui::showStatusToast(host, failedText);
    }
    if (!self) co_return;
    self->busy_.reset();
    if (closeAfter && self->layer_) {
        self->layer_->close();
        co_return;
    }
    self->refresh();
}

QCoro::Task<> StickerPackWindow::deleteTask(QPointer<StickerPackWindow> self, StickerPackPayload pack) {
    if (!self) co_return;
    auto ask = confirmStickerPackDelete(self);
    const bool confirmed = co_await std::move(ask);
    if (!confirmed || !self || self->busy_) co_return;
    self->busy_ = QStringLiteral("remove");
    self->refresh();
    auto task = runTask(self, QStringLiteral("delete"), actionDelete, pack);
    co_await std::move(task);
}

void StickerPackWindow::openMenu(const StickerPackPayload& pack) {
    if (!menuButton_->isVisible()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const StickerPackRelation relation = stickerPackRelation(pack, myId());
    const bool emojiPacks =
        read(net::gatewayConnectionProvider).features.contains(QStringLiteral("emojiPacks"));
    const auto& user = read(accounts::authControllerProvider).user;
    const bool guest = user && user->guestAccount;
    QPointer<StickerPackWindow> self(this);
    const QString copyLabel = tr.t("stickers.menu.copyLink");
    const QString shareLabel = tr.t("stickers.menu.shareToChat");
    const QString makeEmojiLabel = tr.t("stickers.menu.makeEmoji");
    const QString anonymousLabel = tr.t("stickers.menu.anonymous");
    const QString deleteLabel = tr.t("stickers.menu.delete");
    ui::MenuRows rows = [=](ui::Layer& menu) {
        std::vector<QWidget*> out;
        ui::Layer* layer = &menu;
        const auto row = [&](const QString& key, const QString& label, ui::AppIconName icon, bool danger,
                             std::function<void()> tap) {
            ui::MenuItem item;
            item.key = key;
            item.label = label;
            item.icon = icon;
            item.danger = danger;
            item.onTap = [layer, tap] {
                layer->close();
                tap();
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        };
        row(QStringLiteral("pack-menu-copy-link"), copyLabel, ui::AppIconName::link, false, [self, pack] {
            if (self) copyStickerPackLink(self, pack);
        });
        if (!guest)
            row(QStringLiteral("pack-menu-share-chat"), shareLabel, ui::AppIconName::shareFat, false,
                [self, pack] {
                    if (self) shareStickerPackToChat(self, pack);
                });
        if (relation == StickerPackRelation::own && emojiPacks && !pack.isEmoji())
            row(QStringLiteral("pack-menu-make-emoji"), makeEmojiLabel, ui::AppIconName::emoji, false,
                [self, pack] {
                    if (self) {
                        const state::Owner owner(self.data());
                        state::spawnFor(owner)(confirmMakeEmojiPack(self, pack),
                                               QStringLiteral("sticker pack convert"));
                    }
                });
        if (relation == StickerPackRelation::own && emojiPacks) {
            // The switch shows the state; the row toggles it in place and the menu stays open.
            auto* toggle = new ui::ClassicSwitch(pack.anonymous, {});
            toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
            QPointer<ui::ClassicSwitch> guard(toggle);
            ui::MenuItem item;
            item.key = QStringLiteral("pack-menu-anonymous");
            item.label = anonymousLabel;
            item.icon = ui::AppIconName::userCircleDashed;
            item.trailing = toggle;
            item.onTap = [self, guard, packId = pack.id] {
                if (!self || !guard) return;
                const bool next = !guard->value();
                guard->setValue(next);
                auto flip = [](QPointer<StickerPackWindow> window, QPointer<ui::ClassicSwitch> shown,
                               QString id, bool value) -> QCoro::Task<> {
                    if (!window) co_return;
                    try {
                        auto task = window->container()
                                        .read(stickersControllerProvider.notifier())
                                        .updatePack(id, std::nullopt, std::nullopt, value);
                        StickerPackPayload answered = co_await std::move(task);
                        if (window) {
                            window->loaded_ = answered;
                            window->refresh();
                        }
                    } catch (const state::OwnerGone&) {
                        throw;
                    } catch (...) {
                        logging::AppLogger::root().warning(
                            QStringLiteral("stickers window.anonymous.error: ") +
                            stickerRefusalCode(std::current_exception()));
                        if (shown) shown->setValue(!value);
                    }
                };
                const state::Owner owner(self.data());
                state::spawnFor(owner)(flip(self, guard, packId, next),
                                       QStringLiteral("sticker pack anonymous"));
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        if (relation == StickerPackRelation::own) {
            out.push_back(ui::contextMenuSeparator());
            row(QStringLiteral("pack-menu-delete"), deleteLabel, ui::AppIconName::trash, true, [self, pack] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(deleteTask(self, pack), QStringLiteral("sticker pack delete"));
                }
            });
        }
        return out;
    };
    ui::MenuOptions options;
    const QPoint topLeft = menuButton_->mapToGlobal(QPoint(0, 0));
    options.anchorRect = QRectF(topLeft, QSizeF(menuButton_->size()));
    options.width = PackWindowMetrics::menuWidth;
    options.sheetTitle = pack.title;
    ui::openAdaptiveMenu(this, std::move(rows), options);
}

void StickerPackWindow::showPreview(const QString& cellKey, bool held) {
    const auto it = cells_.constFind(cellKey);
    if (it == cells_.constEnd() || it->pending) {
        if (held && preview_) {
            preview_->hide();
            preview_->deleteLater();
            preview_.clear();
        }
        return;
    }
    if (!preview_) preview_ = new PackStickerPreview(window());
    static_cast<PackStickerPreview*>(preview_.data())->showSticker(*it);
}

// ---- opening and the small actions

namespace {

QCoro::Task<std::optional<PackWindowExit>> showWindowOf(QPointer<QWidget> context, StickerPackRef ref) {
    const QPointer<QWidget> host(context->window());
    if (platform::isMobileShell(context)) {
        auto sheet = showStickerSheet<PackWindowExit>(
            context,
            [ref, host](ui::Layer& layer) -> QWidget* {
                return new StickerPackWindow(ref, &layer, host, true);
            },
            PackWindowMetrics::sheetHeight, QStringLiteral("sticker-pack-sheet"));
        co_return co_await std::move(sheet);
    }
    ui::ModalOptions options;
    options.width = kWindowWidth;
    options.closeButton = false;
    options.contentPadding =
        QMargins(kSidePadding, PackWindowMetrics::padY, kSidePadding, PackWindowMetrics::padY);
    auto shown = ui::showAppModal<PackWindowExit>(
        context,
        [ref, host](ui::Layer& layer) -> QWidget* {
            // Made inside the window so that it finds the account before the modal takes it.
            return new StickerPackWindow(ref, &layer, host);
        },
        options);
    co_return co_await std::move(shown);
}

QCoro::Task<> openWindowTask(QPointer<QWidget> context, StickerPackRef ref) {
    if (!context) co_return;
    auto shown = showWindowOf(context, ref);
    const std::optional<PackWindowExit> exit = co_await std::move(shown);
    if (!exit || !context) co_return;
    // The window was left to edit its pack: the editor opens on the pack as the sticker state holds it.
    auto* c = ui::envOf(context).container();
    if (!c) co_return;
    std::optional<StickerPackPayload> pack;
    for (const StickerPackPayload& p : c->read(stickersControllerProvider).packs)
        if (ref.packId && p.id == *ref.packId) pack = p;
    if (!pack) co_return;
    StickerPackEditorRequest request;
    request.pack = pack;
    request.pickFiles = *exit == PackWindowExit::addFiles;
    auto editor = showStickerPackEditor(context, std::move(request));
    co_await std::move(editor);
}

}  // namespace

QCoro::Task<> showStickerPackWindow(QWidget* context, QString packId) {
    auto task = openWindowTask(QPointer<QWidget>(context),
                               StickerPackRef{.packId = packId, .shortName = std::nullopt});
    co_await std::move(task);
}

QCoro::Task<> showStickerPackWindowByLink(QWidget* context, StickerPackRef ref) {
    auto task = openWindowTask(QPointer<QWidget>(context), std::move(ref));
    co_await std::move(task);
}

QCoro::Task<bool> confirmStickerPackDelete(QWidget* context) {
    const i18n::Translator tr = ui::envOf(context).container()
                                    ? ui::envOf(context).container()->read(i18n::translatorProvider)
                                    : i18n::Translator();
    const QString title = tr.t("stickers.deleteTitle");
    const QString hint = tr.t("stickers.deleteHint");
    const QString cancel = tr.t("common.cancel");
    const QString confirm = tr.t("stickers.deleteConfirm");
    if (platform::isMobileShell(context)) {
        using ui::PhoneSheetButton;
        using ui::PhoneSheetButtonKind;
        ui::PhoneSheetPart body = [=](ui::Layer& sheet) -> QWidget* {
            ui::Layer* layer = &sheet;
            auto* no =
                new PhoneSheetButton(cancel, PhoneSheetButtonKind::outline, [layer] { layer->close(false); });
            no->setObjectName(QStringLiteral("sticker-delete-cancel"));
            auto* yes =
                new PhoneSheetButton(confirm, PhoneSheetButtonKind::danger, [layer] { layer->close(true); });
            yes->setObjectName(QStringLiteral("sticker-delete-confirm"));
            auto* asked = new ui::PhoneConfirmSheetBody(ui::AppIconName::trash, title, hint, no, yes);
            asked->setObjectName(QStringLiteral("sticker-delete-confirm-sheet"));
            return asked;
        };
        auto asked = ui::showPhoneSheet<bool>(context, body, QStringLiteral("sticker-delete-sheet"));
        const std::optional<bool> answer = co_await std::move(asked);
        co_return answer.value_or(false);
    }
    auto shown = ui::showAppModal<bool>(context, [=](ui::Layer& layer) -> QWidget* {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("sticker-delete-confirm-dialog"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(title));
        column->addWidget(new ui::ModalBody(hint));
        auto* no = ui::makeSecondaryButton(cancel, [l = &layer] { l->close(false); });
        no->setObjectName(QStringLiteral("sticker-delete-cancel"));
        auto* yes = ui::makePrimaryButton(
            confirm, [l = &layer] { l->close(true); }, true);
        yes->setObjectName(QStringLiteral("sticker-delete-confirm"));
        column->addWidget(new ui::ModalFooter({no, yes}));
        return box;
    });
    const std::optional<bool> answer = co_await std::move(shown);
    co_return answer.value_or(false);
}

void copyStickerPackLink(QWidget* context, const StickerPackPayload& pack) {
    QGuiApplication::clipboard()->setText(stickerPackShareLink(pack));
    auto* c = ui::envOf(context).container();
    const QString text = c ? c->read(i18n::translatorProvider).t("stickers.linkCopied") : QString();
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::success;
    ui::showStatusToast(context, text, options);
}

void shareStickerPackToChat(QWidget* context, const StickerPackPayload& pack) {
    if (auto* c = ui::envOf(context).container())
        shell_slots::openShell(shell_slots::ShellOpener::forwardDialog, *c, context,
                               {.name = stickerPackShareLink(pack)});
}

void registerStickerPackWindow() {
    packWindowOpener.set([](QWidget* from, const PackOpenRequest& request) {
        if (!from) return;
        state::spawnFor(from)(
            showStickerPackWindowByLink(
                from, StickerPackRef{.packId = request.packId, .shortName = request.shortName}),
            QStringLiteral("sticker pack window"));
    });
}

}  // namespace talemo::expressions
