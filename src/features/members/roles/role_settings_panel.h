#pragma once

// The role settings window's content: the header (the server's name, the tabs with two or more to choose
// from, Close) over the page of the tab shown: roles, bans, invites, the audit log or machines. The roles
// and bans pages are made once; the others when first shown. refresh() updates them in place. Closing asks
// first while a role has unsaved changes.

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "features/members/roles/role_drafts.h"
#include "features/servers/servers_state.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;
class QVBoxLayout;

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class AppButton;
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::members {

class BansTab;
class RolesTab;

class RoleSettingsPanel : public ui::Screen {
public:
    RoleSettingsPanel(QString serverId, RoleSettingsTab tab, ui::Layer* layer, QWidget* parent,
                      std::optional<QString> openAgentId = std::nullopt);

    bool dirty() const;
    // Closes when nothing is unsaved; otherwise asks first. `then` runs once the window closed.
    void askToClose(std::function<void()> then = {});

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    // ---- views: made once (the header, the roles and bans pages), updated by refresh()
    void makeParts();
    void updateViews();
    // Tab goes through the panel in reading order. The focus chain follows creation order, and rows, tabs,
    // the editor and its colour picker are made at other times than the rest: the chain is put in reading
    // order after each update.
    void orderFocusChain();
    // The title, the tabs (with two or more to choose from) and Close; returns the tab shown.
    RoleSettingsTab updateHeader(const i18n::Translator& tr);

    QString serverId_;
    RoleSettingsTab tab_;
    QPointer<ui::Layer> layer_;
    QVBoxLayout* column_ = nullptr;
    ui::TextBox* loading_ = nullptr;
    QWidget* header_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    ui::TextBox* title_ = nullptr;
    std::vector<RoleSettingsTab> tabsOffered_;
    std::vector<QPointer<ui::AppButton>> tabButtons_;
    ui::AppButton* close_ = nullptr;
    RolesTab* rolesPage_ = nullptr;
    BansTab* bansPage_ = nullptr;
    QWidget* machinesPage_ = nullptr;
    QWidget* invitesPage_ = nullptr;
    QWidget* auditPage_ = nullptr;
    std::optional<QString> openAgentId_;         // the machine page the machines tab first opens on
    std::vector<QPointer<QWidget>> focusChain_;  // the order Tab was last given
    servers::DetailPtr detail_;
    std::optional<QString> viewer_;
    bool connected_ = false;  // the gateway's connection as last seen
};

}  // namespace talemo::members
