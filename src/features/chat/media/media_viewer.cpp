#include "features/chat/media/media_viewer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>
#include "core/i18n/i18n_providers.h"

#include "core/i18n/translator.h"
#include "core/json/json_fwd.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/phone_media_viewer.h"
#include "features/chat/media/photo_zoom.h"
#include "features/chat/media/viewer_pages.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

// A pressable of the viewer's chrome: an icon on a round or square ground, or a painted thumbnail. It
// never takes the keyboard focus, so the arrow keys stay with the viewer.
class ViewerButton : public QWidget {
public:
    ViewerButton(QString key, QWidget* parent) : QWidget(parent) {
        setObjectName(std::move(key));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> onTap;
    std::function<void(QPainter&, const QRectF&, bool hovered)> painter;
    ui::AppIconName icon = ui::AppIconName::x;
    bool round = false;
    bool inactive = false;  // drawn faded, does nothing
    // Turns the button inactive or back, fading to 0.25 or to 1 over 150 ms.
    void setInactive(bool off) {
        if (off == inactive) return;
        inactive = off;
        if (!fade_)
            fade_ = std::make_unique<ui::Tween>([this](double v) {
                opacity_ = v;
                setProperty("shownOpacity", v);
                update();
            });
        fade_->start(opacity_, off ? 0.25 : 1.0, std::chrono::milliseconds(150));
    }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const bool hovered = underMouse() && !inactive;
        if (painter) {
            painter(p, r, hovered);
            return;
        }
        p.setOpacity(opacity_);
        QPainterPath ground;
        if (round)
            ground.addEllipse(r);
        else
            ground.addRoundedRect(r, MediaViewerMetrics::buttonRadius, MediaViewerMetrics::buttonRadius);
        const QColor fill =
            round ? QColor(0, 0, 0, hovered ? 150 : 110) : QColor(255, 255, 255, hovered ? 30 : 0);
        p.fillPath(ground, fill);
        ui::paintAppIcon(p, r, icon, MediaViewerMetrics::buttonIcon, QColor(0xF2, 0xF3, 0xF5));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && !inactive && onTap) {
            auto tap = onTap;  // the tap may rebuild the chrome
            tap();
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    double opacity_ = 1;
    std::unique_ptr<ui::Tween> fade_;
};

// One line of plain text, cut with an ellipsis.
class ViewerText : public QWidget {
public:
    ViewerText(QString key, int pixelSize, bool bold, QWidget* parent) : QWidget(parent) {
        setObjectName(std::move(key));
        QFont f = font();
        f.setPixelSize(pixelSize);
        f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
        setFont(f);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString& text, QColor ink) {
        text_ = text;
        ink_ = ink;
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(ink_);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    QColor ink_;
};

namespace {

// The full-window backdrop behind the pages: the scheme's background, fainter as a drag pulls the picture
// away. It takes no pointer: a press on it is the viewer's, which closes.
class ViewerBackdrop final : public QWidget {
public:
    ViewerBackdrop(std::function<double()> progress, QWidget* parent)
        : QWidget(parent), progress_(std::move(progress)) {
        setObjectName(QStringLiteral("media-viewer-backdrop"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor backdrop = ui::tokensOf(this).bg;
        backdrop.setAlphaF(float((1 - 0.6 * progress_()) * 0.92));
        p.fillRect(rect(), backdrop);
    }

private:
    std::function<double()> progress_;
};

}  // namespace

MediaViewer::MediaViewer(std::vector<MediaViewerItem> items, int index,
                         std::optional<std::chrono::milliseconds> position)
    : ui::Layer(QStringLiteral("media-viewer"), true), items_(std::move(items)), position_(position) {
    setObjectName(QStringLiteral("media-viewer"));
    index_ = std::clamp(index, 0, std::max(0, int(items_.size()) - 1));
    setMouseTracking(true);
    build();
}

MediaViewer::~MediaViewer() {
    if (const auto pictures = pictures_.lock()) pictures->keepViewerPictures({});
}

QStringList MediaViewer::nearPictureUrls(const MediaPictures& pictures, int around) const {
    QStringList urls;
    for (int i = std::max(0, around - 1); i <= std::min(count() - 1, around + 1); ++i) {
        const auto& a = items_.at(std::size_t(i)).attachment;
        if (!a.type.startsWith(QStringLiteral("video/"))) urls.push_back(pictures.absoluteUrl(a.url));
    }
    return urls;
}

void MediaViewer::build() {
    const bool multi = items_.size() > 1;
    backdrop_ = new ViewerBackdrop([this] { return dragProgress_; }, this);
    pager_ = new QWidget(this);
    pager_->setObjectName(QStringLiteral("media-viewer-pager"));
    pager_->setFocusPolicy(Qt::NoFocus);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("media-viewer-header"));
    avatar_ = new LetterAvatar(14, header_);
    avatar_->setObjectName(QStringLiteral("media-viewer-avatar"));
    author_ =
        new ViewerText(QStringLiteral("media-viewer-author"), MediaViewerMetrics::authorText, true, header_);
    counter_ = new ViewerText(QStringLiteral("media-viewer-counter"), MediaViewerMetrics::counterText, false,
                              header_);
    QPointer<MediaViewer> self(this);
    download_ = new ViewerButton(QStringLiteral("media-viewer-download"), header_);
    download_->icon = ui::AppIconName::downloadSimple;
    download_->onTap = [self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(saveAttachmentAs(self, self->current().attachment),
                                   QStringLiteral("viewer save"));
        }
    };
    open_ = new ViewerButton(QStringLiteral("media-viewer-open"), header_);
    open_->icon = ui::AppIconName::arrowSquareOut;
    open_->onTap = [self] {
        if (!self) return;
        // A sealed file opens only unsealed, in another application.
        const auto& a = self->current().attachment;
        if (a.sealed) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(openSafeFileWith(self, a), QStringLiteral("viewer open with"));
        } else
            state::spawnFor(self.data())(openAttachment(self, a), QStringLiteral("viewer open"));
    };
    menu_ = new ViewerButton(QStringLiteral("media-viewer-menu"), header_);
    menu_->icon = ui::AppIconName::dotsThreeVertical;
    menu_->onTap = [self] {
        if (!self) return;
        const QRect r(self->menu_->mapToGlobal(QPoint(0, 0)), self->menu_->size());
        showAttachmentContextMenu(self, self->current().attachment, QRectF(r), std::nullopt);
    };
    close_ = new ViewerButton(QStringLiteral("media-viewer-close"), header_);
    close_->icon = ui::AppIconName::x;
    close_->onTap = [self] {
        if (self) self->close();
    };
    if (multi) {
        prev_ = new ViewerButton(QStringLiteral("media-viewer-prev"), this);
        prev_->icon = ui::AppIconName::caretLeft;
        prev_->round = true;
        prev_->onTap = [self] {
            if (self) self->go(-1);
        };
        next_ = new ViewerButton(QStringLiteral("media-viewer-next"), this);
        next_->icon = ui::AppIconName::caretRight;
        next_->round = true;
        next_->onTap = [self] {
            if (self) self->go(1);
        };
        strip_ = new QWidget(this);
        strip_->setObjectName(QStringLiteral("media-viewer-strip"));
        for (int i = 0; i < int(items_.size()); ++i) {
            auto* thumb =
                new ViewerButton(QStringLiteral("media-viewer-thumb-") + QString::number(i), strip_);
            thumb->onTap = [self, i] {
                if (self) self->go(i - self->index_);
            };
            QPointer<ViewerButton> guard(thumb);
            thumb->painter = [self, i, guard](QPainter& p, const QRectF& r, bool) {
                if (!self || !guard) return;
                const auto& a = self->items_.at(std::size_t(i)).attachment;
                const ui::Tokens& t = ui::tokensOf(self);
                QPainterPath shape;
                shape.addRoundedRect(
                    r.adjusted(MediaViewerMetrics::thumbInset, MediaViewerMetrics::thumbInset,
                               -MediaViewerMetrics::thumbInset, -MediaViewerMetrics::thumbInset),
                    MediaViewerMetrics::thumbRadius, MediaViewerMetrics::thumbRadius);
                p.fillPath(shape, t.step(700));
                const bool video = a.type.startsWith(QStringLiteral("video/"));
                std::shared_ptr<MediaPictures> pictures = pagePictures(self);
                QString url;
                if (video && a.thumbUrl) url = *a.thumbUrl;
                if (!video && !a.sealed) url = a.url;
                bool drawn = false;
                // The thumbnails load once the current page has its picture, so they do not hold up its
                // first frame.
                const bool pageFirst = !self->decoded_.count(self->index_) &&
                                       !self->items_.at(std::size_t(self->index_))
                                            .attachment.type.startsWith(QStringLiteral("video/"));
                if (pictures && !url.isEmpty()) {
                    // Until then (also while a jump passes pages not yet decoded) a thumbnail decoded
                    // already still shows.
                    const QString absolute = pictures->absoluteUrl(url);
                    const MediaPicture pic =
                        pageFirst ? pictures->standIn(absolute).value_or(MediaPicture{})
                                  : pictures->thumbnail(
                                        absolute, pictureCover(r.size(), guard->devicePixelRatioF()), guard);
                    if (pic.status == MediaPicture::Status::ready) {
                        p.save();
                        p.setClipPath(shape);
                        drawCoveringImage(p, r, pic.decoded->frames.front());
                        p.restore();
                        drawn = true;
                    }
                }
                if (!drawn && video)
                    ui::paintAppIcon(p, r, ui::AppIconName::play, MediaViewerMetrics::thumbPlayIcon, t.text);
                p.setPen(QPen(i == self->index_ ? t.accent : QColor(Qt::transparent),
                              MediaViewerMetrics::thumbRing));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(
                    r.adjusted(MediaViewerMetrics::thumbInset, MediaViewerMetrics::thumbInset,
                               -MediaViewerMetrics::thumbInset, -MediaViewerMetrics::thumbInset),
                    MediaViewerMetrics::thumbRadius, MediaViewerMetrics::thumbRadius);
            };
            thumbs_.push_back(thumb);
        }
    }
}

void MediaViewer::begin() {
    if (begun_) return;
    begun_ = true;
    pos_ = index_;
    slideTarget_ = index_;
    placePages();
    refreshChrome();
}

void MediaViewer::showEvent(QShowEvent* event) {
    ui::Layer::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    relayout();
}

QRect MediaViewer::pagesArea() const {
    const bool multi = items_.size() > 1;
    using M = MediaViewerMetrics;
    const int m = multi ? M::pagesSide : 0;
    const int strip = multi ? M::strip : 0;
    return QRect(m, M::pagesTop, std::max(0, width() - 2 * m),
                 std::max(0, height() - M::pagesTop - strip - M::pagesBottom));
}

std::optional<double> MediaViewer::drawnWidth(int index, QSizeF area) const {
    std::optional<QSizeF> natural;
    if (auto it = decoded_.find(index); it != decoded_.end()) natural = it->second;
    const auto& a = items_.at(std::size_t(index)).attachment;
    if (!natural && a.width && a.height) natural = QSizeF(double(*a.width), double(*a.height));
    if (!natural || natural->width() <= 0 || natural->height() <= 0 || area.width() <= 0 ||
        area.height() <= 0)
        return std::nullopt;
    double scale = std::min(area.width() / natural->width(), area.height() / natural->height());
    if (!a.type.startsWith(QStringLiteral("video/"))) scale = std::min(scale, 1.0);
    return natural->width() * scale;
}

void MediaViewer::keepNearPictures() {
    // Only the pictures of the pages in view, beside the current one and at the slide's end stay decoded
    // whole.
    const auto pictures = pagePictures(this);
    if (!pictures) return;
    pictures_ = pictures;
    QStringList urls;
    std::vector<int> around{index_, slideTarget_};
    for (const auto& [i, page] : pages_) around.push_back(i);
    for (int i : around)
        for (const QString& url : nearPictureUrls(*pictures, i))
            if (!urls.contains(url)) urls.push_back(url);
    pictures->keepViewerPictures(urls);
}

ViewerPage* MediaViewer::makePage(int index) {
    std::optional<std::chrono::milliseconds> start;
    if (position_) {
        start = position_;
        position_.reset();  // only the first page starts there
    }
    ViewerPage* page = makeViewerPage(this, index, items_.at(std::size_t(index)), start);
    page->setParent(pager_);
    page->setGeometry(QRect(QPoint(0, 0), pager_->size()));
    page->setActive(index == index_);
    page->show();
    return page;
}

bool MediaViewer::sliding() const {
    return slide_ && slide_->running();
}

void MediaViewer::go(int step) {
    if (!begun_) return;
    const int target = std::clamp(index_ + step, 0, std::max(0, count() - 1));
    if (target == index_) return;
    if (sliding() && target == slideTarget_) return;  // already on its way there
    slideTo(target);
}

void MediaViewer::slideTo(int target) {
    // From wherever the pages are now, also part-way through another slide.
    slideFrom_ = pos_;
    slideTarget_ = target;
    keepNearPictures();
    if (!slide_) slide_ = std::make_unique<ui::Tween>([this](double v) { onSlide(v); });
    // Under reduced motion the tween jumps to its end at once.
    slide_->start(0, 1, std::chrono::milliseconds(220), ui::curves::easeOutCubic);
    if (sliding()) placePages();
}

void MediaViewer::onSlide(double progress) {
    pos_ = slideFrom_ + (slideTarget_ - slideFrom_) * progress;
    if (progress >= 1) pos_ = slideTarget_;
    placePages();
    followMiddle();
    if (progress >= 1) keepNearPictures();
}

void MediaViewer::followMiddle() {
    // The index follows the page in the middle of the pager, through every page a jump passes.
    const int middle = std::clamp(int(std::lround(pos_)), 0, std::max(0, count() - 1));
    if (middle == index_) return;
    index_ = middle;
    zoomed_ = false;
    dragProgress_ = 0;
    for (const auto& [i, page] : pages_)
        if (page) page->setActive(i == index_);
    refreshChrome();
    update();
}

void MediaViewer::placePages() {
    const int w = pager_->width();
    const QSize size = pager_->size();
    int first = std::max(0, int(std::floor(pos_ + 1e-9)));
    int last = std::min(count() - 1, int(std::ceil(pos_ - 1e-9)));
    // While sliding, the page coming in next is made already beside the view.
    if (sliding() && slideTarget_ > pos_) last = std::min(count() - 1, int(std::floor(pos_)) + 1);
    if (sliding() && slideTarget_ < pos_) first = std::max(0, int(std::ceil(pos_)) - 1);
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (it->first < first || it->first > last || !it->second) {
            if (ViewerPage* gone = it->second) {
                gone->hide();
                gone->deleteLater();
            }
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        auto& page = pages_[i];
        if (!page) page = makePage(i);
        page->setGeometry(QRect(QPoint(int(std::lround((i - pos_) * w)), 0), size));
    }
}

void MediaViewer::onDecoded(int index, QSizeF natural) {
    // With the current picture shown, its neighbours decode so that paging to them shows them at once.
    if (const auto pictures = pagePictures(this); pictures && index == index_) {
        for (const QString& url : nearPictureUrls(*pictures, index_)) pictures->viewerPicture(url, nullptr);
    }
    auto it = decoded_.find(index);
    if (it != decoded_.end() && it->second == natural) return;
    decoded_[index] = natural;
    relayout();
    for (ViewerButton* t : thumbs_) t->update();
}

void MediaViewer::setZoomed(bool zoomed) {
    zoomed_ = zoomed;
}

void MediaViewer::setDragProgress(double progress) {
    if (progress == dragProgress_) return;
    dragProgress_ = progress;
    backdrop_->update();
}

void MediaViewer::showMenuAt(QPoint globalPos) {
    showAttachmentContextMenu(this, current().attachment, std::nullopt, QPointF(globalPos));
}

void MediaViewer::refreshChrome() {
    const MediaViewerItem& item = current();
    const auto& a = item.attachment;
    const QColor light(0xF2, 0xF3, 0xF5);
    avatar_->setVisible(bool(item.author));
    author_->setVisible(bool(item.author));
    if (item.author) {
        const QString name = viewerAuthorName(*item.author);
        avatar_->setAuthor(name, item.author->id);
        avatar_->setPicture(avatarUrlOf(this, item.author->avatarId));
        author_->setText(name, light);
    }
    QString line = a.filename;
    if (count() >= 2)
        line += QStringLiteral(" · ") + viewerText(this, i18n::trKey("media.viewer.counter"),
                                                   {{QStringLiteral("current"), QString::number(index_ + 1)},
                                                    {QStringLiteral("total"), QString::number(count())}});
    counter_->setText(line, QColor(0xF2, 0xF3, 0xF5, 184));
    const bool image = a.type.startsWith(QStringLiteral("image/"));
    download_->setVisible(!a.sealed);
    download_->setToolTip(
        viewerText(this, image ? i18n::trKey("message.cm.saveImage") : i18n::trKey("message.cm.saveFile")));
    open_->setToolTip(viewerText(this, a.sealed ? i18n::trKey("safe.file.openWith")
                                       : image  ? i18n::trKey("message.cm.openImage")
                                                : i18n::trKey("message.cm.openFile")));
    menu_->setToolTip(viewerText(this, i18n::trKey("media.viewer.actions")));
    close_->setToolTip(viewerText(this, i18n::trKey("common.close")));
    if (prev_) {
        prev_->setInactive(index_ <= 0);
        next_->setInactive(index_ >= count() - 1);
        prev_->update();
        next_->update();
    }
    for (ViewerButton* t : thumbs_) t->update();
    relayout();
}

void MediaViewer::relayout() {
    const int w = width(), h = height();
    backdrop_->setGeometry(rect());
    using M = MediaViewerMetrics;
    header_->setGeometry(0, 0, w, M::headerHeight);
    int x = M::side;
    if (avatar_->isVisible()) {
        avatar_->setGeometry(x, M::avatarTop, M::avatar, M::avatar);
        x += M::avatar + M::avatarGap;
    }
    int right = w - M::side;
    for (ViewerButton* b : {close_, menu_, open_, download_}) {
        if (!b->isVisible()) continue;
        right -= M::button;
        b->setGeometry(right, M::buttonTop, M::button, M::button);
        right -= M::buttonGap;
    }
    const int textWidth = std::max(0, right - M::textGap - x);
    if (author_->isVisible()) {
        author_->setGeometry(x, M::authorTop, textWidth, M::authorHeight);
        counter_->setGeometry(x, M::counterTop, textWidth, M::counterHeight);
    } else {
        counter_->setGeometry(x, M::counterAloneTop, textWidth, M::counterHeight);
    }
    const QRect area = pagesArea();
    pager_->setGeometry(area);
    pager_->lower();
    backdrop_->lower();  // under the pages
    placePages();
    if (prev_) {
        const int strip = M::strip;
        const int y = M::headerHeight + ((h - strip) - M::headerHeight - M::arrow) / 2;
        const auto d = drawnWidth(index_, QSizeF(area.size()));
        const int px = d ? int(std::lround((w - *d) / 2 - M::arrowGap - M::arrow)) : M::arrowEdge;
        const int nx = d ? int(std::lround((w + *d) / 2 + M::arrowGap)) : w - M::arrowEdge - M::arrow;
        prev_->setGeometry(std::max(0, px), y, M::arrow, M::arrow);
        next_->setGeometry(std::min(w - M::arrow, nx), y, M::arrow, M::arrow);
        prev_->raise();
        next_->raise();
        strip_->setGeometry(0, h - strip, w, strip);
        const int n = int(thumbs_.size());
        const int total = n * M::thumbWidth + std::max(0, n - 1) * M::thumbGap;
        int tx = (w - total) / 2;
        for (ViewerButton* t : thumbs_) {
            t->setGeometry(tx, M::thumbTop, M::thumbWidth, M::thumbHeight);
            tx += M::thumbWidth + M::thumbGap;
        }
    }
    header_->raise();
}

void MediaViewer::resizeEvent(QResizeEvent* event) {
    ui::Layer::resizeEvent(event);
    relayout();
}

void MediaViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        if (!event->isAutoRepeat()) go(event->key() == Qt::Key_Left ? -1 : 1);
        event->accept();
        return;
    }
    ui::Layer::keyPressEvent(event);
}

void MediaViewer::mousePressEvent(QMouseEvent* event) {
    // A press on the backdrop itself (no page, button or strip under it).
    pressedOnBackdrop_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MediaViewer::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (pressedOnBackdrop_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        close();
    pressedOnBackdrop_ = false;
}

MediaViewer* showMediaViewer(QWidget* from, int index, std::vector<MediaViewerItem> items,
                             std::optional<std::chrono::milliseconds> position) {
    if (!from || items.empty()) return nullptr;
    const int clamped = std::clamp(index, 0, int(items.size()) - 1);
    if (platform::isMobileShell(from)) {
        showPhoneMediaViewer(from, clamped, std::move(items), position);
        return nullptr;
    }
    auto* viewer = new MediaViewer(std::move(items), clamped, position);
    ui::envOf(from).layers().push(viewer);
    // The pages read the account of the window they are in.
    viewer->begin();
    return viewer;
}

void showAvatarFullSize(QWidget* from, const QString& userId, const QString& username,
                        const QString& discriminator, const QString& shownName,
                        const std::optional<QString>& avatarId, const QString& url) {
    auto author = contracts::MessageAuthor::fromJson(Json{{"id", userId.toStdString()},
                                                          {"username", username.toStdString()},
                                                          {"discriminator", discriminator.toStdString()},
                                                          {"displayName", shownName.toStdString()}});
    if (avatarId) author = author.copyWith({.avatarId = *avatarId});
    const auto attachment = contracts::AttachmentPayload::fromJson(
        Json{{"id", (QStringLiteral("avatar:") + author.id).toStdString()},
             {"url", url.toStdString()},
             {"filename", "avatar"},
             {"type", "image/png"},
             {"size", 0}});
    showMediaViewer(from, 0,
                    {MediaViewerItem{attachment, std::move(author), std::nullopt, std::nullopt, std::nullopt,
                                     QString()}});
}

}  // namespace talemo::chat
