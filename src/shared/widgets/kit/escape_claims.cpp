#include "shared/widgets/kit/escape_claims.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "core/state/microtask.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::ui {

namespace {
struct Claim {
    const void* owner;
    std::uint64_t number;
};
std::vector<Claim>& held() {
    static std::vector<Claim> claims;
    return claims;
}
std::uint64_t gCounter = 0;

std::vector<Claim>::iterator find(const void* owner) {
    auto& claims = held();
    return std::find_if(claims.begin(), claims.end(), [owner](const Claim& c) { return c.owner == owner; });
}

std::optional<QRect> gPendingRect;
std::uint64_t gPendingGeneration = 0;
}  // namespace

void EscapeClaims::hold(const void* owner, bool on) {
    if (!on) {
        drop(owner);
        return;
    }
    const std::uint64_t number = ++gCounter;
    auto it = find(owner);
    if (it != held().end()) {
        it->number = number;
    } else {
        held().push_back({owner, number});
    }
}

void EscapeClaims::drop(const void* owner) {
    auto it = find(owner);
    if (it == held().end()) return;
    const std::uint64_t number = it->number;
    state::scheduleMicrotask([owner, number] {
        auto again = find(owner);
        if (again != held().end() && again->number == number) held().erase(again);
    });
}

bool EscapeClaims::any() {
    return !held().empty();
}

bool isEscapeDown(const QKeyEvent& event) {
    return event.type() == QEvent::KeyPress && !event.isAutoRepeat() && event.key() == Qt::Key_Escape;
}

bool lateEscapeIsFree(const QWidget* widget) {
    if (EscapeClaims::any()) return false;
    Env& env = envOf(widget);
    if (!env.window()) return true;
    LayerHost& layers = env.layers();
    return layers.isInTopLayer(widget);
}

void ContextMenuKeyboard::open(const QRect& globalRect) {
    gPendingRect = globalRect;
    const std::uint64_t generation = ++gPendingGeneration;
    QTimer::singleShot(0, [generation] {
        if (gPendingGeneration == generation) gPendingRect.reset();
    });
}

std::optional<QRect> ContextMenuKeyboard::take() {
    return std::exchange(gPendingRect, std::nullopt);
}

// ---- Escape scopes

int EscapeWishes::add(Wish wish) {
    wishes_.emplace_back(++next_, std::move(wish));
    return next_;
}

void EscapeWishes::remove(int id) {
    std::erase_if(wishes_, [id](const auto& w) { return w.first == id; });
}

bool EscapeWishes::ask() const {
    const auto copy = wishes_;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if (it->second && it->second()) return true;
    }
    return false;
}

EscapeScope* EscapeScope::enclosing(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* scope = dynamic_cast<EscapeScope*>(w)) return scope;
    }
    return nullptr;
}

}  // namespace talemo::ui
