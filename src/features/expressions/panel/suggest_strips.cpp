#include "features/expressions/panel/suggest_strips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/contracts/sticker_categories.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/twemoji_image.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/panel/own_emoji.h"
#include "features/expressions/panel/sticker_tab.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

namespace {

constexpr int kEmojiLimit = 16;
constexpr int kCustomLimit = 8;

const QRegularExpression& colonQuery() {
    static const QRegularExpression re(QStringLiteral("(?:^|\\s):([\\p{L}\\p{N}_]{2,})$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& wordQuery() {
    static const QRegularExpression re(QStringLiteral("(?:^|[\\s(\u00AB\"\u201E\u201C])(\\p{L}{2,})$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& wordChar() {
    static const QRegularExpression re(QStringLiteral("^[\\p{L}\\p{N}_]"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString bare(const QString& text) {
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF)) continue;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// One square cell of a strip: its content painted by the strip, highlighted and hovered grounds.
class StripCell : public QWidget {
public:
    StripCell(int size, qreal radius, bool ring, std::function<void(QPainter&, const QRectF&)> paint,
              std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), radius_(radius), ring_(ring), paint_(std::move(paint)), onTap_(std::move(onTap)) {
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    void setHighlighted(bool on) {
        if (highlighted_ == on) return;
        highlighted_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box(rect());
        if (highlighted_)
            ui::paintRoundedBox(p, box, radius_, ring_ ? ui::tint(t.text, 0.08) : t.divider, std::nullopt);
        else if (underMouse())
            ui::paintRoundedBox(p, box, radius_, ui::tint(t.text, 0.07), std::nullopt);
        if (paint_) paint_(p, box);
        if (highlighted_ && ring_) ui::paintRoundedBox(p, box, radius_, std::nullopt, t.accent);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onTap_) onTap_();
    }

private:
    qreal radius_;
    bool ring_;
    bool highlighted_ = false;
    std::function<void(QPainter&, const QRectF&)> paint_;
    std::function<void()> onTap_;
};

// The strip's card: panel ground, 14-pixel radius, a line-coloured border.
class StripCard : public QWidget {
public:
    using QWidget::QWidget;
    QScrollArea* scroll = nullptr;
    std::vector<StripCell*> cells;
    int extent = SuggestStripMetrics::emojiCell;
    int gap = SuggestStripMetrics::emojiGap;

    void reveal(int index) {
        if (!scroll || index < 0) return;
        QScrollBar* bar = scroll->horizontalScrollBar();
        const int start = index * (extent + gap);
        const int view = scroll->viewport()->width();
        if (start < bar->value())
            bar->setValue(start);
        else if (start + extent > bar->value() + view)
            bar->setValue(start + extent - view);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SuggestStripMetrics::radius,
                            t.surface, t.divider);
    }
};

QWidget* header(const QString& title, const QString& hint, int gap, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(SuggestStripMetrics::headerInset, 0, SuggestStripMetrics::headerInset, 0);
    box->setSpacing(gap);
    auto* t = new ui::TextBox(
        title,
        ui::TextStyle::of(SuggestStripMetrics::headerText, 400, SuggestStripMetrics::headerLine)
            .lines(1)
            .ink(ui::Ink::n300),
        row);
    t->setObjectName(QStringLiteral("strip-title"));
    box->addWidget(t, 1);
    if (!hint.isEmpty()) {
        auto* h = new ui::TextBox(
            hint,
            ui::TextStyle::of(SuggestStripMetrics::headerText, 400, SuggestStripMetrics::headerLine)
                .lines(1)
                .ink(ui::Ink::n500),
            row);
        h->setObjectName(QStringLiteral("strip-hint"));
        box->addWidget(h, 0);
    }
    return row;
}

}  // namespace

QString EmojiSuggestion::insert() const {
    return sticker ? customEmojiMarkup(*sticker) : emoji;
}

QString EmojiSuggestion::id() const {
    return sticker ? QStringLiteral("c:") + sticker->mediaId : emoji;
}

std::optional<EmojiQuery> emojiQueryAt(const QString& text, int caret) {
    if (caret <= 0 || caret > text.size()) return std::nullopt;
    if (caret < text.size() && wordChar().match(text.mid(caret, 2)).hasMatch()) return std::nullopt;
    const QString before = text.left(caret);
    if (const auto m = colonQuery().match(before); m.hasMatch()) {
        const QString q = m.captured(1);
        return EmojiQuery{true, caret - static_cast<int>(q.size()) - 1, caret, q};
    }
    if (const auto m = wordQuery().match(before); m.hasMatch()) {
        const QString q = m.captured(1);
        return EmojiQuery{false, caret - static_cast<int>(q.size()), caret, q};
    }
    return std::nullopt;
}

std::vector<EmojiSuggestion> emojiSuggestionsFor(const EmojiQuery& query, const EmojiCatalog& catalog,
                                                 const OwnEmoji* own, int tone) {
    std::vector<EmojiSuggestion> out;
    const QString q = query.query.toLower();
    auto entries = query.colon ? catalog.withKeywordPrefix(q) : catalog.withKeyword(q);
    if (entries.size() > kEmojiLimit) entries.resize(kEmojiLimit);
    for (const EmojiEntry* entry : entries) {
        EmojiSuggestion s;
        if (entry->tones && tone >= 1 && tone <= 5) {
            s.emoji = EmojiCatalog::applyTone(entry->emoji, EmojiCatalog::kTones[tone - 1]);
            s.file = EmojiCatalog::fileNameFor(s.emoji);
        } else {
            s.emoji = entry->emoji;
            s.file = entry->file;
        }
        out.push_back(std::move(s));
    }
    if (own) {
        auto custom = ownEmojiFor(*own, query.query, query.colon);
        if (custom.size() > kCustomLimit) custom.resize(kCustomLimit);
        for (auto& sticker : custom) out.push_back(EmojiSuggestion{{}, {}, std::move(sticker)});
    }
    return out;
}

std::optional<QString> singleEmojiOf(const QString& text, const EmojiCatalog& catalog) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype next = finder.toNextBoundary();
    if (next != trimmed.size()) return std::nullopt;
    if (!catalog.fileFor(trimmed) && !catalog.entryFor(bare(trimmed))) return std::nullopt;
    return trimmed;
}

std::vector<contracts::StickerPayload> stickerSuggestionsFor(
    const QString& emoji, const StickersState& state, const std::vector<contracts::StickerPayload>& found,
    bool raiseUsed, const std::optional<QString>& serverId) {
    const QStringList wanted{bare(emoji)};
    std::vector<contracts::StickerPayload> out;
    QSet<QString> ids;
    const auto take = [&](const contracts::StickerPayload& s) {
        if (ids.contains(s.id) || !stickerMatches(s, wanted, {})) return;
        ids.insert(s.id);
        out.push_back(s);
    };
    for (const auto& s : state.faves) take(s);
    for (const auto& s : state.recents) take(s);
    QSet<QString> known;
    for (const auto& pack : panelStickerPacks(state.packs, raiseUsed)) {
        known.insert(pack.id);
        for (const auto& s : pack.stickers) take(s);
    }
    if (serverId) {
        const auto it = state.serverPacks.constFind(*serverId);
        if (it != state.serverPacks.constEnd())
            for (const auto& pack : it->stickers) {
                known.insert(pack.id);
                if (pack.kind != QLatin1String("emoji"))
                    for (const auto& s : pack.stickers) take(s);
            }
    }
    for (const auto& s : found)
        if (!known.contains(s.packId)) take(s);
    return out;
}

SuggestStrips::SuggestStrips(SuggestStripHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    if (hooks_.field) hooks_.field->installEventFilter(this);
}

SuggestStrips::~SuggestStrips() {
    lifetime_.end();
    if (strip_) strip_->deleteLater();
}

state::ProviderContainer* SuggestStrips::container() const {
    return hooks_.field ? ui::envOf(hooks_.field).container() : nullptr;
}

bool SuggestStrips::shown() const {
    return strip_ && strip_->isVisible();
}

QWidget* SuggestStrips::strip() const {
    return strip_;
}

void SuggestStrips::askPacks() {
    if (packsAsked_) return;
    auto* c = container();
    if (!c) return;
    packsAsked_ = true;
    auto run = [](QPointer<SuggestStrips> self, StickersController* controller,
                  std::optional<QString> serverId) -> QCoro::Task<> {
        // The hints are loaded for the strips, from the stickers of their account.
        const state::Owner owner(self, controller->aliveToken());
        try {
            auto loaded = state::owned(owner, controller->ensureLoaded());
            co_await loaded;
            if (serverId) {
                auto server = state::owned(owner, controller->ensureServerPacks(*serverId));
                co_await server;
            }
            self->sync();
        } catch (const std::exception& error) {
            logging::AppLogger::root().warning(QStringLiteral("composer hints.packs: ") +
                                               QString::fromUtf8(error.what()));
            if (self) self->packsAsked_ = false;
        }
    };
    state::spawnFor(this)(
        run(QPointer<SuggestStrips>(this), &c->read(stickersControllerProvider.notifier()), hooks_.serverId),
        QStringLiteral("composer hint packs"));
}

void SuggestStrips::askEverywhere(const QString& emoji) {
    const QString bareForm = contracts::bareEmoji(emoji);
    if (stickerAsks_.contains(bareForm)) return;
    auto* c = container();
    if (!c) return;
    stickerAsks_.insert(bareForm);
    const auto catalog = loadedCatalog(c->read(emojiCatalogProvider));
    const QStringList forms =
        contracts::stickerSearchForms({emoji}, [catalog](const QString& e) -> std::optional<QString> {
            const EmojiEntry* entry = catalog ? catalog->entryFor(e) : nullptr;
            return entry ? std::optional<QString>(entry->emoji) : std::nullopt;
        });
    auto run = [](QPointer<SuggestStrips> self, StickersController* controller, QString key,
                  QStringList emojis) -> QCoro::Task<> {
        try {
            auto searching = controller->searchStickers(QString(), emojis);
            std::vector<contracts::StickerPayload> found = co_await std::move(searching);
            if (!self) co_return;
            self->stickerCache_[key] = std::move(found);
            if (self->kind_ != Kind::emoji) self->sync();
        } catch (const std::exception& error) {
            logging::AppLogger::root().warning(QStringLiteral("composer stickerHint.search: ") +
                                               QString::fromUtf8(error.what()));
            if (self) self->stickerAsks_.remove(key);
        }
    };
    state::spawnFor(this)(
        run(QPointer<SuggestStrips>(this), &c->read(stickersControllerProvider.notifier()), bareForm, forms),
        QStringLiteral("composer sticker search"));
}

void SuggestStrips::sync() {
    auto* c = container();
    if (!c || !hooks_.text) return;
    const QString text = hooks_.text();
    if (stripText_ && *stripText_ != text) stripText_.reset();
    Kind kind = Kind::none;
    std::vector<EmojiSuggestion> emojiHits;
    std::optional<EmojiQuery> query;
    std::vector<contracts::StickerPayload> stickerHits;
    QString stickerEmoji;
    const auto catalog = loadedCatalog(c->read(emojiCatalogProvider));
    if (!stripText_ && !(hooks_.blocked && hooks_.blocked()) && catalog) {
        const int caret = hooks_.caret ? hooks_.caret() : -1;
        query = caret >= 0 ? emojiQueryAt(text, caret) : std::nullopt;
        if (query && !(hooks_.insideLabel && hooks_.insideLabel())) {
            std::optional<OwnEmoji> own;
            if (!hooks_.vault) {
                askPacks();
                own = ownEmojiOf(c->read(stickersControllerProvider), hooks_.serverId);
            }
            const int tone = static_cast<int>(c->read(preferences::settingsControllerProvider).emojiSkinTone);
            emojiHits = emojiSuggestionsFor(*query, *catalog, own ? &*own : nullptr, tone);
            if (!emojiHits.empty()) kind = Kind::emoji;
        }
        if (kind == Kind::none && (!hooks_.stickersOffered || hooks_.stickersOffered())) {
            const preferences::SettingsState& s = c->read(preferences::settingsControllerProvider);
            if (s.stickerSuggest != preferences::StickerSuggest::off) {
                if (const auto e = singleEmojiOf(text, *catalog)) {
                    askPacks();
                    // With "all" the service's stickers of the emoji join once its search answered.
                    static const std::vector<contracts::StickerPayload> none;
                    const std::vector<contracts::StickerPayload>* found = &none;
                    if (s.stickerSuggest == preferences::StickerSuggest::all) {
                        const auto it = stickerCache_.find(contracts::bareEmoji(*e));
                        if (it != stickerCache_.end()) {
                            found = &it->second;
                        } else {
                            askEverywhere(*e);
                        }
                    }
                    stickerHits = stickerSuggestionsFor(*e, c->read(stickersControllerProvider), *found,
                                                        s.stickersRaiseUsed, hooks_.serverId);
                    stickerEmoji = *e;
                    if (!stickerHits.empty()) kind = Kind::stickers;
                }
            }
        }
    }
    if (kind == Kind::stickers) {
        if (kind_ != Kind::stickers || stickerEmoji != stickerEmoji_) index_ = -1;
    } else if (kind == Kind::emoji) {
        if (kind_ != Kind::emoji || !query_ || query_->start != query->start ||
            query_->colon != query->colon || query_->query != query->query)
            index_ = query->colon ? 0 : -1;
    }
    kind_ = kind;
    emojiHits_ = std::move(emojiHits);
    query_ = kind == Kind::emoji ? query : std::nullopt;
    stickerHits_ = std::move(stickerHits);
    stickerEmoji_ = stickerEmoji;
    if (kind == Kind::none) {
        index_ = -1;
        hide();
        return;
    }
    const int count = static_cast<int>(kind == Kind::emoji ? emojiHits_.size() : stickerHits_.size());
    index_ = std::min(index_, count - 1);
    show();
}

void SuggestStrips::dismiss() {
    if (hooks_.text) stripText_ = hooks_.text();
    index_ = -1;
    hide();
}

void SuggestStrips::hide() {
    if (strip_) strip_->hide();
}

void SuggestStrips::show() {
    auto* c = container();
    QWidget* host = hooks_.host ? hooks_.host() : nullptr;
    if (!c || !host || !hooks_.anchor || !host->isAncestorOf(hooks_.anchor)) return;
    // The strip it replaces goes out of sight at once: its deletion waits for the event loop, and until
    // then it would cover (and take the presses of) what lies under it.
    if (strip_) {
        strip_->hide();
        strip_->deleteLater();
    }
    // The window's translator, as the composer's own texts use.
    const i18n::Translator* translator = ui::envOf(hooks_.field).translator();
    const auto text = [translator](const char* key, const i18n::TrArgs& args = {}) {
        return translator ? translator->t(key, args) : QString::fromLatin1(key);
    };
    auto* card = new StripCard(host);
    strip_ = card;
    const bool emojiStrip = kind_ == Kind::emoji;
    card->setObjectName(emojiStrip ? QStringLiteral("emoji-suggest") : QStringLiteral("sticker-suggest"));
    using M = SuggestStripMetrics;
    card->extent = emojiStrip ? M::emojiCell : M::stickerCell;
    card->gap = emojiStrip ? M::emojiGap : M::stickerGap;
    auto* column = new QVBoxLayout(card);
    if (emojiStrip)
        column->setContentsMargins(M::emojiInset, M::emojiInset, M::emojiInset, M::emojiInset);
    else
        column->setContentsMargins(M::stickerInsetX, M::stickerInsetY, M::stickerInsetX, M::stickerBottom);
    column->setSpacing(M::spacing);
    const QString title =
        emojiStrip ? text(i18n::trKey("emoji.suggest.title"), {{"q", query_ ? query_->query : QString()}})
                   : text(i18n::trKey("stickers.suggest.title"), {{"emoji", stickerEmoji_}});
    // The phone layout shows the title alone: its keyboard has no Tab or arrows to hint at.
    const bool phone = hooks_.anchor && platform::isMobileShell(hooks_.anchor);
    const QString hint = phone        ? QString()
                         : emojiStrip ? text(i18n::trKey("emoji.suggest.hint"))
                                      : text(i18n::trKey("stickers.suggest.hint"));
    column->addWidget(header(title, hint, emojiStrip ? M::emojiHintGap : M::stickerHintGap, card));
    auto* scroll = new QScrollArea(card);
    card->scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(card->gap);
    const state::AliveToken alive = lifetime_.token();
    QPointer<SuggestStrips> self(this);
    const int n = static_cast<int>(emojiStrip ? emojiHits_.size() : stickerHits_.size());
    for (int i = 0; i < n; ++i) {
        StripCell* cell = nullptr;
        if (emojiStrip) {
            const EmojiSuggestion s = emojiHits_[i];
            // Each cell is one view of its sticker for as long as it lives (its player is its own).
            const auto view = std::make_shared<const char>(0);
            cell = new StripCell(
                M::emojiCell, M::emojiCellRadius, false,
                [s, c, alive, view](QPainter& p, const QRectF& box) {
                    if (s.sticker) {
                        const QRectF inner(box.center().x() - M::customEmoji / 2,
                                           box.center().y() - M::customEmoji / 2, M::customEmoji,
                                           M::customEmoji);
                        QPainterPath clip;
                        clip.addRoundedRect(inner, M::customEmojiRadius, M::customEmojiRadius);
                        p.setClipPath(clip);
                        paintSticker(p, inner, *s.sticker, ExpressionEnv{c, alive}, std::nullopt, view.get());
                    } else {
                        paintTwemoji(p,
                                     QRectF(box.center().x() - M::emoji / 2, box.center().y() - M::emoji / 2,
                                            M::emoji, M::emoji),
                                     s.file);
                    }
                },
                [self, i] {
                    if (self) self->pickEmoji(i);
                },
                row);
            cell->setObjectName(QStringLiteral("emoji-suggest:") + s.id());
        } else {
            const contracts::StickerPayload s = stickerHits_[i];
            const auto view = std::make_shared<const char>(0);
            cell = new StripCell(
                M::stickerCell, M::stickerCellRadius, true,
                [s, c, alive, view](QPainter& p, const QRectF& box) {
                    paintSticker(p,
                                 QRectF(box.center().x() - M::sticker / 2, box.center().y() - M::sticker / 2,
                                        M::sticker, M::sticker),
                                 s, ExpressionEnv{c, alive}, std::nullopt, view.get());
                },
                [self, i] {
                    if (self) self->pickSticker(i);
                },
                row);
            cell->setObjectName(QStringLiteral("sticker-suggest:") + s.id);
        }
        cell->setHighlighted(i == index_);
        card->cells.push_back(cell);
        cells->addWidget(cell);
    }
    scroll->setWidget(row);
    row->setAutoFillBackground(false);
    const int extent = card->extent;
    const int content = n > 0 ? n * extent + (n - 1) * card->gap : 0;
    const int maxWidth = hooks_.anchor ? hooks_.anchor->width() : M::maxWidth;
    const int listWidth = std::min(content, maxWidth - (emojiStrip ? M::emojiRoom : M::stickerRoom));
    scroll->setFixedSize(std::max(0, listWidth), extent);
    column->addWidget(scroll);
    card->adjustSize();
    card->setFixedWidth(std::min(maxWidth, std::max(card->sizeHint().width(), listWidth + M::rowPadding)));
    card->adjustSize();
    place();
    card->show();
    card->raise();
    card->reveal(index_);
}

void SuggestStrips::place() {
    QWidget* host = strip_ ? strip_->parentWidget() : nullptr;
    if (!host || !hooks_.anchor || !host->isAncestorOf(hooks_.anchor)) return;
    const QPoint top = hooks_.anchor->mapTo(host, QPoint(0, 0));
    using M = SuggestStripMetrics;
    const int x = std::clamp(top.x(), M::edge, std::max(M::edge, host->width() - strip_->width() - M::edge));
    const int y = std::max(M::edge, top.y() - M::fieldGap - strip_->height());
    strip_->move(x, y);
}

void SuggestStrips::pickEmoji(int index) {
    if (kind_ != Kind::emoji || !query_ || index < 0 || index >= static_cast<int>(emojiHits_.size())) return;
    const EmojiQuery q = *query_;
    const QString insert = emojiHits_[index].insert();
    if (hooks_.text && hooks_.text().size() < q.end) return;
    hide();
    if (hooks_.replace) hooks_.replace(q.start, q.end, insert);
}

void SuggestStrips::pickSticker(int index) {
    if (kind_ != Kind::stickers || index < 0 || index >= static_cast<int>(stickerHits_.size())) return;
    // One pick per frame: a double tap, or a tap and a key together, send one sticker.
    if (picking_) return;
    picking_ = true;
    QTimer::singleShot(16, this, [this] { picking_ = false; });
    const contracts::StickerPayload sticker = stickerHits_[index];
    hide();
    if (hooks_.sendSticker) hooks_.sendSticker(sticker);
}

bool SuggestStrips::onKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!shown() || kind_ == Kind::none) return false;
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int count = static_cast<int>(kind_ == Kind::emoji ? emojiHits_.size() : stickerHits_.size());
    if (count == 0) return false;
    const bool navigable = kind_ == Kind::stickers || (query_ && query_->colon);
    if (key == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    const auto relight = [this] {
        if (auto* card = dynamic_cast<StripCard*>(strip_.data())) {
            for (int i = 0; i < static_cast<int>(card->cells.size()); ++i)
                card->cells[i]->setHighlighted(i == index_);
            card->reveal(index_);
        }
    };
    if (key == Qt::Key_Right && navigable) {
        index_ = std::min(index_ + 1, count - 1);
        relight();
        return true;
    }
    if (key == Qt::Key_Left && navigable && index_ >= 0) {
        index_ -= 1;
        relight();
        return true;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (kind_ == Kind::stickers) {
        if (enter && index_ >= 0) {
            pickSticker(index_);
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Tab) {
        pickEmoji(std::max(index_, 0));
        return true;
    }
    if (enter && index_ >= 0) {
        pickEmoji(index_);
        return true;
    }
    return false;
}

bool SuggestStrips::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hooks_.field &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            if (shown() && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Tab)) event->accept();
            return false;
        }
        if (onKey(key->key(), key->modifiers())) return true;
    }
    if (watched == hooks_.field && event->type() == QEvent::FocusOut) {
        QPointer<SuggestStrips> self(this);
        QTimer::singleShot(150, this, [self] {
            if (self && self->hooks_.field && !self->hooks_.field->hasFocus() && self->strip_ &&
                !self->strip_->underMouse())
                self->hide();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace talemo::expressions
