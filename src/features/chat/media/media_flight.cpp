#include "features/chat/media/media_flight.h"

#include <algorithm>

namespace talemo::chat {

namespace {

bool onScreen(const QRectF& r, QSize screen) {
    if (r.left() >= r.right() || r.top() >= r.bottom()) return false;
    return r.right() > 0 && r.left() < screen.width() && r.bottom() > 0 && r.top() < screen.height();
}

}  // namespace

std::optional<MediaFlightRegistry::Found> MediaFlightRegistry::find(const QString& tag, QSize screen) const {
    if (const auto it = sources_.find(tag); it != sources_.end()) {
        for (auto view = it->second.rbegin(); view != it->second.rend(); ++view) {
            QWidget* w = *view;
            if (!w || !w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
            const QRectF r(QPointF(w->mapToGlobal(QPoint(0, 0))), QSizeF(w->size()));
            if (onScreen(r, screen)) {
                const auto* source = dynamic_cast<const MediaFlightSource*>(w);
                return Found{r, source ? source->radius() : 0};
            }
        }
    }
    for (auto f = finders_.rbegin(); f != finders_.rend(); ++f) {
        if (!f->first || !f->first->isVisible()) continue;
        if (const auto found = f->second(tag); found && onScreen(found->rect, screen)) return found;
    }
    return std::nullopt;
}

void MediaFlightRegistry::addFinder(QWidget* owner, Finder finder) {
    finders_.erase(std::remove_if(finders_.begin(), finders_.end(),
                                  [owner](const auto& f) { return !f.first || f.first.data() == owner; }),
                   finders_.end());
    finders_.emplace_back(owner, std::move(finder));
}

bool MediaFlightRegistry::hasFinder(const QWidget* owner) const {
    return std::any_of(finders_.begin(), finders_.end(), [owner](const auto& f) { return f.first == owner; });
}

void MediaFlightRegistry::add(const QString& tag, QWidget* view) {
    sources_[tag].emplace_back(view);
}

void MediaFlightRegistry::remove(const QString& tag, QWidget* view) {
    const auto it = sources_.find(tag);
    if (it == sources_.end()) return;
    auto& views = it->second;
    views.erase(std::remove_if(views.begin(), views.end(),
                               [view](const QPointer<QWidget>& w) { return !w || w.data() == view; }),
                views.end());
    if (views.empty()) sources_.erase(it);
}

void MediaFlightRegistry::setAirborne(std::optional<QString> tag) {
    if (tag == airborne_) return;
    airborne_ = std::move(tag);
    Q_EMIT airborneChanged();
}

const state::Provider<std::shared_ptr<MediaFlightRegistry>> mediaFlightRegistryProvider(
    "mediaFlightRegistryProvider", [](state::Ref&) { return std::make_shared<MediaFlightRegistry>(); });

MediaFlightSource::MediaFlightSource(std::shared_ptr<MediaFlightRegistry> registry, QString tag,
                                     double radius, QWidget* child, QWidget* parent)
    : QWidget(parent), registry_(registry), tag_(std::move(tag)), radius_(radius), child_(child) {
    if (child_) child_->setParent(this);
    if (!registry) return;
    registry->add(tag_, this);
    connect(registry.get(), &MediaFlightRegistry::airborneChanged, this, [this] { follow(); });
    follow();
}

MediaFlightSource::~MediaFlightSource() {
    if (const auto registry = registry_.lock()) registry->remove(tag_, this);
}

void MediaFlightSource::setTag(const QString& tag) {
    if (tag == tag_) return;
    if (const auto registry = registry_.lock()) {
        registry->remove(tag_, this);
        registry->add(tag, this);
    }
    tag_ = tag;
    follow();
}

void MediaFlightSource::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
}

void MediaFlightSource::follow() {
    const auto registry = registry_.lock();
    // Hidden, not removed: the child keeps its geometry, so the chat does not reflow.
    if (child_) child_->setVisible(!(registry && registry->airborne() == tag_));
}

}  // namespace talemo::chat
