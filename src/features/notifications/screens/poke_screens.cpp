#include "features/notifications/screens/poke_screens.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/friends/direct_chats_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::notifications {

namespace {

struct CardMetrics {
    static constexpr int radius = 14;
    static constexpr int padding = 12;
    static constexpr int avatar = 40;
    static constexpr int gap = 12;
    static constexpr int hand = 20;
    static constexpr double text = 14;
    static constexpr int maxText = 260;
};

QString nameOf(const contracts::UserPayload& user, const preferences::SettingsState& settings) {
    const auto local = settings.localNicknames.value(QString(user.id));
    return local ? *local : QString(user.username);
}

QCoro::Task<> openDmWith(QPointer<PokeCardHost> host, state::ProviderContainer* container, QString userId) {
    auto& chats = container->read(friends::directChatsProvider.notifier());
    // The chat opens from the card, for the account: it ends when either goes.
    const state::Owner owner(host.data(), chats.aliveToken());
    try {
        auto starting = state::owned(owner, chats.startDm(userId));
        const contracts::DmPayload dm = co_await starting;
        container->read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("pokeCard openDm.error: ") +
                                           state::errorText(std::current_exception()));
    }
}

}  // namespace

QPointF shakeOffset(double v, double a) {
    const double d = (1 - v) * (1 - v);
    const double dx = 10 * std::sin(42 * v + a) * d + 4 * std::sin(91 * v + 0.7 * a) * d;
    const double dy = 7 * std::cos(57 * v + 1.3 * a) * d;
    return {dx, dy};
}

// ---- PokeCard

PokeCard::PokeCard(QWidget* parent, std::function<void()> onTap) : Screen(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("poke-card"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Its ring widens while the window shakes.
    ShakeLayer::keepLive(this);
    auto* row = new QHBoxLayout(this);
    const int m = kGlowRoom + CardMetrics::padding;
    row->setContentsMargins(m, m, m, m);
    row->setSpacing(CardMetrics::gap);
    avatar_ = new ui::Avatar({}, this);
    avatar_->setObjectName(QStringLiteral("poke-card-avatar"));
    avatar_->setFixedSize(CardMetrics::avatar, CardMetrics::avatar);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatar_, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox({}, ui::TextStyle::of(CardMetrics::text, 500).lines(2).ink(ui::Ink::text), this);
    text_->setObjectName(QStringLiteral("poke-card-text"));
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setMaximumWidth(CardMetrics::maxText);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    auto* hand = new ui::AppIcon(ui::AppIconName::handPointing, CardMetrics::hand, std::nullopt, this);
    hand->setInk(ui::Ink::accent);
    hand->setFixedSize(CardMetrics::hand, CardMetrics::hand);
    hand->setAttribute(Qt::WA_TransparentForMouseEvents);
    hand_ = hand;
    row->addWidget(hand_, 0, Qt::AlignVCenter);
    tween_ = std::make_unique<ui::Tween>([this](double v) {
        glow_ = v;
        update();
    });
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));
    watch(i18n::translatorProvider);
}

PokeCard::~PokeCard() = default;

void PokeCard::show(const PokeEvent& event, int generation) {
    event_ = event;
    refresh();
    if (generation != generation_) {
        generation_ = generation;
        glow_ = 0;
        if (ui::reducedMotion()) {
            glow_ = 1;
        } else {
            tween_->start(0, 1, kGlow, ui::curves::linear);
        }
    }
    QWidget::show();
    update();
}

QRect PokeCard::cardRect() const {
    return rect().adjusted(kGlowRoom, kGlowRoom, -kGlowRoom, -kGlowRoom);
}

void PokeCard::refresh() {
    if (!event_) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString name = nameOf(event_->from, read(preferences::settingsControllerProvider));
    ui::AvatarSpec face;
    face.size = CardMetrics::avatar;
    face.name = name;
    face.userId = event_->from.id;
    if (event_->from.avatarId) face.imageUrl = net::mediaObjectUrlIn(container(), event_->from.avatarId);
    avatar_->setSpec(face);
    // Plain text: a name never turns into markup.
    text_->setText(tr.t("poke.received", {{"name", name}}));
    setAccessibleName(text_->text());
    adjustSize();
}

void PokeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF box = QRectF(cardRect());
    if (glow_ < 1) {
        // The ring: a shadow of spread 16 × s in the accent colour at 0.45 × (1 − s), s eased out.
        const double s = ui::curves::easeOut.valueAt(glow_);
        const double spread = 16 * s;
        QColor ring = t.accent;
        ring.setAlphaF(0.45 * (1 - s));
        QPainterPath path;
        path.addRoundedRect(box.adjusted(-spread, -spread, spread, spread), CardMetrics::radius + spread,
                            CardMetrics::radius + spread);
        p.fillPath(path, ring);
    }
    ui::paintRingShadow(p, box, CardMetrics::radius, t.panelShadow);
    const bool hover = underMouse();
    ui::paintRoundedBox(p, box, CardMetrics::radius, hover ? ui::over(t.text, t.surface, 0.04) : t.surface,
                        t.divider);
}

void PokeCard::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint());
}

void PokeCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap =
        pressed_ && event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint());
    pressed_ = false;
    if (tap && onTap_) onTap_();
}

// ---- PokeCardHost

PokeCardHost::PokeCardHost(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("pokeCardHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    bindWhenPlaced();
}

PokeCardHost::~PokeCardHost() {
    pokes_.reset();
    timer_.reset();
}

void PokeCardHost::bind() {
    // Reading the state builds the controller, which subscribes to the pushed pokes.
    read(pokeControllerProvider);
    auto& pokes = read(pokeControllerProvider.notifier());
    QPointer<PokeCardHost> self = this;
    pokes_ = pokes.pokes().listen({.onData =
                                       [self](const PokeEvent& event) {
                                           if (self) self->showPoke(event);
                                       },
                                   .onError = {},
                                   .onDone = {}});
    watch(platform::windowFocusProvider);
}

void PokeCardHost::showPoke(const PokeEvent& event) {
    if (platform::isMobileShell(this)) return;
    if (timer_) timer_->stop();
    shown_ = event;
    generation_ += 1;
    left_ = kShowFor;
    if (!card_) {
        card_ = new PokeCard(this, [this] { open(); });
        card_->installEventFilter(this);
    }
    card_->show(event, generation_);
    card_->raise();
    hovered_ = card_->underMouse();
    place();
    if (!timer_) timer_ = ui::kitClock().createTimer([this] { step(); });
    timer_->start(kStep, true);
}

void PokeCardHost::step() {
    if (!shown_) return;
    const bool focused = read(platform::windowFocusProvider);
    const bool onTop = ui::envOf(this).layers().isInTopLayer(this);
    if (!hovered_ && focused && onTop) {
        left_ -= kStep;
        if (left_.count() <= 0) {
            dismiss();
            return;
        }
    }
}

void PokeCardHost::dismiss() {
    if (timer_) timer_->stop();
    shown_.reset();
    hovered_ = false;
    if (card_) card_->hide();
    place();
}

void PokeCardHost::open() {
    if (!shown_) return;
    const QString userId = shown_->from.id;
    dismiss();
    state::spawnFor(this)(openDmWith(this, &container(), userId), "pokeCard openDm");
}

void PokeCardHost::place() {
    const bool showing = shown_ && card_;
    if (showing) {
        const QSize size = card_->sizeHint().expandedTo(card_->minimumSizeHint());
        // 24 from the right and bottom edges to the card itself (its ring's room lies outside).
        const int room = PokeCard::kGlowRoom;
        card_->setGeometry(width() - kInset - size.width() + room, height() - kInset - size.height() + room,
                           size.width(), size.height());
        setMask(QRegion(card_->geometry()));
    } else {
        clearMask();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, !showing);
}

void PokeCardHost::resizeEvent(QResizeEvent*) {
    place();
}

bool PokeCardHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_) {
        if (event->type() == QEvent::Enter) {
            hovered_ = true;
        } else if (event->type() == QEvent::Leave) {
            hovered_ = false;
            if (left_ < kAfterHover) left_ = kAfterHover;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- ShakeLayer

namespace {

// The widgets whose areas are painted into the shake's picture on every frame.
std::vector<QPointer<QWidget>>& liveWidgets() {
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}

// Input after which the content may look different: the picture is taken again on the next frame.
bool changesTheLook(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Opaque, so the content under it is not painted; the pointer goes through it to the real widgets.
class ShakeLayer::Picture : public QWidget {
public:
    explicit Picture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("shake-picture"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    QImage image;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const qreal ratio = image.devicePixelRatio();
        // Right after a resize, until the next frame takes the picture again.
        const QRegion beyond = event->region() - QRect(QPoint(), (QSizeF(image.size()) / ratio).toSize());
        for (const QRect& r : beyond) painter.fillRect(r, palette().window());
        for (const QRect& r : event->region())
            painter.drawImage(r, image,
                              QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    }
};

ShakeLayer::ShakeLayer(QWidget* child) : child_(child) {
    setObjectName(QStringLiteral("shakeLayer"));
    child->setParent(this);
    picture_ = new Picture(this);
    tween_ = std::make_unique<ui::Tween>([this](double v) { apply(v); });
    bindWhenPlaced();
}

ShakeLayer::~ShakeLayer() {
    if (watching_) qApp->removeEventFilter(this);
    pokes_.reset();
}

bool ShakeLayer::shaking() const {
    return tween_->running();
}

bool ShakeLayer::showsPicture() const {
    return !picture_->isHidden();
}

void ShakeLayer::keepLive(QWidget* widget) {
    auto& widgets = liveWidgets();
    std::erase_if(widgets, [](const QPointer<QWidget>& w) { return w.isNull(); });
    widgets.emplace_back(widget);
}

void ShakeLayer::bind() {
    read(pokeControllerProvider);
    QPointer<ShakeLayer> self = this;
    pokes_ = read(pokeControllerProvider.notifier())
                 .pokes()
                 .listen({.onData =
                              [self](const PokeEvent&) {
                                  if (self) self->shake();
                              },
                          .onError = {},
                          .onDone = {}});
}

void ShakeLayer::shake() {
    // Under reduced motion the poke is told by its card and its sound alone.
    if (ui::reducedMotion()) return;
    phase_ = static_cast<double>(ui::kitClock().monotonicNow().count() % 65536);
    stale_ = true;
    if (!watching_) {
        qApp->installEventFilter(this);
        watching_ = true;
        followScrolls();
    }
    tween_->start(0, 1, kShake, ui::curves::linear);
}

void ShakeLayer::apply(double v) {
    if (v >= 1) {
        endShake();
        return;
    }
    // The start itself moves nothing: the first frame takes the picture, with the poke's card in place.
    if (v <= 0) return;
    shift_ = shakeOffset(v, phase_);
    if (!child_) return;
    if (stale_) {
        takePicture();
    } else {
        if (!scrolled_.isEmpty()) {
            const QRegion region = scrolled_ & rect();
            scrolled_ = QRegion();
            fillGround(picture_->image, region);
            paintContent(picture_->image, region, true);
            picture_->update(region);
        }
        paintLive();
    }
    const QRect at(QPoint(qRound(shift_.x()), qRound(shift_.y())), size());
    child_->move(at.topLeft());
    picture_->setGeometry(at);
    if (picture_->isHidden()) {
        picture_->raise();
        picture_->show();
    }
}

void ShakeLayer::followScrolls() {
    // A scroll that goes on after its wheel step (the smooth wheel scroll) paints its area into the picture
    // again on the next frame.
    if (!child_) return;
    for (QAbstractScrollArea* area : child_->findChildren<QAbstractScrollArea*>()) {
        QPointer<QAbstractScrollArea> watched = area;
        const auto mark = [this, watched] {
            if (watched && watched->isVisible() && child_)
                scrolled_ += QRect(watched->mapTo(child_.data(), QPoint()), watched->size());
        };
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            if (bar) scrolls_.push_back(connect(bar, &QScrollBar::valueChanged, this, mark));
    }
}

void ShakeLayer::endShake() {
    shift_ = QPointF();
    if (watching_) {
        qApp->removeEventFilter(this);
        watching_ = false;
    }
    for (const QMetaObject::Connection& c : scrolls_) disconnect(c);
    scrolls_.clear();
    scrolled_ = QRegion();
    if (child_) child_->move(0, 0);
    picture_->hide();
    picture_->image = QImage();
    live_ = QRegion();
    stale_ = true;
}

void ShakeLayer::takePicture() {
    const qreal ratio = devicePixelRatioF();
    QImage& image = picture_->image;
    // At the start the window's last frame already shows the content at rest: copied, not painted again,
    // but for what lies above the layer there (a modal and its scrim, a menu, the forced cover): the picture
    // holds the content alone, and what lies above it stays above it. Later (the picture stands in front of
    // the content on screen) it is painted anew.
    if (picture_->isHidden() && copyShownFrame(image, ratio)) {
        const QRegion covered = coveredFromAbove();
        if (!covered.isEmpty()) {
            fillGround(image, covered);
            paintContent(image, covered, true);
        }
    } else {
        if (image.size() != size() * ratio) {
            image = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
        }
        image.fill(palette().color(QPalette::Window));
        paintContent(image, QRegion(rect()), true);
    }
    live_ = QRegion();
    scrolled_ = QRegion();
    paintLive();
    stale_ = false;
    picture_->update();
}

bool ShakeLayer::copyShownFrame(QImage& into, qreal ratio) const {
    QWidget* top = window();
    QBackingStore* store = top->isVisible() ? top->backingStore() : nullptr;
    const auto* shown = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
    if (!shown || !qFuzzyCompare(shown->devicePixelRatio(), ratio)) return false;
    const QPoint origin = top == this ? QPoint() : mapTo(top, QPoint());
    const QRect from(origin * ratio, size() * ratio);
    if (!shown->rect().contains(from)) return false;
    into = shown->copy(from);
    into.setDevicePixelRatio(ratio);
    return true;
}

QRegion ShakeLayer::coveredFromAbove() const {
    // The widgets of the same window stacked above the layer or above one of its ancestors.
    QRegion covered;
    const QWidget* top = window();
    for (const QWidget* w = this; w != top && w->parentWidget(); w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings.at(i));
            if (!above || above->isWindow() || !above->isVisible()) continue;
            covered += QRect(mapFrom(top, above->mapTo(top, QPoint())), above->size());
        }
    }
    return covered & rect();
}

void ShakeLayer::fillGround(QImage& into, const QRegion& region) const {
    QPainter painter(&into);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region) painter.fillRect(r, palette().color(QPalette::Window));
}

void ShakeLayer::paintLive() {
    QRegion now;
    for (const QPointer<QWidget>& w : liveWidgets())
        if (w && w->isVisible() && child_->isAncestorOf(w))
            now += QRect(w->mapTo(child_.data(), QPoint()), w->size());
    // Where a live widget was on the last frame is painted again too: it may have moved or gone.
    const QRegion region = (now + live_) & rect();
    live_ = now;
    if (region.isEmpty()) return;
    fillGround(picture_->image, region);
    paintContent(picture_->image, region, false);
    picture_->update(region);
}

void ShakeLayer::paintContent(QImage& into, const QRegion& region, bool whole) {
    // Only the content itself is painted, in its own coordinates (the picture stands where the content is):
    // never what lies above the layer in the window, which stays above the picture on screen.
    // A widget under an opacity effect that shows it whole is painted as it is: through the effect it
    // would land away from its place in a picture. (The small live areas skip the walk.)
    std::vector<QGraphicsEffect*> paused;
    for (QWidget* w : whole ? child_->findChildren<QWidget*>() : QList<QWidget*>()) {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        if (fade && fade->isEnabled() && fade->opacity() >= 1) {
            fade->setEnabled(false);
            paused.push_back(fade);
        }
    }
    const QRegion there = region & child_->rect();
    if (!there.isEmpty())
        child_->render(&into, there.boundingRect().topLeft(), there,
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    for (QGraphicsEffect* fade : paused) fade->setEnabled(true);
}

bool ShakeLayer::eventFilter(QObject* watched, QEvent* event) {
    if (!stale_ && changesTheLook(event->type()) && watched->isWidgetType() && child_) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == child_ || child_->isAncestorOf(widget)) stale_ = true;
    }
    return false;
}

void ShakeLayer::resizeEvent(QResizeEvent*) {
    const QRect at(QPoint(qRound(shift_.x()), qRound(shift_.y())), size());
    if (child_) child_->setGeometry(at);
    if (!picture_->isHidden()) {
        picture_->setGeometry(at);
        stale_ = true;
    }
}

void registerPokeScreens() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::pokeCardHost,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new PokeCardHost(parent); });
}

}  // namespace talemo::notifications
