#include "features/expressions/panel/gif_tab.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include "core/contracts/auth.gen.h"
#include "core/contracts/sticker_categories.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/gifs/gif_video.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "features/expressions/media/expression_media.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

namespace {

constexpr qreal kPlainHintHeight = GifTabMetrics::plainHint;
constexpr qreal kCentredHintHeight = GifTabMetrics::centredHint;

}  // namespace

namespace {

void logWarning(const QString& line) {
    logging::AppLogger::root().warning(line);
}

double aspectOf(const contracts::GifPayload& gif) {
    return gif.width >= 1 && gif.height >= 1 ? double(gif.width) / double(gif.height) : 1.0;
}

bool isGuest(state::ProviderContainer& c) {
    const auto& user = c.read(accounts::authControllerProvider).user;
    return user && user->guestAccount;
}

// The star of a hovered tile: 26 pixels, 6 from the top right corner.
QRectF tileStarRect(const QRectF& box) {
    using M = GifTabMetrics;
    return QRectF(box.right() - M::starInset - M::star, box.top() + M::starInset, M::star, M::star);
}

// The author of a hovered tile, 6 from its bottom left corner: a 22-pixel pill with the author's initials
// and name (cut at 120 pixels), on the plaque ground.
void paintAuthorPlaque(QPainter& p, const QRectF& box, const contracts::GifAuthor& author) {
    QFont font(QStringLiteral("Inter"));
    using M = GifTabMetrics;
    font.setPixelSize(M::nameText);
    const QFontMetricsF metrics(font);
    const QString name = metrics.elidedText(author.name, Qt::ElideRight, M::nameMax);
    const qreal width =
        std::min(box.width() - 2 * M::plaqueInset,
                 M::faceInset + M::face + M::nameGap + metrics.horizontalAdvance(name) + M::nameRoom);
    const QRectF pill(box.left() + M::plaqueInset, box.bottom() - M::plaqueInset - M::plaqueHeight, width,
                      M::plaqueHeight);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(QColor(0x0B, 0x0C, 0x0E, 0xB8));
    p.drawRoundedRect(pill, M::plaqueRadius, M::plaqueRadius);
    const QRectF face(pill.left() + M::faceInset, pill.top() + M::faceInset, M::face, M::face);
    const ui::AvatarColors colours = ui::avatarColorsFor(author.id);
    p.setPen(Qt::NoPen);
    p.setBrush(colours.bg);
    p.drawEllipse(face);
    ui::paintAvatarInitials(p, face, author.name.left(1), colours.bg, colours.fg);
    p.setFont(font);
    p.setPen(QColor(0xF2, 0xF3, 0xF5));
    p.drawText(QRectF(face.right() + M::nameGap, pill.top(),
                      pill.right() - face.right() - M::nameGap - M::nameEnd, pill.height()),
               Qt::AlignVCenter | Qt::AlignLeft, name);
    p.restore();
}

// Draws `image` over `box` with cover fit.
void drawCover(QPainter& p, const QRectF& box, const QImage& image) {
    if (image.isNull() || box.isEmpty()) return;
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    p.drawImage(box, image, source);
}

}  // namespace

GifTab::GifTab(std::function<void(const contracts::GifPayload&)> onPick, QWidget* parent, bool sheetMode)
    : Screen(parent), onPick_(std::move(onPick)), sheetMode_(sheetMode) {
    setObjectName(QStringLiteral("expression-gif"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(GifTabMetrics::spacing);
    search_ = new PanelSearchField(
        {.hint = {}, .fieldKey = QStringLiteral("gifSearch"), .framed = true, .large = sheetMode},
        [this](const QString&) {
            // Every edit restarts the wait; the search runs 250 ms after the last.
            debounce_->start(searchDebounce);
        },
        this);
    auto* searchRow = new QVBoxLayout;
    if (sheetMode)
        searchRow->setContentsMargins(GifTabMetrics::side, GifTabMetrics::sheetSearchTop, GifTabMetrics::side,
                                      0);
    else
        searchRow->setContentsMargins(GifTabMetrics::side, GifTabMetrics::searchTop, GifTabMetrics::side, 0);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    // The mood categories: a chip adds its words to the search at once; the selected chip again clears it.
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(GifTabMetrics::side, 0, GifTabMetrics::side, 0);
    strip->setSpacing(GifTabMetrics::chipSpacing);
    const auto& categories = contracts::stickerCategories();
    for (int i = 0; i < int(categories.size()); ++i) {
        const QString& symbol = categories[std::size_t(i)].symbol;
        auto* chip = makeCategoryChip(symbol, QStringLiteral("gif-category:") + symbol, this);
        chip->setOnTap([this, i] {
            category_ = category_ == i ? std::nullopt : std::optional<int>(i);
            for (int k = 0; k < int(categoryChips_.size()); ++k)
                categoryChips_[std::size_t(k)]->setActive(category_ == k);
            runSearch();
        });
        categoryChips_.push_back(chip);
        strip->addWidget(chip);
    }
    strip->addStretch(1);
    // A sheet has no room for the strip.
    if (sheetMode)
        for (auto* chip : categoryChips_) chip->hide();
    else
        column->addLayout(strip);
    debounce_ = ui::kitClock().createTimer([this] { runSearch(); });
    grid_ = new PaintedGrid(this);
    grid_->setObjectName(QStringLiteral("gif-ribbon"));
    GridMetrics m;
    using H = GridHeadingMetrics;
    m.gap = GifTabMetrics::gap;
    m.side = GifTabMetrics::side;
    m.headerHeight = H::above + H::countLine + H::below;
    m.firstHeaderHeight = H::firstAbove + H::countLine + H::below;
    m.endGap = GifTabMetrics::endGap;
    m.headerPrefix = QStringLiteral("gif-section:");
    grid_->setMetrics(m);
    grid_->paintCell = [this](QPainter& p, const QRectF& box, const QString& key, bool pointerOver) {
        if (hints_.contains(key)) {
            paintHint(p, box, key);
            return;
        }
        const auto gif = gifOf(key);
        if (!gif) return;
        // A touched tile is never active: no playback, star or plaque.
        const bool hovered = pointerOver && !touch();
        const ui::Tokens& t = ui::tokensOf(this);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(box, GifTabMetrics::tileRadius, GifTabMetrics::tileRadius);
        p.setClipPath(clip, Qt::IntersectClip);
        p.fillRect(box, t.sunken);
        std::shared_ptr<ExpressionMedia> media;
        try {
            media = container().read(expressionMediaProvider);
        } catch (...) {
            // No media fetch in this container: the tiles keep their ground.
        }
        QWidget* viewport = grid_->viewport();
        // The poster always, under the video of the hovered tile once it plays.
        if (media) {
            const PictureLoad poster =
                media->picture(media->absoluteUrl(gif->posterUrl), viewport, kMaxGifBytes);
            if (poster.status == PictureLoad::Status::ready && !poster.decoded->frames.empty())
                drawCover(p, box, poster.decoded->frames.front());
        }
        if (hovered) {
            GifPlayback* video = hoverVideoFor(key, *gif);
            const qreal dpr = viewport->devicePixelRatioF();
            const QImage frame =
                video ? video->frameFor(viewport, box.toAlignedRect(), (box.size() * dpr).toSize())
                      : QImage();
            if (!frame.isNull()) {
                drawCover(p, box, frame);
            } else if (media && (!video || video->failed())) {
                // No video player here (or it cannot play the file): the address decoded as a picture,
                // animated on its own clock, outside the budget.
                const PictureLoad clip = media->picture(media->absoluteUrl(gif->url), viewport, kMaxGifBytes);
                if (clip.status == PictureLoad::Status::ready && !clip.decoded->frames.empty()) {
                    const qint64 now = AnimationBudget::nowMs();
                    const std::size_t at = AnimationBudget::frameAt(
                        *clip.decoded, now % AnimationBudget::periodMs(*clip.decoded));
                    drawCover(p, box, clip.decoded->frames[at]);
                    if (clip.decoded->frames.size() > 1) {
                        const std::vector<int> delays = AnimationBudget::frameDelays(*clip.decoded);
                        QTimer::singleShot(delays[at], viewport, [viewport] { viewport->update(); });
                    }
                }
            }
        }
        p.restore();
        if (hovered) {
            using M = GifTabMetrics;
            p.setPen(QPen(t.accent, M::hoverRing));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(M::hoverInset, M::hoverInset, -M::hoverInset, -M::hoverInset),
                              M::hoverRadius, M::hoverRadius);
            // Authors show on the catalog's tiles (popular, found), not on the user's own list.
            if (gif->author && !key.startsWith(QLatin1String("mine:")))
                paintAuthorPlaque(p, box, *gif->author);
            if (starShown(*gif)) {
                // The star: a dark translucent circle with the outlined or filled star.
                const QRectF star = tileStarRect(box);
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(QColor(255, 255, 255, 40), 1));
                p.setBrush(QColor(0x0B, 0x0C, 0x0E, 0xB8));
                p.drawEllipse(star);
                ui::paintAppIcon(p, star, isSaved(*gif) ? ui::AppIconName::starFill : ui::AppIconName::star,
                                 M::star * M::starGlyph, QColor(0xF2, 0xF3, 0xF5));
                p.restore();
            }
        }
    };
    grid_->onTap = [this](const QString& key) {
        const auto gif = gifOf(key);
        if (!gif) return;
        // A press on the hovered tile's star saves or unsaves; anywhere else it picks.
        const auto box = grid_->cellRect(key);
        if (box && !touch() && starShown(*gif) &&
            tileStarRect(QRectF(*box)).contains(QPointF(grid_->lastTapPos()))) {
            toggleSaved(*gif);
            return;
        }
        if (onPick_) onPick_(*gif);
    };
    grid_->onSecondaryTap = [this](const QString& key, QPoint globalPos) { openTileMenu(key, globalPos); };
    // Touched tiles open their menu on a long press, anchored at the tile.
    grid_->onHold = [this](const QString& key) {
        if (!touch()) return;
        const auto box = grid_->cellRect(key);
        if (box)
            openTileMenu(key, grid_->viewport()->mapToGlobal(box->center()),
                         QRectF(grid_->viewport()->mapToGlobal(box->topLeft()), QSizeF(box->size())));
    };
    grid_->tooltipOf = [this](const QString& key) {
        const auto gif = gifOf(key);
        if (!gif || !starShown(*gif)) return QString();
        const QPoint at = grid_->viewport()->mapFromGlobal(QCursor::pos());
        const auto box = grid_->cellRect(key);
        if (!box || !tileStarRect(QRectF(*box)).contains(QPointF(at))) return QString();
        return read(i18n::translatorProvider).t(isSaved(*gif) ? "gifs.tile.unsave" : "gifs.tile.save");
    };
    grid_->onScrolled = [this](int value, int maximum) {
        if (value < maximum - 200) return;
        if (active_)
            moreFound();
        else if (!isGuest(container())) {
            const state::Owner owner(this);
            state::spawnFor(owner)(container().read(gifsControllerProvider.notifier()).moreSaved(),
                                   QStringLiteral("gifs saved more"));
        }
    };
    column->addWidget(grid_, 1);
    watch(i18n::translatorProvider);
    watch(accounts::authControllerProvider);
    watch(gifsControllerProvider);
    state::scheduleMicrotask([self = QPointer<GifTab>(this)] {
        if (self) self->loadBrowse();
    });
    refresh();
}

GifPlayback* GifTab::hoverVideoFor(const QString& key, const contracts::GifPayload& gif) {
    if (key != hoverKey_) {
        hoverKey_ = key;
        hoverVideo_.reset();
        GifUrlVideoMaker makeFor;
        try {
            makeFor = container().read(gifUrlVideoMakerProvider);
        } catch (...) {
        }
        GifVideoMaker maker = makeFor && !gif.url.isEmpty() ? makeFor(gif.url) : GifVideoMaker{};
        if (maker)
            hoverVideo_ = std::make_unique<GifPlayback>(
                std::move(maker), ExpressionEnv{&container(), lifetime_.token()}, this, false, false);
    }
    return hoverVideo_.get();
}

bool GifTab::touch() const {
    return sheetMode_ || platform::isMobileShell(this);
}

GifTab::~GifTab() {
    lifetime_.end();
}

void GifTab::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    search_->setHint(tr.t("gifs.search"));
    rebuild();
}

QString GifTab::hintOf(const QString& cellKey) const {
    return hints_.value(cellKey);
}

void GifTab::paintHint(QPainter& p, const QRectF& box, const QString& key) {
    const ui::Tokens& t = ui::tokensOf(this);
    if (key == QLatin1String("gif-searching")) {
        // The ring of a first search: 22 pixels, centred.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        using M = GifTabMetrics;
        p.setPen(QPen(t.accent, M::searchRingStroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(box.center().x() - M::searchRing / 2, box.center().y() - M::searchRing / 2,
                         M::searchRing, M::searchRing),
                  90 * 16, -270 * 16);
        p.restore();
        return;
    }
    const QString text = hints_.value(key);
    if (box.height() >= kCentredHintHeight) {
        const ui::TextStyle style =
            ui::TextStyle::of(GifTabMetrics::centredHintText).aligned(Qt::AlignHCenter);
        const QSizeF size = ui::measureText(text, style, box.width());
        ui::paintText(p, QRectF(box.left(), box.center().y() - size.height() / 2, box.width(), size.height()),
                      text, style, t.step(400));
    } else {
        ui::paintText(p, box, text, ui::TextStyle::of(GifTabMetrics::plainHintText).lines(1), t.step(400));
    }
}

std::optional<contracts::GifPayload> GifTab::gifOf(const QString& cellKey) const {
    const int colon = cellKey.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    const QString section = cellKey.left(colon);
    const QString id = cellKey.mid(colon + 1);
    const GifsState& known = read(gifsControllerProvider);
    const std::vector<contracts::GifPayload>* list = section == QLatin1String("mine")      ? &known.saved
                                                     : section == QLatin1String("popular") ? &known.popular
                                                     : section == QLatin1String("found") && found_ ? &*found_
                                                                                                   : nullptr;
    if (!list) return std::nullopt;
    for (const auto& gif : *list)
        if (gif.id == id) return gif;
    return std::nullopt;
}

bool GifTab::isSaved(const contracts::GifPayload& gif) const {
    if (gif.savedId) return true;
    for (const auto& saved : read(gifsControllerProvider).saved)
        if (saved.id == gif.id) return true;
    return false;
}

bool GifTab::starShown(const contracts::GifPayload& gif) const {
    if (isGuest(container())) return false;
    return isSaved(gif) || !gif.id.startsWith(QLatin1String("saved:"));
}

// A tile's GIF as the saved list knows it (its saved id), so that a tile of the popular list or of the
// results unsaves the entry the user holds.
contracts::GifPayload GifTab::withSavedId(const contracts::GifPayload& gif) const {
    contracts::GifPayload out = gif;
    if (!out.savedId)
        for (const auto& saved : read(gifsControllerProvider).saved)
            if (saved.id == gif.id) out.savedId = saved.savedId;
    return out;
}

void GifTab::toggleSaved(const contracts::GifPayload& gif) {
    auto run = [](QPointer<GifTab> self, contracts::GifPayload gif) -> QCoro::Task<> {
        if (!self) co_return;
        const i18n::Translator tr = self->read(i18n::translatorProvider);
        try {
            auto task = self->container().read(gifsControllerProvider.notifier()).toggleTile(gif);
            const std::optional<QString> evicted = co_await std::move(task);
            if (!self) co_return;
            if (evicted) {
                ui::ToastOptions notice;
                notice.kind = ui::StatusToastKind::notice;
                ui::showStatusToast(self, tr.t("gifs.evicted"), notice);
            }
            // The stars of the results follow the saved list.
            if (self->found_) {
                const auto& saved = self->read(gifsControllerProvider).saved;
                for (auto& shown : *self->found_) {
                    if (shown.id != gif.id) continue;
                    shown.savedId.reset();
                    for (const auto& s : saved)
                        if (s.id == gif.id) {
                            shown.savedId = s.savedId;
                            break;
                        }
                }
                self->rebuild();
            }
        } catch (const std::exception& error) {
            logWarning(QStringLiteral("gifs tile.save.error: ") + QString::fromUtf8(error.what()));
            if (self) ui::showStatusToast(self, tr.t("gifs.failed"));
        }
    };
    state::spawnFor(this)(run(QPointer<GifTab>(this), withSavedId(gif)), QStringLiteral("gifs tile save"));
}

void GifTab::openTileMenu(const QString& key, QPoint globalPos, std::optional<QRectF> tileRect) {
    const auto gif = gifOf(key);
    if (!gif || !starShown(*gif)) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const bool saved = isSaved(*gif);
    ui::MenuItem item;
    item.key = QStringLiteral("gif-tile-save");
    item.label = tr.t(saved ? "gifs.tile.unsave" : "gifs.tile.save");
    item.icon = saved ? ui::AppIconName::starFill : ui::AppIconName::star;
    QPointer<GifTab> self(this);
    const contracts::GifPayload tile = *gif;
    item.onTap = [self, tile] {
        if (self) self->toggleSaved(tile);
    };
    ui::MenuRows rows = [item](ui::Layer& menu) {
        ui::MenuItem row = item;
        row.onTap = [layer = &menu, tap = item.onTap] {
            layer->close();
            tap();
        };
        row.size = ui::ContextMenuItemSize::message;
        return std::vector<QWidget*>{ui::contextMenuItem(std::move(row))};
    };
    ui::MenuOptions options;
    options.width = ExpressionPanelMetrics::tileMenuWidth;
    options.globalPosition = QPointF(globalPos);
    options.anchorRect = tileRect;
    options.sheetTitle = tr.t("expression.gif");
    ui::openAdaptiveMenu(this, std::move(rows), options);
}

void GifTab::loadBrowse() {
    state::spawnFor(this)(browseTask(QPointer<GifTab>(this)), QStringLiteral("gifs browse"));
}

QCoro::Task<> GifTab::browseTask(QPointer<GifTab> self) {
    if (!self) co_return;
    // The lists live in the GIF state: the saved ones loaded once, the popular ones again after a minute.
    auto& gifs = self->container().read(gifsControllerProvider.notifier());
    if (!isGuest(self->container()))
        state::spawnFor(gifs.aliveToken())(gifs.ensureSaved(), QStringLiteral("gifs saved"));
    auto popular = gifs.ensurePopular();
    co_await std::move(popular);
}

QString GifTab::effectiveQuery() const {
    QStringList parts;
    const QString text = search_->text().trimmed();
    if (!text.isEmpty()) parts << text;
    if (category_) parts << contracts::stickerCategories()[std::size_t(*category_)].words;
    return parts.join(QLatin1Char(' '));
}

void GifTab::runSearch() {
    const QString query = effectiveQuery();
    if (query.isEmpty()) {
        active_.reset();
        found_.reset();
        total_ = 0;
        searching_ = false;
        rebuild();
        return;
    }
    active_ = query;
    searching_ = true;
    rebuild();
    state::spawnFor(this)(searchTask(QPointer<GifTab>(this), query), QStringLiteral("gifs search"));
}

QCoro::Task<> GifTab::searchTask(QPointer<GifTab> self, QString query) {
    if (!self) co_return;
    auto& gifs = self->container().read(gifsControllerProvider.notifier());
    try {
        auto task = gifs.search(query, 0);
        const GifSearchPage page = co_await std::move(task);
        if (!self || self->active_ != query) co_return;
        std::vector<contracts::GifPayload> items;
        QSet<QString> ids;
        for (const auto& gif : page.items)
            if (!ids.contains(gif.id)) {
                ids.insert(gif.id);
                items.push_back(gif);
            }
        self->found_ = std::move(items);
        self->total_ = page.total;
    } catch (const std::exception& error) {
        logWarning(QStringLiteral("gifs search.error: ") + QString::fromUtf8(error.what()));
        if (!self || self->active_ != query) co_return;
        self->found_ = std::vector<contracts::GifPayload>{};
        self->total_ = 0;
    }
    self->searching_ = false;
    self->grid_->scrollToOffset(0);
    self->rebuild();
}

void GifTab::moreFound() {
    if (!active_ || !found_ || loadingMore_ || static_cast<std::int64_t>(found_->size()) >= total_) return;
    loadingMore_ = true;
    state::spawnFor(this)(moreTask(QPointer<GifTab>(this), *active_, *found_),
                          QStringLiteral("gifs search more"));
}

QCoro::Task<> GifTab::moreTask(QPointer<GifTab> self, QString query,
                               std::vector<contracts::GifPayload> found) {
    if (!self) co_return;
    auto& gifs = self->container().read(gifsControllerProvider.notifier());
    try {
        auto task = gifs.search(query, static_cast<std::int64_t>(found.size()));
        const GifSearchPage page = co_await std::move(task);
        if (!self) co_return;
        if (self->active_ == query) {
            QSet<QString> ids;
            for (const auto& gif : found) ids.insert(gif.id);
            for (const auto& gif : page.items)
                if (!ids.contains(gif.id)) {
                    ids.insert(gif.id);
                    found.push_back(gif);
                }
            self->found_ = std::move(found);
            self->total_ = page.total;
        }
    } catch (const std::exception& error) {
        logWarning(QStringLiteral("gifs search.more.error: ") + QString::fromUtf8(error.what()));
        if (!self) co_return;
    }
    self->loadingMore_ = false;
    self->rebuild();
}

void GifTab::rebuild() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    std::vector<GridSection> sections;
    hints_.clear();
    const auto tiles = [](GridSection& s, const QString& prefix,
                          const std::vector<contracts::GifPayload>& list) {
        for (const auto& gif : list) {
            s.cells.push_back(prefix + gif.id);
            s.aspects.push_back(aspectOf(gif));
        }
    };
    // A hint in the place of a list: one full-width row ("gif-hint:" + its key), plain (a line of muted
    // text) or centred (92 high); the ring of a first search takes the centred place.
    const auto hint = [this](GridSection& s, const QString& key, const QString& text, bool centred) {
        s.cells.push_back(key);
        s.rowHeight = centred ? kCentredHintHeight : kPlainHintHeight;
        hints_.insert(key, text);
    };
    if (active_) {
        grid_->setObjectName(QStringLiteral("gif-results"));
        GridSection s;
        s.key = QStringLiteral("found");
        s.title = tr.t("gifs.inQuorva");
        if (found_) s.count = QString::number(total_);
        if (searching_ && !found_)
            hint(s, QStringLiteral("gif-searching"), {}, true);
        else if (!found_ || found_->empty())
            hint(s, QStringLiteral("gif-hint:found-empty"), tr.t("gifs.nothingFound"), true);
        else
            tiles(s, QStringLiteral("found:"), *found_);
        sections.push_back(std::move(s));
    } else {
        grid_->setObjectName(QStringLiteral("gif-ribbon"));
        const GifsState& known = read(gifsControllerProvider);
        if (!isGuest(container())) {
            GridSection s;
            s.key = QStringLiteral("mine");
            s.title = tr.t("gifs.mine");
            s.count = tr.t("gifs.mineCount", {{"n", QString::number(known.savedTotal)}});
            if (known.saved.empty())
                hint(s, QStringLiteral("gif-hint:mine-empty"),
                     known.savedLoaded ? tr.t("gifs.mineEmpty") : QString(), false);
            else
                tiles(s, QStringLiteral("mine:"), known.saved);
            sections.push_back(std::move(s));
        }
        GridSection s;
        s.key = QStringLiteral("popular");
        s.title = tr.t("gifs.popular");
        if (known.popular.empty())
            hint(s, QStringLiteral("gif-hint:popular-empty"),
                 known.popularLoaded ? tr.t("gifs.popularEmpty") : QString(), false);
        else
            tiles(s, QStringLiteral("popular:"), known.popular);
        sections.push_back(std::move(s));
    }
    grid_->setSections(std::move(sections));
}

}  // namespace talemo::expressions
