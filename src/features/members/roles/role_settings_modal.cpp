#include "features/members/roles/role_settings_modal.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "features/members/members_metrics.h"
#include "features/members/roles/role_settings_panel.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::members {

namespace {

// The window over a dimmed barrier; every way of closing it asks the panel first.
class RoleSettingsLayer : public ui::Layer {
public:
    RoleSettingsLayer() : ui::Layer(QStringLiteral("role-settings-route")) {}
    void build(QString serverId, RoleSettingsTab tab, std::optional<QString> openAgentId) {
        panel_ = new RoleSettingsPanel(std::move(serverId), tab, this, this, std::move(openAgentId));
        panel_->show();
        place();
    }
    RoleSettingsPanel* panel() const { return panel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            if (panel_) panel_->askToClose();
            return;
        }
        ui::Layer::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (panel_ && !panel_->geometry().contains(event->position().toPoint())) panel_->askToClose();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 140));
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        if (!panel_) return;
        using M = RoleSettingsMetrics;
        const int w = std::max(0, std::min(M::maxWidth, width() - 2 * M::edge));
        const int h = std::max(0, std::min(M::maxHeight, height() - 2 * M::edge));
        panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
    QPointer<RoleSettingsPanel> panel_;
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
