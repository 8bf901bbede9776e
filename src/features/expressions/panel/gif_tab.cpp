#include "features/expressions/panel/gif_tab.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

#include "core/contracts/auth.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/gif_ops.h"
#include "core/net/ops/gif_results.gen.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/expressions/media/expression_media.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

namespace {

void logWarning(const QString& line) {
    logging::AppLogger::root().warning(line);
}

double aspectOf(const contracts::GifPayload& gif) {
    return gif.width >= 1 && gif.height >= 1 ? double(gif.width) / double(gif.height) : 1.0;
}

bool isGuest(state::ProviderContainer& c) {
    const auto& user = c.read(auth::authControllerProvider).user;
    return user && user->guestAccount;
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

GifTab::GifTab(std::function<void(const contracts::GifPayload&)> onPick, QWidget* parent)
    : Screen(parent), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("expression-gif"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    search_ = new PanelSearchField(
        {.hint = {}, .fieldKey = QStringLiteral("gifSearch"), .framed = true},
        [this](const QString&) {
            // Every edit restarts the wait; the search runs 250 ms after the last.
            debounce_->start(searchDebounce);
        },
        this);
    auto* searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(12, 4, 12, 0);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    debounce_ = ui::kitClock().createTimer([this] { runSearch(); });
    grid_ = new PaintedGrid(this);
    grid_->setObjectName(QStringLiteral("gif-ribbon"));
    GridMetrics m;
    m.gap = 4;
    m.side = 12;
    m.headerHeight = 10 + 17.825 + 6;
    m.firstHeaderHeight = 2 + 17.825 + 6;
    m.endGap = 12;
    m.headerPrefix = QStringLiteral("gif-section:");
    grid_->setMetrics(m);
    grid_->paintCell = [this](QPainter& p, const QRectF& box, const QString& key, bool hovered) {
        const auto gif = gifOf(key);
        if (!gif) return;
        const ui::Tokens& t = ui::tokensOf(this);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        p.setClipPath(clip, Qt::IntersectClip);
        p.fillRect(box, t.sunken);
        std::shared_ptr<ExpressionMedia> media;
        try {
            media = container().read(expressionMediaProvider);
        } catch (...) {
            // No media fetch in this container: the tiles keep their ground.
        }
        if (media) {
            QWidget* viewport = grid_->viewport();
            if (hovered) {
                const PictureLoad clip = media->picture(media->absoluteUrl(gif->url), viewport, kMaxGifBytes);
                if (clip.status == PictureLoad::Status::ready) {
                    drawCover(p, box,
                              AnimationBudget::instance().frameFor(*clip.decoded, AnimationBudget::Kind::gif,
                                                                   this, viewport));
                }
            } else {
                const PictureLoad poster =
                    media->picture(media->absoluteUrl(gif->posterUrl), viewport, kMaxGifBytes);
                if (poster.status == PictureLoad::Status::ready && !poster.decoded->frames.empty())
                    drawCover(p, box, poster.decoded->frames.front());
            }
        }
        p.restore();
        if (hovered) {
            p.setPen(QPen(t.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
        }
    };
    grid_->onTap = [this](const QString& key) {
        if (const auto gif = gifOf(key); gif && onPick_) onPick_(*gif);
    };
    grid_->onScrolled = [this](int value, int maximum) {
        if (value < maximum - 200) return;
        if (active_) moreFound();
    };
    column->addWidget(grid_, 1);
    watch(i18n::translatorProvider);
    watch(auth::authControllerProvider);
    state::scheduleMicrotask([self = QPointer<GifTab>(this)] {
        if (self) self->loadBrowse();
    });
    refresh();
}

GifTab::~GifTab() {
    lifetime_.end();
}

void GifTab::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    search_->setHint(tr.t("gifs.search"));
    rebuild();
}

std::optional<contracts::GifPayload> GifTab::gifOf(const QString& cellKey) const {
    const int colon = cellKey.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    const QString section = cellKey.left(colon);
    const QString id = cellKey.mid(colon + 1);
    const std::vector<contracts::GifPayload>* list = section == QLatin1String("mine")              ? &saved_
                                                     : section == QLatin1String("popular")         ? &popular_
                                                     : section == QLatin1String("found") && found_ ? &*found_
                                                                                                   : nullptr;
    if (!list) return std::nullopt;
    for (const auto& gif : *list)
        if (gif.id == id) return gif;
    return std::nullopt;
}

void GifTab::loadBrowse() {
    state::spawn(browseTask(QPointer<GifTab>(this)), QStringLiteral("gifs browse"));
}

QCoro::Task<> GifTab::browseTask(QPointer<GifTab> self) {
    if (!self) co_return;
    const net::GifOps ops = self->container().read(net::gifOpsProvider);
    const bool guest = isGuest(self->container());
    if (!guest) {
        try {
            auto savedTask = ops.listSavedGifs(0);
            const net::GifPage page = co_await std::move(savedTask);
            if (!self) co_return;
            self->saved_.assign(page.items.begin(), page.items.end());
            self->savedTotal_ = page.total;
        } catch (const std::exception& error) {
            logWarning(QStringLiteral("gifs saved.error: ") + QString::fromUtf8(error.what()));
            if (!self) co_return;
        }
        self->savedLoaded_ = true;
        self->rebuild();
    }
    try {
        auto popularTask = ops.popularGifs();
        std::vector<contracts::GifPayload> popular = co_await std::move(popularTask);
        if (!self) co_return;
        self->popular_ = std::move(popular);
    } catch (const std::exception& error) {
        logWarning(QStringLiteral("gifs popular.error: ") + QString::fromUtf8(error.what()));
        if (!self) co_return;
    }
    self->popularLoaded_ = true;
    self->rebuild();
}

void GifTab::runSearch() {
    const QString query = search_->text().trimmed();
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
    state::spawn(searchTask(QPointer<GifTab>(this), query), QStringLiteral("gifs search"));
}

QCoro::Task<> GifTab::searchTask(QPointer<GifTab> self, QString query) {
    if (!self) co_return;
    const net::GifOps ops = self->container().read(net::gifOpsProvider);
    try {
        auto task = ops.searchGifs(query, 0);
        const net::GifPage page = co_await std::move(task);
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
    state::spawn(moreTask(QPointer<GifTab>(this), *active_, *found_), QStringLiteral("gifs search more"));
}

QCoro::Task<> GifTab::moreTask(QPointer<GifTab> self, QString query,
                               std::vector<contracts::GifPayload> found) {
    if (!self) co_return;
    const net::GifOps ops = self->container().read(net::gifOpsProvider);
    try {
        auto task = ops.searchGifs(query, static_cast<std::int64_t>(found.size()));
        const net::GifPage page = co_await std::move(task);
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
    const auto tiles = [](GridSection& s, const QString& prefix,
                          const std::vector<contracts::GifPayload>& list) {
        for (const auto& gif : list) {
            s.cells.push_back(prefix + gif.id);
            s.aspects.push_back(aspectOf(gif));
        }
    };
    QString empty;
    if (active_) {
        grid_->setObjectName(QStringLiteral("gif-results"));
        GridSection s;
        s.key = QStringLiteral("found");
        s.title = tr.t("gifs.inQuorva");
        if (found_) s.count = QString::number(total_);
        if (found_) tiles(s, QStringLiteral("found:"), *found_);
        sections.push_back(std::move(s));
        if (!searching_ && (!found_ || found_->empty())) empty = tr.t("gifs.nothingFound");
    } else {
        grid_->setObjectName(QStringLiteral("gif-ribbon"));
        if (!isGuest(container())) {
            GridSection s;
            s.key = QStringLiteral("mine");
            s.title = tr.t("gifs.mine");
            s.count = tr.t("gifs.mineCount", {{"n", QString::number(savedTotal_)}});
            tiles(s, QStringLiteral("mine:"), saved_);
            sections.push_back(std::move(s));
        }
        GridSection s;
        s.key = QStringLiteral("popular");
        s.title = tr.t("gifs.popular");
        tiles(s, QStringLiteral("popular:"), popular_);
        sections.push_back(std::move(s));
        if (saved_.empty() && popular_.empty() && popularLoaded_) empty = tr.t("gifs.popularEmpty");
    }
    grid_->setEmptyText(empty);
    grid_->setSections(std::move(sections));
}

}  // namespace talemo::expressions
