#include "shared/markdown_view/link_context_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <vector>

#include "core/i18n/translator.h"
#include "shared/markdown/message_tokens.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::markdown {
namespace {

// The hosts' routes for the client's own links; a route goes with its host.
struct InsideLinkRoute {
    QPointer<QWidget> host;
    std::function<void(const QString&)> open;
};

std::vector<InsideLinkRoute>& insideLinkRoutes() {
    static std::vector<InsideLinkRoute> routes;
    return routes;
}

std::function<void(const QString&)> insideLinkRouteOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        for (const InsideLinkRoute& route : insideLinkRoutes())
            if (route.host == w) return route.open;
    return {};
}

}  // namespace

void setInsideLinkRoute(QWidget* host, std::function<void(const QString&)> open) {
    if (!host) return;
    auto& routes = insideLinkRoutes();
    routes.erase(
        std::remove_if(routes.begin(), routes.end(),
                       [host](const InsideLinkRoute& route) { return !route.host || route.host == host; }),
        routes.end());
    if (open) routes.push_back({host, std::move(open)});
}

void showLinkContextMenu(QWidget* context, QPointF globalPosition, const QString& url,
                         std::function<void()> onRemovePreview,
                         std::function<void(const QString&)> onOpenInside) {
    if (!onOpenInside) onOpenInside = insideLinkRouteOf(context);
    const ui::Env& env = ui::envOf(context);
    const QString copyLabel = env.text(i18n::trKey("message.cm.copyLink"));
    const QString openLabel = env.text(i18n::trKey("message.cm.openFile"));
    const QString removeLabel = env.text(i18n::trKey("preview.remove"));
    ui::MenuRows rows = [=](ui::Layer& menu) {
        ui::Layer* layer = &menu;
        std::vector<QWidget*> out;
        ui::MenuItem copy;
        copy.label = copyLabel;
        copy.key = QStringLiteral("link-menu-copy");
        copy.icon = ui::AppIconName::copy;
        // Each action copies what it needs before the menu closes (closing may take the row with it).
        copy.onTap = [url, layer] {
            const QString link = url;
            layer->close();
            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
        };
        out.push_back(ui::contextMenuItem(copy));
        ui::MenuItem open;
        open.label = openLabel;
        open.key = QStringLiteral("link-menu-open");
        // Straight to the launcher, without the row's question for untrusted links; the launcher itself
        // takes only web and mail links and logs a failure.
        open.onTap = [url, layer, onOpenInside] {
            const QString link = url;
            const auto inside = onOpenInside;
            layer->close();
            if (inside && classifyExternalLink(link) == ExternalLink::inside)
                inside(link);
            else
                openExternalUrl(link);
        };
        out.push_back(ui::contextMenuItem(open));
        if (onRemovePreview) {
            ui::MenuItem remove;
            remove.label = removeLabel;
            remove.key = QStringLiteral("link-menu-remove-preview");
            remove.danger = true;
            remove.icon = ui::AppIconName::trash;
            remove.onTap = [onRemovePreview, layer] {
                const auto action = onRemovePreview;
                layer->close();
                action();
            };
            out.push_back(ui::contextMenuItem(remove));
        }
        return out;
    };
    ui::MenuOptions options;
    options.globalPosition = globalPosition;
    options.width = 240;
    options.sheetTitle = url;
    ui::openAdaptiveMenu(context, std::move(rows), options);
}

}  // namespace talemo::markdown
