#include "features/shell/phone/mobile_tab_scope.h"

#include <QWidget>
#include <functional>

namespace talemo::shell {

namespace {
const char* const kScopeName = "mobile-tab-scope";
}

const char* mobileTabName(MobileTab tab) {
    switch (tab) {
        case MobileTab::chats:
            return "chats";
        case MobileTab::servers:
            return "servers";
        case MobileTab::ai:
            return "ai";
        case MobileTab::me:
            return "me";
    }
    return "";
}

QString mobileTabText(MobileTab tab) {
    return QStringLiteral("MobileTab.") + mobileTabName(tab);
}

std::size_t MobileChromeReport::hash() const {
    const std::hash<qreal> h;
    std::size_t seed = h(barHeight);
    seed = seed * 31 + h(totalHeight);
    return seed * 31 + h(restingHeight);
}

MobileTabScope::MobileTabScope(QWidget* owner, std::function<void(MobileTab)> select,
                               std::function<void(MobileTab, MobileChromeReport)> report)
    : QObject(owner), select_(std::move(select)), report_(std::move(report)) {
    setObjectName(kScopeName);
}

void MobileTabScope::setSelected(MobileTab tab) {
    if (tab == selected_) return;
    selected_ = tab;
    Q_EMIT selectedChanged(tab);
}

MobileTabScope* MobileTabScope::maybeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<MobileTabScope*>(kScopeName, Qt::FindDirectChildrenOnly)) return scope;
    }
    return nullptr;
}

}  // namespace talemo::shell
