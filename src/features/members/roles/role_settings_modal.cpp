#include "features/members/roles/role_settings_modal.h"

#include <QKeyEvent>
#include <QPainter>
#include <QRect>
#include <algorithm>

#include "features/members/members_metrics.h"
#include "features/members/roles/role_settings_panel.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/popover_card.h"

namespace talemo::members {

namespace {

// The window over a dimmed barrier; every way of closing it asks the panel first.
class RoleSettingsLayer : public ui::PopoverCard {
public:
    RoleSettingsLayer() : ui::PopoverCard(QStringLiteral("role-settings-route")) {}
    void build(QString serverId, RoleSettingsTab tab, std::optional<QString> openAgentId) {
        setCard(new RoleSettingsPanel(std::move(serverId), tab, this, this, std::move(openAgentId)));
    }
    RoleSettingsPanel* panel() const { return static_cast<RoleSettingsPanel*>(card()); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            askToClose();
            return;
        }
        ui::PopoverCard::keyPressEvent(event);
    }
    void pressedOutside() override { askToClose(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 140));
    }
    QRect placeCard(QWidget&) override {
        using M = RoleSettingsMetrics;
        const int w = std::max(0, std::min(M::maxWidth, width() - 2 * M::edge));
        const int h = std::max(0, std::min(M::maxHeight, height() - 2 * M::edge));
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }

private:
    void askToClose() {
        if (RoleSettingsPanel* shown = panel()) shown->askToClose();
    }
};

}  // namespace

ui::Layer* openRoleSettings(QWidget* context, QString serverId, RoleSettingsTab initial,
                            std::optional<QString> openAgentId) {
    ui::Env& env = ui::envOf(context);
    auto* layer = new RoleSettingsLayer;
    env.layers().push(layer);
    layer->build(std::move(serverId), initial, std::move(openAgentId));
    return layer;
}

}  // namespace talemo::members
