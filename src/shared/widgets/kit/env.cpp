#include "shared/widgets/kit/env.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <stdexcept>

#include "core/i18n/translator.h"
#include "core/state/owner_token.h"
#include "core/state/provider_container.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {

Env::Env(QWidget* window) : QObject(window), window_(window) {
    setObjectName("talemo-env");
}

state::ProviderContainer& Env::requireContainer() const {
    if (!container_) throw std::logic_error("kit: the window has no provider container");
    return *container_;
}

void Env::setContainer(state::ProviderContainer* container) {
    if (container_ == container) return;
    container_ = container;
    Q_EMIT containerChanged();
}

void Env::setSelfUserId(QString id) {
    if (selfUserId_ == id) return;
    selfUserId_ = std::move(id);
    if (!window_) return;
    for (QWidget* child : window_->findChildren<QWidget*>()) child->update();
}

void Env::setTokens(Tokens tokens) {
    if (tokens_ == tokens) return;
    tokens_ = std::move(tokens);
    if (!window_) return;
    // Widgets that keep colours of their children (icons restyled on state changes) hear of the change
    // through a theme-change event; everything repaints.
    // A handler may delete other widgets of the window (a list rebuilding its rows): those are skipped.
    QEvent change(QEvent::ThemeChange);
    window_->update();
    const QList<QWidget*> found = window_->findChildren<QWidget*>();
    QList<QPointer<QWidget>> children(found.begin(), found.end());
    const QPointer<Env> self(this);
    for (const QPointer<QWidget>& child : children) {
        if (!self) return;
        if (!child) continue;
        QCoreApplication::sendEvent(child, &change);
        if (child) child->update();
    }
}

LayerHost& Env::layers() {
    if (!layers_) {
        if (!window_) throw std::logic_error("kit: the default env has no window for layers");
        layers_ = new LayerHost(window_);
    }
    return *layers_;
}

QString Env::text(const char* key) const {
    return translator_ ? translator_->t(key) : QString::fromUtf8(key);
}

Env& installEnv(QWidget* window) {
    if (auto* existing = window->findChild<Env*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new Env(window);
}

Env* findEnv(const QWidget* widget) {
    if (!widget) return nullptr;
    return widget->window()->findChild<Env*>(QString(), Qt::FindDirectChildrenOnly);
}

Env& envOf(const QWidget* widget) {
    if (Env* env = findEnv(widget)) return *env;
    static Env* fallback = new Env(nullptr);
    return *fallback;
}

state::ProviderContainer* accountContainerOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto* bound = dynamic_cast<const Screen*>(w); bound && bound->bound())
            return &bound->container();
    const Env* env = findEnv(widget);
    return env ? env->container() : nullptr;
}

state::ProviderContainer* containerStillOf(const QWidget* widget, const state::OwnerToken& account) {
    if (!widget || !account.alive()) return nullptr;
    state::ProviderContainer* current = accountContainerOf(widget);
    return current && current->ownerToken() == account ? current : nullptr;
}

}  // namespace talemo::ui
