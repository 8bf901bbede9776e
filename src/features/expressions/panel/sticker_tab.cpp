#include "features/expressions/panel/sticker_tab.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>
#include <cmath>

#include "core/contracts/sticker_categories.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/packs/pack_window.h"
#include "features/expressions/packs/sticker_sheets.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

namespace {

// A found pack's row in the results: "sticker-set:" + its id.
const QLatin1String kSetKey("sticker-set:");

}  // namespace

const state::NotifierProvider<StickerRibbonOffset> stickerRibbonOffsetProvider("stickerRibbonOffsetProvider");

namespace {

constexpr qreal kHeaderWithCount = GridHeadingMetrics::countLine;

ui::ToastOptions noticeToast() {
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::notice;
    return options;
}
constexpr qreal kHeaderPlain = GridHeadingMetrics::plainLine;

using contracts::bareEmoji;

// One strip tile's face: a sticker, or an icon.
class TileFace : public QWidget {
public:
    TileFace(std::optional<contracts::StickerPayload> sticker, ExpressionEnv env, int edge, QWidget* parent)
        : QWidget(parent), sticker_(std::move(sticker)), env_(std::move(env)) {
        setFixedSize(edge, edge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!sticker_ || !env_.usable()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintSticker(p, QRectF(rect()), *sticker_, env_, std::nullopt, this);
    }

private:
    std::optional<contracts::StickerPayload> sticker_;
    ExpressionEnv env_;
};

// The held sticker large over the dimmed window, with its emoji; pointer input passes through to the grid.
class HoldPreview : public QWidget {
public:
    HoldPreview(QWidget* window, ExpressionEnv env) : QWidget(window), env_(std::move(env)) {
        setObjectName(QStringLiteral("sticker-hold-preview"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        body_ = new QWidget(this);
        body_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        body_->setGeometry(rect());
    }
    void showSticker(const contracts::StickerPayload& sticker) {
        sticker_ = sticker;
        body_->setObjectName(QStringLiteral("sticker-hold-preview:") + sticker.id);
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(255 * 0.62)));
        if (!sticker_) return;
        QStringList emoji;
        for (const QString& e : sticker_->emojiList()) emoji << e;
        using M = StickerTabMetrics;
        const qreal textHeight = emoji.isEmpty() ? 0 : M::previewEmojiHeight + M::previewEmojiGap;
        const qreal top = (height() - M::preview - textHeight) / 2;
        const QRectF box((width() - M::preview) / 2.0, top, M::preview, M::preview);
        paintSticker(p, box, *sticker_, env_, std::nullopt, this);
        if (!emoji.isEmpty()) {
            const ui::TextStyle style = ui::TextStyle::of(M::previewEmojiText, 400, M::previewEmojiLine)
                                            .aligned(Qt::AlignHCenter)
                                            .lines(1);
            ui::paintText(p, QRectF(0, box.bottom() + M::previewEmojiGap, width(), M::previewEmojiHeight),
                          emoji.join(QLatin1Char(' ')), style, QColor(255, 255, 255));
        }
    }

private:
    ExpressionEnv env_;
    QWidget* body_;
    std::optional<contracts::StickerPayload> sticker_;
};

}  // namespace

QString StickerSection::key() const {
    switch (kind) {
        case StickerSectionKind::faves:
            return QStringLiteral("faves");
        case StickerSectionKind::recents:
            return QStringLiteral("recents");
        case StickerSectionKind::server:
            return QStringLiteral("server:") + (pack ? pack->id : QString());
        case StickerSectionKind::pack:
            return QStringLiteral("pack:") + (pack ? pack->id : QString());
    }
    return {};
}

QString StickerSection::ribbonId() const {
    switch (kind) {
        case StickerSectionKind::faves:
            return QStringLiteral("__faves__");
        case StickerSectionKind::recents:
            return QStringLiteral("__recents__");
        case StickerSectionKind::server:
            return QStringLiteral("__server__");
        case StickerSectionKind::pack:
            return pack ? pack->id : QString();
    }
    return {};
}

std::vector<StickerSection> stickerRibbonSections(
    const std::vector<contracts::StickerPayload>& faves,
    const std::vector<contracts::StickerPayload>& recents,
    const std::vector<contracts::StickerPackPayload>& serverPacks,
    const std::vector<contracts::StickerPackPayload>& ownPacks) {
    std::vector<StickerSection> out;
    if (!faves.empty()) out.push_back({StickerSectionKind::faves, faves, std::nullopt});
    if (!recents.empty()) out.push_back({StickerSectionKind::recents, recents, std::nullopt});
    QSet<QString> taken;
    const auto add = [&](const contracts::StickerPackPayload& pack, StickerSectionKind kind) {
        if (pack.kind == QLatin1String("emoji") || pack.stickers.empty() || taken.contains(pack.id)) return;
        taken.insert(pack.id);
        out.push_back({kind, {pack.stickers.begin(), pack.stickers.end()}, pack});
    };
    for (const auto& pack : serverPacks) add(pack, StickerSectionKind::server);
    for (const auto& pack : ownPacks) add(pack, StickerSectionKind::pack);
    return out;
}

std::vector<qreal> stickerRibbonOffsets(const std::vector<StickerSection>& sections,
                                        const StickerRibbonMetrics& m) {
    std::vector<qreal> out;
    qreal y = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        out.push_back(y);
        y += i == 0 ? m.topInset : m.sectionGap;
        y += sections[i].kind == StickerSectionKind::recents ? kHeaderPlain : kHeaderWithCount;
        y += GridHeadingMetrics::below;
        const auto r = static_cast<qreal>((sections[i].stickers.size() + 3) / 4);
        if (r >= 1) y += r * m.cellSize + (r - 1) * m.gap;
    }
    return out;
}

QStringList emojiForWord(const EmojiCatalog* catalog, const QString& word) {
    const QString w = word.trimmed().toLower();
    if (w.isEmpty() || !catalog) return {};
    if (catalog->entryFor(w)) return {w};
    QStringList out;
    for (const EmojiEntry* entry : catalog->withKeyword(w)) out << entry->emoji;
    return out;
}

std::vector<StickerCellAction> stickerCellActions(bool fave, bool keepFaves, bool offerSend, bool recents) {
    std::vector<StickerCellAction> out;
    if (offerSend) out.push_back(StickerCellAction::send);
    if (keepFaves) out.push_back(fave ? StickerCellAction::unfave : StickerCellAction::fave);
    out.push_back(StickerCellAction::openPack);
    if (keepFaves && recents) out.push_back(StickerCellAction::removeRecent);
    return out;
}

bool stickerMatches(const contracts::StickerPayload& sticker, const QStringList& bare, const QString& word) {
    for (const QString& e : sticker.emojiList())
        if (bare.contains(bareEmoji(e))) return true;
    if (!word.isEmpty())
        for (const QString& keyword : sticker.keywords)
            if (keyword.toLower().startsWith(word)) return true;
    return false;
}

StickerTab::StickerTab(std::function<void(const contracts::StickerPayload&)> onPick,
                       std::optional<QString> serverId, std::function<void()> onCreatePack, QWidget* parent,
                       bool phone)
    : Screen(parent),
      onPick_(std::move(onPick)),
      phone_(phone),
      metrics_(phone ? StickerRibbonMetrics::phone() : StickerRibbonMetrics::desktop()),
      serverId_(std::move(serverId)),
      onCreatePack_(std::move(onCreatePack)) {
    setObjectName(QStringLiteral("expression-stickers"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(StickerTabMetrics::spacing);
    search_ = new PanelSearchField(
        {.hint = {}, .fieldKey = QStringLiteral("stickerSearch"), .framed = true, .large = phone},
        [this](const QString& text) {
            query_ = text;
            // Typing clears a chosen category.
            if (!query_.trimmed().isEmpty()) category_.reset();
            searchSoon();
            refresh();
        },
        this);
    auto* searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(StickerTabMetrics::side,
                                  phone ? StickerTabMetrics::phoneSearchTop : StickerTabMetrics::searchTop,
                                  StickerTabMetrics::side, 0);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    // The category strip (desktop, while nothing is typed): one chip per category in one row, cut at the
    // right edge.
    if (!phone) {
        categoryStrip_ = new QWidget(this);
        categoryStrip_->setObjectName(QStringLiteral("sticker-categories"));
        categoryStrip_->setFixedHeight(StickerTabMetrics::categoryHeight);
        categoryStrip_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* chips = new QHBoxLayout(categoryStrip_);
        chips->setContentsMargins(StickerTabMetrics::side, 0, StickerTabMetrics::side, 0);
        chips->setSpacing(StickerTabMetrics::chipSpacing);
        chips->setSizeConstraint(QLayout::SetNoConstraint);
        const auto& categories = contracts::stickerCategories();
        for (int i = 0; i < int(categories.size()); ++i) {
            const QString& symbol = categories[std::size_t(i)].symbol;
            auto* chip =
                makeCategoryChip(symbol, QStringLiteral("sticker-category:") + symbol, categoryStrip_);
            chip->setOnTap([this, i] { toggleCategory(i); });
            categoryChips_.push_back(chip);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addWidget(categoryStrip_);
    }

    // The pack strip: a row 49 high above the ribbon on the phone, a column 52 wide beside it on the desktop,
    // with a divider line between the two.
    browse_ = new QWidget(this);
    QBoxLayout* row = phone ? static_cast<QBoxLayout*>(new QVBoxLayout(browse_)) : new QHBoxLayout(browse_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    strip_ = new QWidget(browse_);
    strip_->setObjectName(QStringLiteral("sticker-strip"));
    if (phone) {
        using M = StickerTabMetrics;
        strip_->setFixedHeight(M::phoneStripHeight);
        stripColumn_ = new QHBoxLayout(strip_);
        stripColumn_->setContentsMargins(M::phoneStripInset, M::phoneStripTop, M::phoneStripInset,
                                         M::phoneStripBottom);
    } else {
        using M = StickerTabMetrics;
        strip_->setFixedWidth(M::stripWidth);
        stripColumn_ = new QVBoxLayout(strip_);
        stripColumn_->setContentsMargins(M::stripInset, M::stripTop, M::stripInset, M::stripInset);
    }
    stripColumn_->setSpacing(StickerTabMetrics::tileSpacing);
    // The tiles go before the stretch that keeps them at the start.
    stripColumn_->addStretch(1);
    stripTiles_ = std::make_unique<ui::KeyedRows>(stripColumn_);
    row->addWidget(strip_);
    auto* divider = new QWidget(browse_);
    divider->setObjectName(QStringLiteral("sticker-strip-divider"));
    if (phone)
        divider->setFixedHeight(1);
    else
        divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, ui::tokensOf(this).divider);
    divider->setPalette(pal);
    row->addWidget(divider);
    ribbon_ = new PaintedGrid(browse_);
    ribbon_->setObjectName(QStringLiteral("sticker-ribbon"));
    const StickerRibbonMetrics metrics = metrics_;
    GridMetrics m;
    m.columns = 4;
    m.cellSize = metrics.cellSize;
    m.gap = metrics.gap;
    m.side = StickerTabMetrics::side;
    m.headerHeight = metrics.sectionGap + kHeaderWithCount + GridHeadingMetrics::below;
    m.firstHeaderHeight = metrics.topInset + kHeaderWithCount + GridHeadingMetrics::below;
    m.endGap = StickerTabMetrics::ribbonEndGap;
    m.headerPrefix = QStringLiteral("sticker-section:");
    ribbon_->setMetrics(m);
    ribbon_->paintCell = [this, metrics](QPainter& p, const QRectF& box, const QString& key, bool hovered) {
        paintStickerCell(p, box, key, hovered, metrics.stickerSize);
    };
    ribbon_->onTap = [this](const QString& key) {
        if (const auto s = stickerOf(key); s && onPick_) onPick_(*s);
    };
    // The phone has no secondary tap: its menu is the held menu, opened as the finger comes up.
    if (!phone) ribbon_->onSecondaryTap = [this](const QString& key, QPoint at) { openMenu(key, at); };
    ribbon_->onScrolled = [this](int value, int maximum) { onRibbonScroll(value, maximum); };
    ribbon_->onHold = [this](const QString& key) { holdPreview(key); };
    ribbon_->onHoldMove = ribbon_->onHold;
    ribbon_->onHoldEnd = [this] {
        const QString last = held_;
        holdPreview({});
        if (phone_ && !last.isEmpty()) openHeldMenu(last);
    };
    ribbon_->tooltipOf = [this](const QString& key) {
        const auto s = stickerOf(key);
        return s ? s->name.value_or(QString()) : QString();
    };
    row->addWidget(ribbon_, 1);
    column->addWidget(browse_, 1);

    // Before the first load: a small ring; a first load that failed: its text and a retry.
    loadState_ = new QWidget(this);
    loadState_->setObjectName(QStringLiteral("sticker-load-state"));
    auto* stateColumn = new QVBoxLayout(loadState_);
    stateColumn->setContentsMargins(StickerTabMetrics::stateInset, StickerTabMetrics::stateInset,
                                    StickerTabMetrics::stateInset, StickerTabMetrics::stateInset);
    stateColumn->setSpacing(StickerTabMetrics::stateSpacing);
    stateColumn->addStretch(1);
    loadRing_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, StickerTabMetrics::loading,
                                     ui::tokensOf(this).n[3], std::chrono::seconds(1), loadState_);
    loadRing_->setObjectName(QStringLiteral("sticker-loading"));
    stateColumn->addWidget(loadRing_, 0, Qt::AlignCenter);
    loadFailed_ = new QWidget(loadState_);
    auto* failed = new QVBoxLayout(loadFailed_);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(StickerTabMetrics::failedSpacing);
    auto* failedText = new ui::TextBox(
        {}, ui::TextStyle::of(StickerTabMetrics::failedText).aligned(Qt::AlignHCenter).ink(ui::Ink::n300),
        loadFailed_);
    failedText->setObjectName(QStringLiteral("sticker-load-failed"));
    failed->addWidget(failedText);
    ui::AppButton::Options retryLook;
    retryLook.kind = ui::AppButtonKind::text;
    retryLook.size = ui::AppButtonSize::small;
    auto* retry = new ui::AppButton(
        {},
        [self = QPointer<StickerTab>(this)] {
            if (!self) return;
            auto reload = [](QPointer<StickerTab> tab) -> QCoro::Task<> {
                if (!tab) co_return;
                auto load = tab->container().read(stickersControllerProvider.notifier()).load();
                co_await std::move(load);
            };
            const state::Owner owner(self.data());
            state::spawnFor(owner)(reload(self), QStringLiteral("sticker tab reload"));
        },
        retryLook, loadFailed_);
    retry->setObjectName(QStringLiteral("sticker-retry"));
    failed->addWidget(retry, 0, Qt::AlignHCenter);
    stateColumn->addWidget(loadFailed_, 0, Qt::AlignCenter);
    stateColumn->addStretch(1);
    loadState_->hide();
    column->addWidget(loadState_, 1);

    results_ = new PaintedGrid(this);
    results_->setObjectName(QStringLiteral("sticker-results"));
    GridMetrics r;
    // A wrap of cells: as many as fit the width.
    using H = GridHeadingMetrics;
    r.columns = StickerTabMetrics::resultColumns;
    r.wrap = true;
    r.cellSize = StickerTabMetrics::resultCell;
    r.gap = StickerTabMetrics::resultGap;
    r.side = StickerTabMetrics::side;
    r.headerHeight = H::above + kHeaderWithCount + H::below;
    r.firstHeaderHeight = H::firstAbove + kHeaderWithCount + H::below;
    r.endGap = StickerTabMetrics::ribbonEndGap;
    r.headerPrefix = QStringLiteral("sticker-section:");
    results_->setMetrics(r);
    results_->paintCell = [this](QPainter& p, const QRectF& box, const QString& key, bool hovered) {
        if (key.startsWith(kSetKey) || key.startsWith(QLatin1String("sets:")))
            paintPackRow(p, box, key, hovered);
        else
            paintStickerCell(p, box, key, hovered, StickerTabMetrics::resultSticker);
    };
    // A found pack's row opens the pack, its chip adds it; a sticker found elsewhere opens its pack.
    results_->onTap = [this](const QString& key) {
        if (key.startsWith(kSetKey)) {
            const QString id = key.mid(kSetKey.size());
            if (!foundPacks_) return;
            for (const auto& pack : *foundPacks_) {
                if (pack.id != id) continue;
                const auto box = results_->cellRect(key);
                const auto chip = box ? addChipOf(QRectF(*box), pack) : std::nullopt;
                if (chip && chip->contains(QPointF(results_->lastTapPos())))
                    install(id);
                else
                    openPackWindow(this, {.packId = id, .shortName = std::nullopt});
                return;
            }
            return;
        }
        const auto s = stickerOf(key);
        if (!s) return;
        if (key.startsWith(QLatin1String("elsewhere|")))
            openPackWindow(this, {.packId = s->packId, .shortName = std::nullopt});
        else if (onPick_)
            onPick_(*s);
    };
    results_->onSecondaryTap = ribbon_->onSecondaryTap;
    results_->onHold = ribbon_->onHold;
    results_->onHoldMove = ribbon_->onHold;
    results_->onHoldEnd = ribbon_->onHoldEnd;
    results_->hide();
    column->addWidget(results_, 1);

    watch(i18n::translatorProvider);
    watch(stickersControllerProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.stickersRaiseUsed; }));
    watch(emojiCatalogProvider);
    searchTimer_ = ui::kitClock().createTimer([self = QPointer<StickerTab>(this)] {
        if (!self || !self->inResults()) return;
        self->searching_ = true;
        self->refresh();
        const state::Owner owner(self.data());
        state::spawnFor(owner)(searchTask(self, self->query_.trimmed().toLower(), self->category_),
                               QStringLiteral("sticker search"));
    });
    state::scheduleMicrotask([self = QPointer<StickerTab>(this)] {
        if (!self) return;
        auto& controller = self->container().read(stickersControllerProvider.notifier());
        state::spawnFor(controller.aliveToken())(controller.ensureLoaded(),
                                                 QStringLiteral("sticker tab load"));
        if (self->serverId_) {
            auto server =
                [](QCoro::Task<std::optional<contracts::ServerExpressionsPayload>> t) -> QCoro::Task<> {
                co_await std::move(t);
            };
            state::spawnFor(self.data())(server(controller.ensureServerPacks(*self->serverId_)),
                                         QStringLiteral("sticker tab server packs"));
        }
    });
    refresh();
}

StickerTab::~StickerTab() {
    if (preview_) preview_->deleteLater();
    if (!lit_.isNull() || ribbon_) {
        try {
            container().read(stickerRibbonOffsetProvider.notifier()).remember(ribbon_->scrollOffset());
        } catch (const std::exception&) {
        }
    }
    lifetime_.end();
}

QString StickerTab::cellKey(const QString& sectionKey, const QString& stickerId) {
    return sectionKey + QLatin1Char('|') + stickerId;
}

std::optional<contracts::StickerPayload> StickerTab::stickerOf(const QString& cellKey) const {
    const auto it = cells_.constFind(cellKey);
    if (it == cells_.constEnd()) return std::nullopt;
    return *it;
}

std::vector<StickerSection> StickerTab::sections() const {
    const StickersState& s = read(stickersControllerProvider);
    std::vector<contracts::StickerPackPayload> serverPacks;
    if (serverId_) {
        const auto it = s.serverPacks.constFind(*serverId_);
        if (it != s.serverPacks.constEnd()) serverPacks.assign(it->stickers.begin(), it->stickers.end());
    }
    const bool raise = read(preferences::settingsControllerProvider).stickersRaiseUsed;
    return stickerRibbonSections({s.faves.begin(), s.faves.end()}, {s.recents.begin(), s.recents.end()},
                                 serverPacks, panelStickerPacks(s.packs, raise));
}

void StickerTab::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    search_->setHint(tr.t("stickers.search"));
    const bool searching = inResults();
    if (categoryStrip_) {
        categoryStrip_->setVisible(query_.trimmed().isEmpty());
        for (int i = 0; i < int(categoryChips_.size()); ++i) {
            ui::ChromeButton* chip = categoryChips_[std::size_t(i)];
            const bool chosen = category_ == i;
            chip->setActive(chosen);
            // The chosen chip at full strength, the others a little faded.
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(chip->graphicsEffect());
            if (!fade) {
                fade = new QGraphicsOpacityEffect(chip);
                chip->setGraphicsEffect(fade);
            }
            fade->setOpacity(chosen ? 1.0 : 0.72);
        }
    }
    const StickersState& state = read(stickersControllerProvider);
    const bool firstLoad = state.loading && !state.loaded;
    const bool failed = !firstLoad && state.error && !state.loaded;
    browse_->setVisible(!searching && !firstLoad && !failed);
    loadState_->setVisible(!searching && (firstLoad || failed));
    loadRing_->setVisible(firstLoad);
    loadFailed_->setVisible(failed);
    if (failed) {
        loadFailed_->findChild<ui::TextBox*>(QStringLiteral("sticker-load-failed"))
            ->setText(tr.t("stickers.loadFailed"));
        loadFailed_->findChild<ui::AppButton*>(QStringLiteral("sticker-retry"))
            ->setLabel(tr.t("stickers.retry"));
    }
    results_->setVisible(searching);
    if (searching)
        rebuildResults();
    else
        rebuildBrowse();
}

void StickerTab::paintStickerCell(QPainter& p, const QRectF& box, const QString& key, bool hovered,
                                  qreal stickerSize) {
    const auto it = cells_.constFind(key);
    if (it == cells_.constEnd()) return;
    const ui::Tokens& t = ui::tokensOf(this);
    if (hovered)
        ui::paintRoundedBox(p, box, StickerTabMetrics::hoverRadius, ui::tint(t.text, 0.07), std::nullopt);
    const QRectF inner(box.center().x() - stickerSize / 2, box.center().y() - stickerSize / 2, stickerSize,
                       stickerSize);
    paintSticker(p, inner, *it, ExpressionEnv{&container(), lifetime_.token()}, std::nullopt, &*it);
}

void StickerTab::rebuildBrowse() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    [[maybe_unused]] const StickersState& state = read(stickersControllerProvider);
    const std::vector<StickerSection> all = sections();
    cells_.clear();
    std::vector<GridSection> grid;
    for (const StickerSection& section : all) {
        GridSection g;
        g.key = section.key();
        switch (section.kind) {
            case StickerSectionKind::faves:
                g.title = tr.t("stickers.panel.faves");
                g.count = tr.t("stickers.panel.favesCount", {{"n", QString::number(section.stickers.size())},
                                                             {"max", QStringLiteral("10")}});
                break;
            case StickerSectionKind::recents:
                g.title = tr.t("emoji.recent");
                break;
            case StickerSectionKind::server:
                g.title = section.pack->title;
                g.chip = tr.t("stickers.panel.serverPack");
                g.count = QString::number(section.stickers.size());
                break;
            case StickerSectionKind::pack:
                g.title = section.pack->title;
                g.count = QString::number(section.stickers.size());
                break;
        }
        for (const auto& sticker : section.stickers) {
            const QString key = cellKey(g.key, sticker.id);
            cells_.insert(key, sticker);
            g.cells.push_back(key);
        }
        grid.push_back(std::move(g));
    }
    QString empty;
    if (all.empty()) empty = tr.t("stickers.empty");
    ribbon_->setEmptyText(empty);
    ribbon_->setSections(std::move(grid));
    rebuildStrip(all);
    if (!restored_ && !all.empty()) {
        restored_ = true;
        ribbon_->scrollToOffset(read(stickerRibbonOffsetProvider));
    }
}

namespace {
// What a pack tile of the strip shows: a tile whose look is unchanged keeps its widget.
struct StripTileLook {
    QString tooltip;
    std::optional<contracts::StickerPayload> thumb;
    std::optional<ui::ServerIconSpec> server;
    bool operator==(const StripTileLook&) const = default;
};
}  // namespace

void StickerTab::rebuildStrip(const std::vector<StickerSection>& sections) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QStringList ids;
    for (const auto& s : sections)
        if (!ids.contains(s.ribbonId())) ids << s.ribbonId();
    if (onCreatePack_) ids << QStringLiteral("__create__");
    const ExpressionEnv env{&container(), lifetime_.token()};
    // Tiles and their faces are a little larger on the phone.
    using M = StickerTabMetrics;
    const int tileEdge = phone_ ? M::phoneTile : M::tile;
    const int small = phone_ ? M::phoneFaveIcon : M::faveIcon;
    const int icon = phone_ ? M::phoneTileIcon : M::tileIcon;
    const int face = phone_ ? M::phoneTileFace : M::tileFace;
    const Qt::Alignment across = phone_ ? Qt::AlignVCenter : Qt::AlignHCenter;
    stripTiles_->begin();
    for (const QString& id : ids) {
        const StickerSection* section = nullptr;
        for (const auto& s : sections)
            if (s.ribbonId() == id) {
                section = &s;
                break;
            }
        StripTileLook look;
        if (id == QLatin1String("__faves__")) {
            look.tooltip = tr.t("stickers.panel.faves");
        } else if (id == QLatin1String("__recents__")) {
            look.tooltip = tr.t("emoji.recent");
        } else if (id == QLatin1String("__create__")) {
            look.tooltip = tr.t("stickers.new.title");
        } else if (id == QLatin1String("__server__") && section && section->pack) {
            // The server's own tile: its icon and name while it is the open server, else the title of its
            // first shared pack.
            ui::ServerIconSpec spec;
            spec.serverId = serverId_.value_or(QString());
            spec.name = section->pack->title;
            const servers::OpenServerPtr open = read(servers::serversControllerProvider).openServer;
            if (open && serverId_ && open->id == *serverId_) {
                spec.name = open->name;
                try {
                    if (const auto rest = read(net::restPortProvider))
                        spec.imageUrl = rest->mediaObjectUrl(open->iconId).value_or(QString());
                } catch (const std::exception&) {
                    // No REST endpoint in this container: the letter tile.
                }
            }
            spec.size = phone_ ? M::phoneServerIcon : M::serverIcon;
            spec.radius = M::serverIconRadius;
            spec.fontSize = phone_ ? M::phoneServerIconText : M::serverIconText;
            look.tooltip = spec.name;
            look.server = spec;
        } else if (section && section->pack) {
            look.thumb = section->pack->thumb;
            if (!look.thumb && !section->pack->stickers.empty()) look.thumb = section->pack->stickers.front();
            look.tooltip = section->pack->title;
        }
        QWidget* tile = stripTiles_->put(id, look, [&] {
            auto* tile = new ui::ChromeButton(strip_);
            tile->setObjectName(QStringLiteral("sticker-pack-tile-") + id);
            tile->setRadius(M::tileRadius);
            tile->setFixedSize(tileEdge, tileEdge);
            tile->contentLayout()->setContentsMargins(0, 0, 0, 0);
            QWidget* inside = nullptr;
            if (id == QLatin1String("__faves__"))
                inside = new ui::AppIcon(ui::AppIconName::starFill, small, std::nullopt, tile);
            else if (id == QLatin1String("__recents__"))
                inside = new ui::AppIcon(ui::AppIconName::clock, icon, std::nullopt, tile);
            else if (id == QLatin1String("__create__"))
                inside = new ui::AppIcon(ui::AppIconName::plus, icon, std::nullopt, tile);
            else if (look.server) {
                inside = new ui::ServerIcon(*look.server, tile);
                inside->setAttribute(Qt::WA_TransparentForMouseEvents);
            } else if (section && section->pack)
                inside = new TileFace(look.thumb, env, face, tile);
            if (inside) tile->contentLayout()->addWidget(inside, 0, Qt::AlignCenter);
            if (!look.tooltip.isEmpty()) tile->setTooltip(look.tooltip);
            tile->setOnTap([this, id] {
                if (id == QLatin1String("__create__")) {
                    if (onCreatePack_) onCreatePack_();
                    return;
                }
                jumpTo(id);
            });
            return tile;
        });
        // A new tile takes its alignment across the strip (a kept one keeps it as it moves).
        if (QLayoutItem* item = stripColumn_->itemAt(stripColumn_->indexOf(tile));
            item && item->alignment() != across)
            stripColumn_->setAlignment(tile, across);
    }
    stripTiles_->end();
    light(lit_);
}

void StickerTab::light(const QString& ribbonId) {
    QString shown = ribbonId;
    if (shown.isEmpty()) {
        const auto all = sections();
        if (!all.empty()) shown = all.front().ribbonId();
    }
    lit_ = ribbonId;
    for (auto* tile : strip_->findChildren<ui::ChromeButton*>()) {
        const bool on = tile->objectName() == QStringLiteral("sticker-pack-tile-") + shown;
        tile->setBackgroundOf([on](const ui::Tokens& t) -> std::optional<QColor> {
            return on ? std::optional<QColor>(ui::tint(t.text, 0.1)) : std::nullopt;
        });
        tile->setActive(on);
    }
}

void StickerTab::jumpTo(const QString& ribbonId) {
    const auto all = sections();
    const auto offsets = stickerRibbonOffsets(all, metrics_);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].ribbonId() != ribbonId) continue;
        light(ribbonId);
        jumping_ = true;
        // 200 ms, ease-out, as far as the ribbon goes; the user's own scrolling ends the jump.
        ribbon_->animateToOffset(static_cast<int>(std::round(offsets[i])), std::chrono::milliseconds(200),
                                 [self = QPointer<StickerTab>(this)] {
                                     if (self) self->jumping_ = false;
                                 });
        return;
    }
}

void StickerTab::onRibbonScroll(int value, int maximum) {
    container().read(stickerRibbonOffsetProvider.notifier()).remember(value);
    if (jumping_) return;
    const auto all = sections();
    if (all.empty()) return;
    const auto offsets = stickerRibbonOffsets(all, metrics_);
    std::size_t chosen = 0;
    if (value >= maximum - 0.5) {
        chosen = all.size() - 1;
    } else {
        for (std::size_t i = 0; i < offsets.size(); ++i)
            if (offsets[i] <= value + 0.5) chosen = i;
    }
    if (all[chosen].ribbonId() != lit_) light(all[chosen].ribbonId());
}

std::optional<QString> stickerSearchNote(const i18n::Translator& tr, const std::optional<QString>& firstEmoji,
                                         const QString& text, bool queryIsEmoji) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || queryIsEmoji) return std::nullopt;
    if (!firstEmoji) return tr.t("stickers.search.byWord", {{"q", trimmed}});
    return tr.t("stickers.search.byEmojiWord", {{"emoji", *firstEmoji}, {"q", trimmed}});
}

namespace {
constexpr qreal kPackRowHeight = StickerTabMetrics::packRowHeight;
constexpr qreal kNoteRowHeight = StickerTabMetrics::noteRowHeight;
}  // namespace

void StickerTab::rebuildResults() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const StickersState& state = read(stickersControllerProvider);
    const auto catalog = loadedCatalog(read(emojiCatalogProvider));
    const QString word = query_.trimmed().toLower();
    // With a word, its emoji; for a chosen category, the category's emoji.
    const bool byCategory = word.isEmpty() && category_;
    const QStringList wordEmoji = byCategory
                                      ? contracts::stickerCategories()[std::size_t(*category_)].categoryEmojis
                                      : emojiForWord(catalog.get(), word);
    QStringList bare;
    for (const QString& e : wordEmoji) bare << bareEmoji(e);
    std::vector<contracts::StickerPackPayload> packs;
    QSet<QString> known;
    if (serverId_) {
        const auto it = state.serverPacks.constFind(*serverId_);
        if (it != state.serverPacks.constEnd()) packs.assign(it->stickers.begin(), it->stickers.end());
    }
    for (const auto& pack : packs) known.insert(pack.id);
    for (const auto& pack : state.packs) known.insert(pack.id);
    for (const auto& pack : panelStickerPacks(state.packs, false)) packs.push_back(pack);
    cells_.clear();
    std::vector<GridSection> grid;
    // The user's own and the server's stickers that match.
    GridSection mine;
    mine.key = QStringLiteral("results");
    mine.title = tr.t("stickers.searchMine");
    mine.count = byCategory ? QString()
                            : stickerSearchNote(
                                  tr, wordEmoji.isEmpty() ? std::nullopt : std::optional(wordEmoji.front()),
                                  query_, catalog && catalog->entryFor(word))
                                  .value_or(QString());
    QSet<QString> seen;
    for (const auto& pack : packs)
        for (const auto& sticker : pack.stickers) {
            if (seen.contains(sticker.id) || !stickerMatches(sticker, bare, word)) continue;
            seen.insert(sticker.id);
            const QString key = cellKey(mine.key, sticker.id);
            cells_.insert(key, sticker);
            mine.cells.push_back(key);
        }
    grid.push_back(std::move(mine));
    // The packs found by name (only for a typed word): a ring while the first search runs, else a note when
    // there are none.
    GridSection sets;
    sets.key = QStringLiteral("sets");
    sets.title = tr.t("stickers.searchSets");
    sets.count = searching_ ? QString() : QString::number(foundPacks_ ? foundPacks_->size() : 0);
    if (foundPacks_ && !foundPacks_->empty()) {
        sets.rowHeight = kPackRowHeight;
        for (const auto& pack : *foundPacks_) sets.cells.push_back(kSetKey + pack.id);
    } else {
        sets.rowHeight = kNoteRowHeight;
        sets.cells.push_back(searching_ ? QStringLiteral("sets:searching") : QStringLiteral("sets:nothing"));
    }
    if (!byCategory) grid.push_back(std::move(sets));
    // Stickers found on the server in packs the user does not hold.
    GridSection elsewhere;
    elsewhere.key = QStringLiteral("elsewhere");
    elsewhere.title = tr.t("stickers.search.everywhere");
    elsewhere.count = tr.t("stickers.search.everywhereHint");
    if (foundStickers_)
        for (const auto& sticker : *foundStickers_) {
            if (known.contains(sticker.packId)) continue;
            const QString key = cellKey(elsewhere.key, sticker.id);
            if (cells_.contains(key)) continue;
            cells_.insert(key, sticker);
            elsewhere.cells.push_back(key);
        }
    grid.push_back(std::move(elsewhere));
    results_->setEmptyText(tr.t("stickers.searchNothing"));
    results_->setSections(std::move(grid));
}

bool StickerTab::inResults() const {
    return !query_.trimmed().isEmpty() || category_.has_value();
}

void StickerTab::toggleCategory(int index) {
    category_ = category_ == index ? std::nullopt : std::optional<int>(index);
    searchSoon();
    refresh();
}

void StickerTab::searchSoon() {
    searchTimer_->stop();
    if (!inResults()) {
        foundPacks_.reset();
        foundStickers_.reset();
        searching_ = false;
        return;
    }
    searchTimer_->start(searchDebounce);
}

QCoro::Task<> StickerTab::searchTask(QPointer<StickerTab> self, QString query, std::optional<int> category) {
    if (!self) co_return;
    auto& controller = self->container().read(stickersControllerProvider.notifier());
    const auto catalog = loadedCatalog(self->read(emojiCatalogProvider));
    // A word's emoji, else the chosen category's.
    const QStringList emojis = !query.isEmpty() ? emojiForWord(catalog.get(), query)
                               : category
                                   ? contracts::stickerCategories()[std::size_t(*category)].categoryEmojis
                                   : QStringList();
    const QStringList forms = contracts::stickerSearchForms(emojis, [catalog](const QString& e) {
        std::optional<QString> form;
        if (catalog)
            if (const auto* entry = catalog->entryFor(e)) form = entry->emoji;
        return form;
    });
    std::vector<contracts::StickerPackPayload> packs;
    std::vector<contracts::StickerPayload> stickers;
    try {
        // Both requests at once; packs by name only for a typed word.
        auto noPacks = []() -> QCoro::Task<std::vector<contracts::StickerPackPayload>> { co_return {}; };
        auto packsTask = query.isEmpty() ? noPacks() : controller.searchPacks(query);
        auto stickersTask = controller.searchStickers(query, forms);
        packs = co_await std::move(packsTask);
        if (!self) co_return;
        stickers = co_await std::move(stickersTask);
    } catch (const std::exception& error) {
        logging::AppLogger::root().warning(QStringLiteral("stickers search.error: ") +
                                           QString::fromUtf8(error.what()));
        if (!self) co_return;
        if (self->query_.trimmed().toLower() != query || self->category_ != category) co_return;
        self->foundPacks_.emplace();
        self->foundStickers_.emplace();
        self->searching_ = false;
        self->refresh();
        co_return;
    }
    // An answer for a text no longer typed, or a category no longer chosen, changes nothing.
    if (!self || self->query_.trimmed().toLower() != query || self->category_ != category) co_return;
    self->foundPacks_ = std::move(packs);
    self->foundStickers_ = std::move(stickers);
    self->searching_ = false;
    self->refresh();
}

bool StickerTab::packInstalled(const QString& packId) const {
    for (const auto& pack : read(stickersControllerProvider).packs)
        if (pack.id == packId) return true;
    return false;
}

std::optional<QRectF> StickerTab::addChipOf(const QRectF& row,
                                            const contracts::StickerPackPayload& pack) const {
    const auto& user = read(accounts::authControllerProvider).user;
    if (packInstalled(pack.id) || installing_ == pack.id || (user && user->guestAccount)) return std::nullopt;
    // As wide as its label with 12 on each side.
    const QString label = read(i18n::translatorProvider).t("stickers.addPack");
    using M = StickerTabMetrics;
    const qreal w = std::ceil(QFontMetricsF(ui::fontFor(ui::TextStyle::of(M::chipText, M::chipWeight)))
                                  .horizontalAdvance(label)) +
                    M::chipPadding;
    return QRectF(row.right() - M::packInset - w, row.center().y() - M::chipHeight / 2, w, M::chipHeight);
}

void StickerTab::paintPackRow(QPainter& p, const QRectF& box, const QString& key, bool hovered) {
    const ui::Tokens& t = ui::tokensOf(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (key == QLatin1String("sets:nothing")) {
        using M = StickerTabMetrics;
        ui::paintText(p, box.adjusted(M::noteInsetX, M::noteInsetY, -M::noteInsetX, -M::noteInsetY),
                      tr.t("stickers.searchNothing"), ui::TextStyle::of(M::noteText).lines(1), t.step(400));
        return;
    }
    if (key == QLatin1String("sets:searching")) {
        // The ring of a search under way: 18 pixels, 12 around it.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        using M = StickerTabMetrics;
        p.setPen(QPen(t.step(400), M::ringStroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(box.left() + M::ringLeft, box.center().y() - M::ring / 2, M::ring, M::ring), 90 * 16,
                  -270 * 16);
        p.restore();
        return;
    }
    if (!foundPacks_) return;
    const QString id = key.mid(kSetKey.size());
    const contracts::StickerPackPayload* pack = nullptr;
    for (const auto& found : *foundPacks_)
        if (found.id == id) pack = &found;
    if (!pack) return;
    using M = StickerTabMetrics;
    if (hovered) ui::paintRoundedBox(p, box, M::packRowRadius, ui::tint(t.text, 0.05), std::nullopt);
    // The add state at the right: added, adding, or the chip.
    qreal right = box.right() - M::packInset;
    if (packInstalled(pack->id)) {
        const QString added = tr.t("stickers.search.added");
        const ui::TextStyle style = ui::TextStyle::of(M::addedText).lines(1).aligned(Qt::AlignRight);
        const qreal w = QFontMetricsF(ui::fontFor(style)).horizontalAdvance(added) + M::titleRoom;
        ui::paintText(p, QRectF(right - w, box.center().y() - M::lineHeight / 2, w, M::lineHeight), added,
                      style, t.step(400));
        ui::paintAppIcon(
            p,
            QRectF(right - w - M::checkGap - M::check, box.center().y() - M::check / 2, M::check, M::check),
            ui::AppIconName::check, M::check, t.step(400));
        right -= w + M::checkGap + M::check + M::addedGap;
    } else if (installing_ == pack->id) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.step(400), M::ringStroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(right - M::ring, box.center().y() - M::ring / 2, M::ring, M::ring), 90 * 16,
                  -270 * 16);
        p.restore();
        right -= M::ringRoom;
    } else if (const auto chip = addChipOf(box, *pack)) {
        ui::paintRoundedBox(p, *chip, M::chipRadius, std::nullopt, t.accent);
        ui::paintText(
            p, QRectF(chip->left(), chip->center().y() - M::lineHeight / 2, chip->width(), M::lineHeight),
            tr.t("stickers.addPack"),
            ui::TextStyle::of(M::chipText, M::chipWeight).lines(1).aligned(Qt::AlignHCenter), t.accent);
        right = chip->left() - M::chipGap;
    }
    // Title and meta on one line, the first five stickers under them.
    QStringList meta{stickerPackCount(tr, *pack)};
    if (pack->anonymous && !pack->ownerId)
        meta << tr.t("stickers.search.anonymous");
    else if (pack->ownerName && !pack->ownerName->isEmpty())
        meta << *pack->ownerName;
    else if (!pack->ownerId)
        meta << tr.t("stickers.window.builtin");
    if (pack->source && *pack->source == QLatin1String("telegram"))
        meta << tr.t("stickers.window.fromTelegram");
    const ui::TextStyle titleStyle = ui::TextStyle::of(M::titleText, M::titleWeight).lines(1);
    const qreal left = box.left() + M::packInset;
    const qreal titleWidth = std::min(
        right - left, QFontMetricsF(ui::fontFor(titleStyle)).horizontalAdvance(pack->title) + M::titleRoom);
    ui::paintText(p, QRectF(left, box.top() + M::packInset, titleWidth, M::titleHeight), pack->title,
                  titleStyle, t.text);
    ui::paintText(p,
                  QRectF(left + titleWidth + M::packInset, box.top() + M::metaTop,
                         std::max<qreal>(0, right - left - titleWidth - M::packInset), M::lineHeight),
                  meta.join(QStringLiteral(" · ")), ui::TextStyle::of(M::metaText).lines(1), t.step(400));
    const ExpressionEnv env{&container(), lifetime_.token()};
    qreal x = left;
    for (int i = 0; i < M::shownStickers && i < int(pack->stickers.size()) && x + M::sticker <= right;
         ++i, x += M::stickerPitch)
        paintSticker(p, QRectF(x, box.top() + M::stickersTop, M::sticker, M::sticker),
                     pack->stickers[std::size_t(i)], env, std::nullopt, this);
}

void StickerTab::install(const QString& packId) {
    installing_ = packId;
    refresh();
    auto run = [](QPointer<StickerTab> self, QString id) -> QCoro::Task<> {
        if (!self) co_return;
        try {
            auto task = self->container().read(stickersControllerProvider.notifier()).installPack(id);
            const contracts::StickerPackPayload installed = co_await std::move(task);
            if (!self) co_return;
            if (self->foundPacks_)
                for (auto& pack : *self->foundPacks_)
                    if (pack.id == id) pack = installed;
        } catch (const std::exception&) {
            if (!self) co_return;
            ui::showStatusToast(self, self->read(i18n::translatorProvider).t("stickers.installFailed"));
        }
        self->installing_.clear();
        self->refresh();
    };
    state::spawnFor(this)(run(QPointer<StickerTab>(this), packId), QStringLiteral("sticker search install"));
}

void StickerTab::holdPreview(const QString& cellKey) {
    const auto sticker = stickerOf(cellKey);
    if (!sticker) {
        held_.clear();
        if (preview_) {
            preview_->hide();
            preview_->deleteLater();
            preview_.clear();
        }
        return;
    }
    held_ = cellKey;
    if (!preview_) preview_ = new HoldPreview(window(), ExpressionEnv{&container(), lifetime_.token()});
    static_cast<HoldPreview*>(preview_.data())->showSticker(*sticker);
}

std::vector<ui::MenuItem> StickerTab::menuItems(const QString& cellKey) {
    const auto sticker = stickerOf(cellKey);
    if (!sticker) return {};
    const i18n::Translator tr = read(i18n::translatorProvider);
    const StickersState& state = read(stickersControllerProvider);
    const auto& user = read(accounts::authControllerProvider).user;
    const bool keepFaves = !(user && user->guestAccount);
    const bool fave = state.isFave(sticker->id);
    const bool recents = cellKey.startsWith(QLatin1String("recents|"));
    std::vector<ui::MenuItem> rows;
    QPointer<StickerTab> self(this);
    const contracts::StickerPayload s = *sticker;
    for (const StickerCellAction action : stickerCellActions(fave, keepFaves, phone_, recents)) {
        ui::MenuItem item;
        switch (action) {
            case StickerCellAction::send:
                item.key = QStringLiteral("sticker-menu-send");
                item.label = tr.t("common.send");
                item.icon = ui::AppIconName::paperPlaneTilt;
                item.onTap = [self, s] {
                    if (self && self->onPick_) self->onPick_(s);
                };
                break;
            case StickerCellAction::fave:
            case StickerCellAction::unfave:
                item.key = QStringLiteral("sticker-menu-fave");
                item.label = tr.t(fave ? "message.cm.unfaveSticker" : "message.cm.faveSticker");
                item.icon = ui::AppIconName::star;
                item.onTap = [self, s, fave] {
                    if (!self) return;
                    auto run = [](QPointer<StickerTab> tab, contracts::StickerPayload sticker,
                                  bool on) -> QCoro::Task<> {
                        try {
                            auto& controller = tab->container().read(stickersControllerProvider.notifier());
                            auto task = controller.fave(sticker, on);
                            const std::optional<QString> evicted = co_await std::move(task);
                            if (tab && evicted)
                                ui::showStatusToast(
                                    tab, tab->read(i18n::translatorProvider).t("stickers.faves.evicted"),
                                    noticeToast());
                        } catch (const std::exception& error) {
                            logging::AppLogger::root().warning(QStringLiteral("stickers panel.fave.error: ") +
                                                               QString::fromUtf8(error.what()));
                            if (tab)
                                ui::showStatusToast(
                                    tab, tab->read(i18n::translatorProvider).t("stickers.installFailed"));
                        }
                    };
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(run(self, s, !fave), QStringLiteral("sticker fave"));
                };
                break;
            case StickerCellAction::openPack: {
                // The pack's title when the user holds the pack, else the plain label.
                std::optional<QString> title;
                for (const auto& pack : state.packs)
                    if (pack.id == s.packId) title = pack.title;
                if (!title && s.packTitle && !s.packTitle->isEmpty()) title = s.packTitle;
                item.key = QStringLiteral("sticker-menu-open-pack");
                item.label =
                    title ? tr.t("message.cm.openPack", {{"title", *title}}) : tr.t("stickers.openPack");
                item.icon = ui::AppIconName::sticker;
                item.onTap = [self, s] {
                    if (self) openPackWindow(self, {.packId = s.packId, .shortName = std::nullopt});
                };
                break;
            }
            case StickerCellAction::removeRecent:
                item.key = QStringLiteral("sticker-menu-remove-recent");
                item.label = tr.t("stickers.menu.removeRecent");
                item.icon = ui::AppIconName::minusCircle;
                item.onTap = [self, s] {
                    if (!self) return;
                    auto run = [](QPointer<StickerTab> tab,
                                  contracts::StickerPayload sticker) -> QCoro::Task<> {
                        try {
                            auto task = tab->container()
                                            .read(stickersControllerProvider.notifier())
                                            .removeRecent(sticker);
                            co_await std::move(task);
                        } catch (const std::exception& error) {
                            logging::AppLogger::root().warning(
                                QStringLiteral("stickers panel.recent.error: ") +
                                QString::fromUtf8(error.what()));
                            if (tab)
                                ui::showStatusToast(
                                    tab, tab->read(i18n::translatorProvider).t("stickers.installFailed"));
                        }
                    };
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(run(self, s), QStringLiteral("sticker recent remove"));
                };
                break;
        }
        rows.push_back(std::move(item));
    }
    return rows;
}

namespace {

// The menu's rows: a choice first closes the menu, then acts. `height` fixes the rows' height when set.
ui::MenuRows menuRowsOf(std::vector<ui::MenuItem> items, std::optional<int> height) {
    return [items = std::move(items), height](ui::Layer& menu) {
        std::vector<QWidget*> out;
        for (ui::MenuItem item : items) {
            item.onTap = [layer = &menu, tap = item.onTap] {
                layer->close();
                tap();
            };
            item.size = ui::ContextMenuItemSize::message;
            QWidget* row = ui::contextMenuItem(std::move(item));
            if (height) row->setFixedHeight(*height);
            out.push_back(row);
        }
        return out;
    };
}

}  // namespace

void StickerTab::openMenu(const QString& cellKey, QPoint globalPos) {
    std::vector<ui::MenuItem> items = menuItems(cellKey);
    if (items.empty()) return;
    ui::MenuOptions options;
    options.width = ExpressionPanelMetrics::tileMenuWidth;
    options.globalPosition = QPointF(globalPos);
    ui::openAdaptiveMenu(this, menuRowsOf(std::move(items), std::nullopt), options);
}

void StickerTab::openHeldMenu(const QString& cellKey) {
    std::vector<ui::MenuItem> items = menuItems(cellKey);
    if (items.empty()) return;
    // In the phone shell the held sticker stays large with its menu card under it.
    if (phone_) {
        if (const auto sticker = stickerOf(cellKey)) {
            state::spawnFor(this)(showStickerHeldMenu(this, menuRowsOf(std::move(items), 46), *sticker),
                                  QStringLiteral("sticker held menu"));
            return;
        }
    }
    // Rows 46 high, by the cell the finger left; in the phone shell the menu is a sheet.
    ui::MenuOptions options;
    options.width = ExpressionPanelMetrics::tileMenuWidth;
    QPointer<PaintedGrid> grid = results_->isVisible() ? results_ : ribbon_;
    if (const auto box = grid->cellRect(cellKey))
        options.anchorRect = QRectF(grid->viewport()->mapToGlobal(box->topLeft()), QSizeF(box->size()));
    else
        options.globalPosition = QPointF(QCursor::pos());
    ui::openAdaptiveMenu(this, menuRowsOf(std::move(items), 46), options);
}

}  // namespace talemo::expressions
