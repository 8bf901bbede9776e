#include <gtest/gtest.h>
#include <QScrollArea>
#include <QScrollBar>

#include <QLineEdit>
#include <QPointer>
#include <map>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/net/ops/member_ops.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "features/invites/screens/role_audit_view.h"
#include "features/members/member_screens.h"
#include "features/members/roles/role_drafts.h"
#include "features/members/roles/role_settings_modal.h"
#include "members_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {
namespace {

contracts::RolePayload roleOf(const char* name, std::vector<std::string> keys,
                              std::optional<std::string> color, bool hoist = false, bool isDefault = false) {
    Json r{{"id", "r1"},     {"name", name},       {"position", 1}, {"isDefault", isDefault},
           {"hoist", hoist}, {"permissions", keys}};
    if (color) r["color"] = *color;
    return contracts::RolePayload::fromJson(r);
}

TEST(RoleDrafts, AServerPushIsTakenInForWhatTheUserDidNotTouch) {
    struct Case {
        const char* name;
        std::function<void(members::RoleDraft&)> edit;
        contracts::RolePayload pushed;
        QString wantName;
        std::optional<QString> wantColor;
        QStringList wantKeys;
        bool clash;
    };
    const auto base = roleOf("mods", {"view_channel", "kick_members"}, "#111111");
    const std::vector<Case> cases{
        {"untouched fields follow",
         [](members::RoleDraft&) {},
         roleOf("moderators", {"view_channel"}, "#222222"),
         "moderators",
         QStringLiteral("#222222"),
         {"view_channel"},
         false},
        {"a touched name stays and is reported",
         [](members::RoleDraft& d) { d.name = QStringLiteral("helpers"); },
         roleOf("moderators", {"view_channel", "kick_members"}, "#111111"),
         "helpers",
         QStringLiteral("#111111"),
         {"view_channel", "kick_members"},
         true},
        {"the user's grant survives the server's removal of another key",
         [](members::RoleDraft& d) { d.setPermission(QStringLiteral("ban_members"), true); },
         roleOf("mods", {"view_channel"}, "#111111"),
         "mods",
         QStringLiteral("#111111"),
         {"view_channel", "ban_members"},
         false},
        {"the user's removal survives the server's grant of another key",
         [](members::RoleDraft& d) { d.setPermission(QStringLiteral("kick_members"), false); },
         roleOf("mods", {"view_channel", "kick_members", "speak"}, "#111111"),
         "mods",
         QStringLiteral("#111111"),
         {"view_channel", "speak"},
         false},
        {"a name changed to the same value is no clash",
         [](members::RoleDraft& d) { d.name = QStringLiteral("moderators"); },
         roleOf("moderators", {"view_channel", "kick_members"}, "#111111"),
         "moderators",
         QStringLiteral("#111111"),
         {"view_channel", "kick_members"},
         false},
    };
    for (const auto& c : cases) {
        members::RoleDraft draft = members::RoleDraft::from(base);
        c.edit(draft);
        EXPECT_EQ(draft.rebase(c.pushed), c.clash) << c.name;
        EXPECT_EQ(draft.name, c.wantName) << c.name;
        EXPECT_EQ(draft.color, c.wantColor) << c.name;
        EXPECT_EQ(draft.permissions, c.wantKeys) << c.name;
        // A save now sends the user's edits over the server's values, not over the old snapshot.
        EXPECT_EQ(draft.toUpdate().permissions, c.wantKeys) << c.name;
    }
}

TEST(RoleDrafts, MatchesAndTheDefaultRolesUpdate) {
    const auto role = roleOf("mods", {"view_channel", "speak"}, std::nullopt);
    members::RoleDraft draft = members::RoleDraft::from(role);
    EXPECT_TRUE(draft.matches(role));
    draft.name = QStringLiteral("x");
    EXPECT_FALSE(draft.matches(role));
    draft.name = QStringLiteral("mods");
    EXPECT_TRUE(draft.matches(role)) << "editing back makes it clean";
    draft.setPermission(QStringLiteral("speak"), false);
    draft.setPermission(QStringLiteral("speak"), true);
    EXPECT_TRUE(draft.matches(role)) << "the order of keys does not matter";
    const auto everyone = roleOf("@everyone", {"view_channel"}, std::nullopt, false, true);
    const Json sent = members::RoleDraft::from(everyone).toUpdate().toJson();
    EXPECT_EQ(sent.dump(), R"({"roleId":"r1","color":null,"permissions":["view_channel"]})");
    EXPECT_EQ(members::roleErrorKey(QStringLiteral("Overwrite LIMIT reached: mods"), false),
              QStringLiteral("role.error.overwriteLimit"));
    EXPECT_EQ(members::roleErrorKey(QStringLiteral("whatever"), true),
              QStringLiteral("role.error.connection"));
    EXPECT_EQ(members::roleErrorKey(QStringLiteral("whatever"), false), std::nullopt);
}

TEST(RoleDrafts, ARefusedBatchSaveNamesTheRoleTheServerRefused) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const std::vector<std::pair<QString, QString>> names{{QStringLiteral("@everyone"), tr.t("role.everyone")},
                                                         {QStringLiteral("mods"), QStringLiteral("mods")}};
    const QString limit = tr.t("role.error.overwriteLimit");
    struct Case {
        const char* name;
        QString server;
        QString shown;
        QString expected;
    };
    const std::vector<Case> cases{
        {"a translated failure ending with a saved role's name names it",
         QStringLiteral("Overwrite limit reached: mods"), limit,
         tr.t("role.error.inRole", {{"text", limit}, {"role", QStringLiteral("mods")}})},
        {"the default role by its shown name", QStringLiteral("Overwrite limit reached: @everyone"), limit,
         tr.t("role.error.inRole", {{"text", limit}, {"role", tr.t("role.everyone")}})},
        {"no saved role named: the text alone", QStringLiteral("Overwrite limit reached: admins"), limit,
         limit},
        {"the server's own text is shown as it is", QStringLiteral("Something odd: mods"),
         QStringLiteral("Something odd: mods"), QStringLiteral("Something odd: mods")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(members::roleBatchErrorText(c.server, c.shown, names, tr), c.expected) << c.name;
    EXPECT_NE(tr.t("role.error.inRole", {{"text", limit}, {"role", QStringLiteral("mods")}}), limit);
}

class RoleSettingsTest : public MemberPanelTest {
protected:
    QString serverToOpen() const override { return QStringLiteral("300"); }
    void SetUp() override {
        MemberPanelTest::SetUp();
        answerRolesAndBans();
    }
    // The role and ban changes of the open server, answered as the development backend answers them: the
    // roles made here above the default one (new ids from 500000), the bans made here listed.
    void answerRolesAndBans() {
        struct Made {
            std::string everyone;
            std::vector<Json> roles;  // bottom to top, above the default role
            std::vector<Json> bans;
            int next = 500000;
            Json members;
            Json positions() const {
                Json out = Json::array({{{"id", everyone}, {"position", 0}}});
                for (std::size_t i = 0; i < roles.size(); ++i)
                    out.push_back({{"id", roles[i].at("id")}, {"position", static_cast<int>(i) + 1}});
                return out;
            }
            Json* role(const Json& id) {
                for (Json& r : roles)
                    if (r.at("id") == id) return &r;
                return nullptr;
            }
        };
        auto made = std::make_shared<Made>();
        for (const Json& entry : serversWorld()) {
            if (entry.at("operation") != "server:get" ||
                entry.at("when").value("serverId", "") != serverToOpen().toStdString())
                continue;
            made->members = entry.at("data").at("members");
            for (const Json& r : entry.at("data").at("roles"))
                if (r.value("isDefault", false)) made->everyone = r.at("id");
        }
        const FakeScript always{.times = 0};
        gateway->replyBy(
            QStringLiteral("role:create"),
            [made](const Json& p) {
                made->roles.push_back({{"id", std::to_string(made->next++)},
                                       {"name", p.value("name", "new role")},
                                       {"color", nullptr},
                                       {"position", static_cast<int>(made->roles.size()) + 1},
                                       {"isDefault", false},
                                       {"hoist", false},
                                       {"permissions", Json::array({"view_channel", "send_messages"})}});
                return made->roles.back();
            },
            always);
        gateway->replyBy(
            QStringLiteral("role:update"),
            [made](const Json& p) {
                Json* role = made->role(p.value("roleId", Json()));
                if (!role) return Json();
                for (const char* key : {"name", "color", "hoist", "permissions"})
                    if (p.contains(key)) (*role)[key] = p.at(key);
                return *role;
            },
            always);
        gateway->replyBy(
            QStringLiteral("role:duplicate"),
            [made](const Json& p) {
                const Json* source = made->role(p.value("roleId", Json()));
                Json copy = source ? *source : Json::object();
                copy["id"] = std::to_string(made->next++);
                copy["name"] = p.value("name", "");
                copy["position"] = static_cast<int>(made->roles.size()) + 1;
                made->roles.push_back(copy);
                return Json{{"role", copy}, {"roles", made->positions()}, {"overwrites", Json::array()}};
            },
            always);
        // The ids top first.
        gateway->replyBy(
            QStringLiteral("roles:reorder"),
            [made](const Json& p) {
                std::vector<Json> ordered;
                for (const Json& id : p.value("orderedRoleIds", Json::array()))
                    if (const Json* role = made->role(id)) ordered.insert(ordered.begin(), *role);
                if (ordered.size() == made->roles.size()) made->roles = std::move(ordered);
                for (std::size_t i = 0; i < made->roles.size(); ++i)
                    made->roles[i]["position"] = static_cast<int>(i) + 1;
                return Json{{"roles", made->positions()}};
            },
            always);
        const auto member = [](const Json& p) {
            return Json{{"serverId", p.value("serverId", "")}, {"userId", p.value("userId", "")}};
        };
        gateway->replyBy(
            QStringLiteral("server:member:ban"),
            [made, member](const Json& p) {
                for (const Json& m : made->members) {
                    if (m.at("id") != p.value("userId", "")) continue;
                    Json user = Json::object();
                    for (const char* key :
                         {"id", "username", "discriminator", "displayName", "avatarId", "status"})
                        user[key] = m.value(key, Json());
                    made->bans.push_back({{"serverId", p.value("serverId", "")},
                                          {"user", user},
                                          {"reason", p.value("reason", Json())},
                                          {"bannedBy", kMembersMe.toStdString()},
                                          {"createdAt", "2026-12-20T10:00:00.000Z"}});
                }
                return member(p);
            },
            always);
        gateway->replyBy(
            QStringLiteral("server:member:unban"),
            [made, member](const Json& p) {
                std::erase_if(made->bans,
                              [&](const Json& b) { return b.at("user").at("id") == p.value("userId", ""); });
                return member(p);
            },
            always);
        gateway->replyBy(
            QStringLiteral("server:bans:list"), [made](const Json&) { return Json(made->bans); }, always);
    }
    ui::Layer* open(members::RoleSettingsTab tab = members::RoleSettingsTab::roles) {
        ui::Layer* layer = members::openRoleSettings(window.get(), serverToOpen(), tab);
        settle();
        return layer;
    }
    // A row of the audit tab's painted list, or a named part of one, laid out on screen: its place in the
    // list's viewport, its item and its text.
    struct AuditSpot {
        QRect rect;
        ui::ListItem* item = nullptr;
        QString text;
    };
    ui::VirtualList* auditList() const {
        auto* view =
            dynamic_cast<invites::RoleAuditView*>(window->findChild<QWidget*>(QStringLiteral("role-audit")));
        return view && view->list()->isVisible() ? view->list() : nullptr;
    }
    std::optional<AuditSpot> auditSpot(const QString& key) const {
        ui::VirtualList* list = auditList();
        if (!list) return std::nullopt;
        for (const QString& itemKey : list->visibleKeys()) {
            ui::ListItem* item = list->visibleItem(itemKey);
            const QRect box = list->itemRect(itemKey);
            if (!item || box.isEmpty()) continue;
            if (itemKey == key) return AuditSpot{box, item, item->accessibleName()};
            for (const auto& part : item->parts())
                if (part.key == key) return AuditSpot{part.rect.translated(box.topLeft()), item, part.text};
        }
        return std::nullopt;
    }
    // The texts of the shown parts of that key, top to bottom.
    QStringList auditTexts(const QString& key) const {
        QStringList texts;
        if (ui::VirtualList* list = auditList()) {
            for (const QString& itemKey : list->visibleKeys())
                if (ui::ListItem* item = list->visibleItem(itemKey))
                    for (const auto& part : item->parts())
                        if (part.key == key) texts << part.text;
        }
        return texts;
    }
    bool waitFor(const QString& key, bool present = true) {
        return spinUntil([&] {
            settle();
            return (find(key) != nullptr || auditSpot(key).has_value()) == present;
        });
    }
    void tapKey(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        button->activate();
        settle();
    }
};

TEST_F(RoleSettingsTest, CreatesARoleEditsItAndRefusesToCloseWhileUnsaved) {
    QPointer<ui::Layer> layer = open();
    ASSERT_TRUE(find(QStringLiteral("role-settings")));
    tapKey(QStringLiteral("role-create"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return detail()->roles.size() == 2;
    }));
    QString created;
    for (const auto& r : detail()->roles)
        if (!r.isDefault) created = r.id;
    ASSERT_TRUE(waitFor(QStringLiteral("role-row:") + created)) << [&] {
        std::string out = created.toStdString() + ": ";
        for (auto* w : window->findChildren<QWidget*>()) {
            if (w->objectName().startsWith(u"role-")) out += w->objectName().toStdString() + " ";
        }
        return out;
    }();
    settle();
    auto* name = find<ui::InputGroup>(QStringLiteral("role-name"));
    ASSERT_TRUE(name);
    auto* line = qobject_cast<QLineEdit*>(name->field());
    ASSERT_TRUE(line);
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("Helpers"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("role-unsaved:") + created));
    // Escape and the close button ask first; dismissing the question keeps the window.
    QTest::keyClick(layer, Qt::Key_Escape);
    ASSERT_TRUE(waitFor(QStringLiteral("role-unsaved")));
    EXPECT_TRUE(layer);
    auto* question = ui::envOf(window.get()).layers().top();
    ASSERT_TRUE(question);
    question->close();
    ASSERT_TRUE(waitFor(QStringLiteral("role-unsaved"), false));
    EXPECT_TRUE(layer && !layer->isClosed());
    tapKey(QStringLiteral("role-settings-close"));
    ASSERT_TRUE(waitFor(QStringLiteral("role-unsaved")));
    // Saving from the question sends the update and closes.
    tapKey(QStringLiteral("role-unsaved-save"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !layer || layer->isClosed();
    }));
    // One by one where the gateway has no batch update.
    const auto sent = received(QStringLiteral("role:update"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["payload"]["name"], "Helpers");
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& r : detail()->roles)
            if (r.id == created) return r.name == u"Helpers";
        return false;
    }));
}

// A failure of the connection says so under the editor and goes by itself once the gateway is back.
TEST_F(RoleSettingsTest, AConnectionFailureGoesByItselfWhenTheGatewayIsBack) {
    QPointer<ui::Layer> layer = open();
    ASSERT_TRUE(find(QStringLiteral("role-settings")));
    auto& connection =
        dynamic_cast<MembersReadyConnection&>(container->read(net::gatewayConnectionProvider.notifier()));
    gateway->setConnected(false);
    connection.setConnected(false);
    settle();
    tapKey(QStringLiteral("role-create"));
    const auto errorShown = [&] {
        auto* error = find<ui::TextBox>(QStringLiteral("role-error"));
        return error && error->isVisible() && error->text() == translator.t("role.error.connection");
    };
    ASSERT_TRUE(spinUntil([&] {
        clock.advance(std::chrono::seconds(1));
        settle();
        return errorShown();
    }));
    gateway->setConnected(true);
    connection.setConnected(true);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !errorShown();
    })) << "the connection's failure stayed after the gateway came back";
}

TEST_F(RoleSettingsTest, TheRoleMenuDuplicatesWithACopyNameAndMovesRoles) {
    open();
    tapKey(QStringLiteral("role-create"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return detail()->roles.size() == 2;
    }));
    QString first;
    for (const auto& r : detail()->roles)
        if (!r.isDefault) first = r.id;
    ASSERT_TRUE(waitFor(QStringLiteral("role-more:") + first));
    const QString firstName = permissions::rolesSortedDesc(detail().get()).front().name;
    // Duplicate: the copy is named by the copy form and selected.
    tapKey(QStringLiteral("role-more:") + first);
    ASSERT_TRUE(waitFor(QStringLiteral("role-menu:duplicate")));
    // A single role can move neither up nor down.
    EXPECT_FALSE(find<ui::MenuRow>(QStringLiteral("role-menu:up"))->item().enabled);
    EXPECT_FALSE(find<ui::MenuRow>(QStringLiteral("role-menu:down"))->item().enabled);
    find<ui::MenuRow>(QStringLiteral("role-menu:duplicate"))->activateRow();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return detail()->roles.size() == 3;
    }));
    const auto sent = received(QStringLiteral("role:duplicate"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["payload"]["name"], (firstName + QStringLiteral(" (copy)")).toStdString());
    // Moving the lower role up puts it first.
    QString lower = permissions::rolesSortedDesc(detail().get()).back().id;
    ASSERT_TRUE(waitFor(QStringLiteral("role-more:") + lower));
    tapKey(QStringLiteral("role-more:") + lower);
    ASSERT_TRUE(waitFor(QStringLiteral("role-menu:up")));
    find<ui::MenuRow>(QStringLiteral("role-menu:up"))->activateRow();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return permissions::rolesSortedDesc(detail().get()).front().id == lower;
    }));
}

// The editor's own Duplicate button: it waits for unsaved changes (and says so), and the copy it makes is
// selected with a note naming the role it came from.
TEST_F(RoleSettingsTest, TheEditorsDuplicateButtonCopiesTheRoleAndTheCopyNamesItsSource) {
    open();
    tapKey(QStringLiteral("role-create"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return detail()->roles.size() == 2;
    }));
    const QString sourceName = permissions::rolesSortedDesc(detail().get()).front().name;
    const auto press = [&](const QString& key) {
        auto* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    };
    ASSERT_TRUE(waitFor(QStringLiteral("role-duplicate")));
    auto* duplicate = find<ui::AppButton>(QStringLiteral("role-duplicate"));
    EXPECT_TRUE(duplicate->isVisible());
    EXPECT_EQ(duplicate->label(), QStringLiteral("Duplicate"));
    // Unsaved changes first: the button waits and says why.
    press(QStringLiteral("perm:speak"));
    EXPECT_FALSE(duplicate->enabledForTap());
    EXPECT_EQ(duplicate->toolTip(), QStringLiteral("Save or cancel your changes first"));
    press(QStringLiteral("role-duplicate"));
    EXPECT_TRUE(received(QStringLiteral("role:duplicate")).empty());
    press(QStringLiteral("role-cancel"));
    EXPECT_TRUE(duplicate->enabledForTap());
    press(QStringLiteral("role-duplicate"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return detail()->roles.size() == 3 && find(QStringLiteral("role-copy-note"));
    }));
    EXPECT_EQ(received(QStringLiteral("role:duplicate")).size(), 1u);
    auto* note = find<ui::TextBox>(QStringLiteral("role-copy-note"));
    EXPECT_TRUE(note->text().contains(sourceName)) << note->text().toStdString();
    // The copy's name is selected in a focused field, ready to be typed over.
    QPointer<QLineEdit> copyName;
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* name = find<ui::InputGroup>(QStringLiteral("role-name"));
        copyName = name ? qobject_cast<QLineEdit*>(name->field()) : nullptr;
        return copyName && window->focusWidget() == copyName.data();
    })) << "the copy's name field has the focus";
    EXPECT_EQ(copyName->text(), sourceName + QStringLiteral(" (copy)"));
    EXPECT_EQ(copyName->selectedText(), copyName->text());
    // The default role has no Duplicate button.
    for (const auto& r : detail()->roles)
        if (r.isDefault) tapKey(QStringLiteral("role-row:") + r.id);
    EXPECT_FALSE(find(QStringLiteral("role-duplicate"))->isVisible());
}

// Cancel drops the drafts and the failure shown under the editor with them.
TEST_F(RoleSettingsTest, CancelClearsTheFailureOfTheSaveItDiscards) {
    open();
    tapKey(QStringLiteral("role-create"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return detail()->roles.size() == 2;
    }));
    gateway->refuse(QStringLiteral("role:update"), QStringLiteral("Missing permission"), {.first = true});
    const auto press = [&](const QString& key) {
        auto* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    };
    ASSERT_TRUE(waitFor(QStringLiteral("perm:speak")));
    press(QStringLiteral("perm:speak"));
    press(QStringLiteral("role-save"));
    const auto errorShown = [&] {
        auto* error = find<ui::TextBox>(QStringLiteral("role-error"));
        return error && error->isVisible() && !error->text().isEmpty();
    };
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return errorShown();
    })) << "the refused save says so";
    press(QStringLiteral("role-cancel"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !errorShown();
    })) << "the failure went with the discarded changes";
    EXPECT_FALSE(find<ui::AppButton>(QStringLiteral("role-cancel"))->enabledForTap())
        << "nothing left unsaved";
}

TEST_F(RoleSettingsTest, TheListKeepsTheSelectedRoleInView) {
    for (int i = 0; i < 24; ++i) {
        const contracts::RolePayload made =
            runTask(roleController().createRole(QStringLiteral("300"), QStringLiteral("Role %1").arg(i)));
        ASSERT_FALSE(made.id.isEmpty());
    }
    open();
    auto* area = find<QScrollArea>(QStringLiteral("role-list-scroll"));
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the rows are taller than the list";
    EXPECT_EQ(bar->value(), 0);
    auto inView = [&](const QString& key) {
        auto* row = find(key);
        if (!row) return false;
        const QRect r(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        return area->viewport()->rect().contains(r);
    };
    // The default role stands last: selecting it brings it fully into view.
    QString everyone;
    for (const auto& r : detail()->roles)
        if (r.isDefault) everyone = r.id;
    tapKey(QStringLiteral("role-row:") + everyone);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        area = find<QScrollArea>(QStringLiteral("role-list-scroll"));
        return area && inView(QStringLiteral("role-row:") + everyone);
    }));
    const int scrolled = area->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    // A role already in view is selected without scrolling.
    QString neighbour;
    const auto ordered = permissions::rolesSortedDesc(detail().get());
    neighbour = ordered.back().id;  // the lowest role, just above the default one
    ASSERT_TRUE(inView(QStringLiteral("role-row:") + neighbour));
    tapKey(QStringLiteral("role-row:") + neighbour);
    settle();
    area = find<QScrollArea>(QStringLiteral("role-list-scroll"));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(find(QStringLiteral("role-more:") + neighbour)) << "the selected row shows its menu button";
}

// The selected row is highlighted: its ground differs from an unselected row's, and the highlight follows
// the selection.
TEST_F(RoleSettingsTest, TheSelectedRowIsHighlighted) {
    for (const char* name : {"Red", "Blue"})
        ASSERT_FALSE(runTask(roleController().createRole(QStringLiteral("300"), QString::fromLatin1(name)))
                         .id.isEmpty());
    open();
    const auto ordered = permissions::rolesSortedDesc(detail().get());
    ASSERT_GE(ordered.size(), 2u);
    const auto groundOf = [&](const contracts::RolePayload& role) {
        clock.advance(std::chrono::milliseconds(300));  // past the ground's short transition
        settle();
        // Drawn on the panel's own ground, where the user sees it.
        auto* panel = find(QStringLiteral("role-settings"));
        auto* row = find(QStringLiteral("role-row:") + role.id);
        if (!panel || !row) return QColor();
        return panel->grab().toImage().pixelColor(row->mapTo(panel, QPoint(4, row->height() / 2)));
    };
    tapKey(QStringLiteral("role-row:") + ordered[0].id);
    settle();
    const QColor selected = groundOf(ordered[0]), other = groundOf(ordered[1]);
    EXPECT_NE(selected, other);
    tapKey(QStringLiteral("role-row:") + ordered[1].id);
    settle();
    EXPECT_EQ(groundOf(ordered[1]), selected);
    EXPECT_EQ(groundOf(ordered[0]), other);
}

TEST_F(RoleSettingsTest, ABanIsListedAndARefusedUnbanPutsOnlyThatRowBack) {
    runTask(memberController().banMember(QStringLiteral("300"), QStringLiteral("300-m1"),
                                         QStringLiteral("spam")));
    runTask(memberController().banMember(QStringLiteral("300"), QStringLiteral("300-m2")));
    open(members::RoleSettingsTab::bans);
    ASSERT_TRUE(waitFor(QStringLiteral("ban-row:300-m1")));
    ASSERT_TRUE(waitFor(QStringLiteral("ban-row:300-m2")));
    // Each row shows the banned user's picture at 32.
    auto* face = find(QStringLiteral("ban-avatar:300-m1"));
    ASSERT_TRUE(face) << "a ban row without its avatar";
    EXPECT_TRUE(find(QStringLiteral("ban-row:300-m1"))->isAncestorOf(face));
    EXPECT_EQ(face->width(), 32);
    gateway->refuse(QStringLiteral("server:member:unban"), QStringLiteral("Missing permission"),
                    {.delay = std::chrono::milliseconds(200), .first = true});
    tapKey(QStringLiteral("ban-unban:300-m1"));
    EXPECT_FALSE(find(QStringLiteral("ban-row:300-m1"))) << "the row stays until the answer";
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitFor(QStringLiteral("ban-row:300-m1")));
    EXPECT_TRUE(toasts.contains(QStringLiteral("Missing permission")));
    // A real unban: the row goes and the refreshed list no longer has it.
    tapKey(QStringLiteral("ban-unban:300-m2"));
    ASSERT_TRUE(waitFor(QStringLiteral("ban-row:300-m2"), false));
    spinFor(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(find(QStringLiteral("ban-row:300-m2")));
    EXPECT_TRUE(find(QStringLiteral("ban-row:300-m1")));
}

// A ban made while the roles show is not asked for then; the bans ask again when they are shown next.
TEST_F(RoleSettingsTest, ABanMadeWhileTheRolesShowIsAskedForWhenTheBansShowNext) {
    open(members::RoleSettingsTab::bans);
    ASSERT_TRUE(waitFor(QStringLiteral("role-bans")));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return received(QStringLiteral("server:bans:list")).size() == 1;
    }));
    tapKey(QStringLiteral("roles-tab:roles"));
    runTask(memberController().banMember(QStringLiteral("300"), QStringLiteral("300-m1"),
                                         QStringLiteral("spam")));
    gateway->push(QStringLiteral("server:member-banned"), Json{{"serverId", "300"}, {"userId", "300-m1"}});
    settle();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(received(QStringLiteral("server:bans:list")).size(), 1u)
        << "nothing is asked while the roles show";
    tapKey(QStringLiteral("roles-tab:bans"));
    ASSERT_TRUE(waitFor(QStringLiteral("ban-row:300-m1"))) << "the bans shown again are asked for again";
}

// The panel updates in place: a change remakes only what it changed, so the widgets a user works with (the
// field being typed in, the other rows and switches) stay the same objects.
class RoleSettingsInPlaceTest : public RoleSettingsTest {
protected:
    // Roles made above the default one, highest last.
    std::vector<QString> makeRoles(int count) {
        std::vector<QString> ids;
        for (int i = 0; i < count; ++i) {
            const contracts::RolePayload made =
                runTask(roleController().createRole(QStringLiteral("300"), QStringLiteral("Role %1").arg(i)));
            ids.push_back(made.id);
        }
        return ids;
    }
    std::map<QString, QPointer<QWidget>> rowsNow() {
        std::map<QString, QPointer<QWidget>> out;
        for (const auto& r : detail()->roles) out[r.id] = find(QStringLiteral("role-row:") + r.id);
        return out;
    }
    std::optional<contracts::RolePayload> storedRole(const QString& id) {
        for (const auto& r : detail()->roles)
            if (r.id == id) return r;
        return std::nullopt;
    }
    std::map<QString, QPointer<QWidget>> switchesNow() {
        std::map<QString, QPointer<QWidget>> out;
        for (const auto& def : permissions::kPermissionDefinitions) {
            const QString key = QStringLiteral("perm:") + QString::fromLatin1(def.key.data(), def.key.size());
            out[key] = find(key);
        }
        return out;
    }
};

TEST_F(RoleSettingsInPlaceTest, TypingInTheNameKeepsTheFieldItsFocusAndCaretAndTheOtherRows) {
    const std::vector<QString> ids = makeRoles(3);
    open();
    const QString edited = ids[1];
    tapKey(QStringLiteral("role-row:") + edited);
    QPointer<ui::InputGroup> name = find<ui::InputGroup>(QStringLiteral("role-name"));
    ASSERT_TRUE(name);
    QPointer<QLineEdit> line = qobject_cast<QLineEdit*>(name->field());
    ASSERT_TRUE(line);
    ASSERT_EQ(line->text(), QStringLiteral("Role 1"));
    const auto before = rowsNow();
    line->setFocus();
    line->setCursorPosition(4);  // "Role| 1"
    QTest::keyClicks(line, QStringLiteral("s"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("role-unsaved:") + edited));
    EXPECT_EQ(find<ui::InputGroup>(QStringLiteral("role-name")), name.data()) << "the same field";
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("Roles 1"));
    EXPECT_EQ(line->cursorPosition(), 5) << "the caret stays where the user typed";
    EXPECT_EQ(window->focusWidget(), line.data()) << "the field keeps the focus";
    // The edited row was made again with its mark; every other row is the row it was.
    for (const auto& [id, row] : before) {
        if (id == edited) continue;
        EXPECT_TRUE(row) << id.toStdString();
        EXPECT_EQ(find(QStringLiteral("role-row:") + id), row.data()) << id.toStdString();
    }
    // A second character keeps the edited row too: its look no longer changes.
    QPointer<QWidget> editedRow = find(QStringLiteral("role-row:") + edited);
    QTest::keyClicks(line, QStringLiteral("!"));
    settle();
    EXPECT_EQ(line->text(), QStringLiteral("Roles! 1"));
    EXPECT_EQ(line->cursorPosition(), 6);
    EXPECT_TRUE(editedRow);
    EXPECT_EQ(find(QStringLiteral("role-row:") + edited), editedRow.data());
}

TEST_F(RoleSettingsInPlaceTest, TogglingOnePermissionKeepsTheOtherSwitches) {
    const std::vector<QString> ids = makeRoles(1);
    open();
    tapKey(QStringLiteral("role-row:") + ids[0]);
    const auto before = switchesNow();
    const QString flipped = QStringLiteral("perm:attach_files");
    ASSERT_TRUE(before.at(flipped));
    QPointer<ui::InputGroup> name = find<ui::InputGroup>(QStringLiteral("role-name"));
    const bool was = find<ui::ClassicSwitch>(flipped)->value();
    // The editor scrolled down a little: it stays there.
    auto* editor = find(QStringLiteral("role-editor"));
    ASSERT_TRUE(editor);
    auto* editorScroll = qobject_cast<QScrollArea*>(editor->parentWidget()->parentWidget());
    ASSERT_TRUE(editorScroll);
    ASSERT_GT(editorScroll->verticalScrollBar()->maximum(), 40);
    editorScroll->verticalScrollBar()->setValue(40);
    tapKey(flipped);
    ASSERT_TRUE(waitFor(QStringLiteral("role-unsaved:") + ids[0]));
    EXPECT_EQ(find<ui::ClassicSwitch>(flipped)->value(), !was);
    for (const auto& [key, toggle] : before) {
        EXPECT_TRUE(toggle) << key.toStdString();
        EXPECT_EQ(find(key), toggle.data()) << key.toStdString();
    }
    EXPECT_TRUE(name && find<ui::InputGroup>(QStringLiteral("role-name")) == name.data());
    auto* editorNow = find(QStringLiteral("role-editor"));
    ASSERT_TRUE(editorNow);
    auto* scrollNow = qobject_cast<QScrollArea*>(editorNow->parentWidget()->parentWidget());
    ASSERT_TRUE(scrollNow);
    EXPECT_EQ(scrollNow->verticalScrollBar()->value(), 40) << "the editor stays where it was scrolled";
    // Cancel puts the switch back, still the same switch.
    tapKey(QStringLiteral("role-cancel"));
    ASSERT_TRUE(waitFor(QStringLiteral("role-unsaved:") + ids[0], false));
    EXPECT_EQ(find(flipped), before.at(flipped).data());
    EXPECT_EQ(find<ui::ClassicSwitch>(flipped)->value(), was);
}

TEST_F(RoleSettingsInPlaceTest, TabGoesInReadingOrderAfterRowsAndTheEditorAreMadeAgain) {
    const std::vector<QString> ids = makeRoles(2);
    open();
    // The second row selected: its row, the first row's and the editor are made after the rest.
    tapKey(QStringLiteral("role-row:") + ids[0]);
    tapKey(QStringLiteral("role-color:3"));
    // The keys met walking the focus chain from Close, each once.
    QStringList met;
    auto* close = find(QStringLiteral("role-settings-close"));
    ASSERT_TRUE(close);
    for (QWidget* w = close; w; w = w->nextInFocusChain()) {
        if (!w->isVisibleTo(window.get()) || !(w->focusPolicy() & Qt::TabFocus)) continue;
        QString key = w->objectName();
        if (auto* field = find<ui::InputGroup>(QStringLiteral("role-name")); field && w == field->field())
            key = QStringLiteral("role-name");
        if (key.isEmpty() || met.contains(key)) {
            if (met.contains(key)) break;
            continue;
        }
        met << key;
    }
    const QStringList reading = {QStringLiteral("role-settings-close"), QStringLiteral("role-list-scroll"),
                                 QStringLiteral("role-row:") + ids[1],  QStringLiteral("role-row:") + ids[0],
                                 QStringLiteral("role-more:") + ids[0], QStringLiteral("role-create"),
                                 QStringLiteral("role-name"),           QStringLiteral("role-color:0"),
                                 QStringLiteral("role-hoist"),          QStringLiteral("perm:view_channel"),
                                 QStringLiteral("role-delete"),         QStringLiteral("role-save")};
    qsizetype last = -1;
    for (const QString& key : reading) {
        const qsizetype at = met.indexOf(key);
        EXPECT_GT(at, last) << key.toStdString() << " in " << met.join(u' ').toStdString();
        last = std::max(last, at);
    }
}

TEST_F(RoleSettingsInPlaceTest, ARoleRenamedOnTheServerRemakesOnlyItsRowAndKeepsTheListWhereItWas) {
    const std::vector<QString> ids = makeRoles(24);
    open();
    auto* area = find<QScrollArea>(QStringLiteral("role-list-scroll"));
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    settle();
    const auto before = rowsNow();
    // Another admin renames a role the user has not selected.
    const QString renamed = ids[10];
    const auto stored = storedRole(renamed);
    ASSERT_TRUE(stored);
    Json pushed = stored->toJson();
    pushed["serverId"] = "300";
    pushed["name"] = "Renamed";
    gateway->push(QStringLiteral("role:updated"), pushed);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const auto now = storedRole(renamed);
        return now && now->name == u"Renamed";
    }));
    settle();
    EXPECT_EQ(find<QScrollArea>(QStringLiteral("role-list-scroll")), area) << "the same list";
    EXPECT_EQ(bar->value(), 200) << "the list stays where the user scrolled it";
    QPointer<QWidget> row = find(QStringLiteral("role-row:") + renamed);
    ASSERT_TRUE(row);
    EXPECT_NE(row.data(), before.at(renamed).data()) << "the renamed row is made again";
    bool shows = false;
    for (auto* child : row->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<ui::TextBox*>(child)) shows = shows || text->text() == u"Renamed";
    EXPECT_TRUE(shows);
    for (const auto& [id, kept] : before) {
        if (id == renamed) continue;
        EXPECT_TRUE(kept) << id.toStdString();
        EXPECT_EQ(find(QStringLiteral("role-row:") + id), kept.data()) << id.toStdString();
    }
}

// In the big server the test user holds Staff (manage_roles, no kick or ban).
class RoleGrantsTest : public RoleSettingsTest {
protected:
    QString serverToOpen() const override { return QStringLiteral("200"); }
};

TEST_F(RoleGrantsTest, SwitchesOfKeysTheEditorLacksAreNotOffered) {
    open();
    tapKey(QStringLiteral("role-row:212"));  // Regulars, below Staff
    ASSERT_TRUE(waitFor(QStringLiteral("perm:kick_members")));
    EXPECT_FALSE(find(QStringLiteral("perm:kick_members"))->isEnabled());
    // Every permission is explained under its name.
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    for (const auto& def : permissions::kPermissionDefinitions) {
        const QString key = QString::fromLatin1(def.key.data(), def.key.size());
        auto* hint = find<ui::TextBox>(QStringLiteral("perm-hint:") + key);
        ASSERT_TRUE(hint) << key.toStdString();
        EXPECT_EQ(hint->text(), tr.t(QStringLiteral("perm.") + key + QStringLiteral(".hint")));
        EXPECT_NE(hint->text(), QStringLiteral("perm.") + key + QStringLiteral(".hint")) << "no text for it";
        EXPECT_TRUE(find(QStringLiteral("perm-row:") + key)->isAncestorOf(hint));
    }
    EXPECT_FALSE(find(QStringLiteral("perm-row:kick_members"))->toolTip().isEmpty());
    EXPECT_TRUE(find(QStringLiteral("perm:create_invite"))->isEnabled());
    // Also on the default role.
    tapKey(QStringLiteral("role-row:213"));
    ASSERT_TRUE(waitFor(QStringLiteral("perm:ban_members")));
    EXPECT_FALSE(find(QStringLiteral("perm:ban_members"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("perm:manage_channels"))->isEnabled());
    // Staff itself is not below the editor: nothing is editable there.
    tapKey(QStringLiteral("role-row:210"));
    ASSERT_TRUE(waitFor(QStringLiteral("perm:create_invite")));
    EXPECT_FALSE(find(QStringLiteral("perm:create_invite"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("role-delete")));
}

// A page of the audit log: an invite made and a ban (with its reason) today by "Demo", and a room the
// service deleted three days ago.
Json auditPage() {
    const std::string today = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const std::string older = QDateTime::currentDateTimeUtc().addDays(-3).toString(Qt::ISODate).toStdString();
    const Json demo{{"id", "100"}, {"username", "demo"}, {"displayName", "Demo"}};
    return Json{{"entries", Json::array({{{"id", "e1"},
                                          {"action", "invite_create"},
                                          {"actorId", "100"},
                                          {"changes", {{"code", "GardenGate"}}},
                                          {"createdAt", today}},
                                         {{"id", "e2"},
                                          {"action", "member_ban"},
                                          {"actorId", "100"},
                                          {"targetId", "300-m1"},
                                          {"reason", "Spam"},
                                          {"createdAt", today}},
                                         {{"id", "e3"},
                                          {"action", "room_delete"},
                                          {"changes", {{"name", "Shed"}}},
                                          {"createdAt", older}}})},
                {"users", Json::array({demo})},
                {"actors", Json::array({demo})}};
}

// The audit tab: entries under their day, a row with details folds out on a press, the group filter asks
// the server again, and a filter that matches nothing offers to reset it.
TEST_F(RoleSettingsTest, TheAuditTabShowsEntriesByDayFoldsDetailsAndFilters) {
    const Json first = auditPage();
    gateway->reply(QStringLiteral("audit:list"), first);
    gateway->reply(QStringLiteral("audit:list"), Json{{"entries", Json::array()}});
    gateway->reply(QStringLiteral("audit:list"), first);
    open(members::RoleSettingsTab::audit);
    ASSERT_TRUE(waitFor(QStringLiteral("audit-row:e1")));
    EXPECT_TRUE(auditSpot(QStringLiteral("audit-end")));
    EXPECT_TRUE(find(QStringLiteral("audit-filters"))->isVisible());
    EXPECT_TRUE(auditSpot(QStringLiteral("audit-row:e1"))->text.contains(u"created the invite GardenGate"));
    const auto partsOf = [&](const QString& row) {
        QStringList keys;
        for (const auto& part : auditSpot(row)->item->parts()) keys << part.key;
        return keys;
    };
    EXPECT_TRUE(partsOf(QStringLiteral("audit-row:e3")).contains(u"audit-system-disc"));
    EXPECT_FALSE(partsOf(QStringLiteral("audit-row:e1")).contains(u"audit-system-disc"));
    EXPECT_EQ(auditSpot(QStringLiteral("audit-time:e1"))->text.size(), 5);
    const QStringList days = auditTexts(QStringLiteral("audit-day"));
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0], QStringLiteral("Today"));
    // Only the ban has details: no caret on the invite; a press on the ban's row folds them out.
    EXPECT_FALSE(auditSpot(QStringLiteral("audit-caret:e1")));
    ASSERT_TRUE(auditSpot(QStringLiteral("audit-caret:e2")));
    const auto press = [&](const QString& key) {
        if (const auto row = auditSpot(key)) {
            QWidget* viewport = auditList()->viewport();
            const QPoint at(row->rect.left() + row->rect.width() / 3, row->rect.center().y());
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            settle();
            return;
        }
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QWidget* top = w->window();
        const QPoint at = w->mapTo(top, QPoint(w->width() / 3, w->height() / 2));
        QWidget* under = top->childAt(at);
        ASSERT_TRUE(under && (under == w || w->isAncestorOf(under)))
            << "something covers " << key.toStdString();
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(top, at));
        settle();
    };
    press(QStringLiteral("audit-row:e1"));
    EXPECT_FALSE(auditSpot(QStringLiteral("audit-details:e1")));
    press(QStringLiteral("audit-row:e2"));
    ASSERT_TRUE(waitFor(QStringLiteral("audit-details:e2")));
    EXPECT_TRUE(auditSpot(QStringLiteral("audit-details:e2"))->text.contains(u"Spam"));
    press(QStringLiteral("audit-row:e2"));
    ASSERT_TRUE(waitFor(QStringLiteral("audit-details:e2"), false));

    // The invites group: asked of the server; nothing matches, so the reset offers the whole log again.
    press(QStringLiteral("audit-filter"));
    EXPECT_EQ(menuKeys().front(), QStringLiteral("audit-group:all"));
    press(QStringLiteral("audit-group:invites"));
    ASSERT_TRUE(waitFor(QStringLiteral("audit-filtered-empty")));
    EXPECT_EQ(received(QStringLiteral("audit:list")).back()["payload"].value("group", ""), "invites");
    ASSERT_TRUE(find(QStringLiteral("audit-reset")));
    press(QStringLiteral("audit-reset-all"));
    ASSERT_TRUE(waitFor(QStringLiteral("audit-row:e1")));
    EXPECT_FALSE(received(QStringLiteral("audit:list")).back()["payload"].contains("group"));
    EXPECT_FALSE(find(QStringLiteral("audit-reset")));

    // The actor picker: everyone, the people who acted, then the service; a query that matches nobody says
    // so; the service's entries are asked for as "system".
    press(QStringLiteral("audit-actor"));
    ASSERT_TRUE(waitFor(QStringLiteral("audit-actor-search")));
    const auto shownActors = [&] {
        QStringList keys;
        for (auto* r : window->findChildren<ui::MenuRow*>())
            if (r->isVisible() && r->objectName().startsWith(u"audit-actor:")) keys << r->objectName();
        return keys;
    };
    EXPECT_EQ(shownActors(), (QStringList{"audit-actor:all", "audit-actor:100", "audit-actor:system"}));
    auto* search = find<QLineEdit>(QStringLiteral("audit-actor-search"));
    QTest::keyClicks(search, QStringLiteral("zzz"));
    settle();
    EXPECT_TRUE(shownActors().isEmpty());
    EXPECT_TRUE(find(QStringLiteral("audit-actor-none")));
    search->clear();
    QTest::keyClicks(search, QStringLiteral("sys"));
    settle();
    EXPECT_EQ(shownActors(), (QStringList{"audit-actor:system"}));
    gateway->reply(QStringLiteral("audit:list"), first);
    press(QStringLiteral("audit-actor:system"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return received(QStringLiteral("audit:list")).back()["payload"].value("actorId", "") == "system";
    }));
    ASSERT_TRUE(waitFor(QStringLiteral("audit-row:e1")));
    EXPECT_TRUE(find(QStringLiteral("audit-reset")));
}

// A first page too short to fill the tab brings the next one without a scroll, until the log ends; a failed
// first page says so in place of the list.
TEST_F(RoleSettingsTest, TheAuditTabFillsItselfAndTellsAFailedFirstPage) {
    const auto entryAt = [](const char* id) {
        return Json{{"id", id},
                    {"action", "role_delete"},
                    {"actorId", "100"},
                    {"changes", {{"name", id}}},
                    {"createdAt", "2026-12-20T10:00:00Z"}};
    };
    gateway->reply(QStringLiteral("audit:list"),
                   Json{{"entries", Json::array({entryAt("p1")})}, {"next", "p1"}});
    gateway->reply(QStringLiteral("audit:list"), Json{{"entries", Json::array({entryAt("p2")})}});
    QPointer<ui::Layer> layer = open(members::RoleSettingsTab::audit);
    ASSERT_TRUE(waitFor(QStringLiteral("audit-end")));
    EXPECT_TRUE(auditSpot(QStringLiteral("audit-row:p1")));
    EXPECT_TRUE(auditSpot(QStringLiteral("audit-row:p2")));
    EXPECT_EQ(received(QStringLiteral("audit:list")).back()["payload"].value("before", ""), "p1");
    layer->close();
    settle();

    gateway->refuse(QStringLiteral("audit:list"), QStringLiteral("boom"));
    open(members::RoleSettingsTab::audit);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* blank = find<ui::TextBox>(QStringLiteral("audit-blank"));
        return blank && blank->isVisible() && blank->text() == QStringLiteral("Could not load the audit log");
    }));
    EXPECT_FALSE(auditSpot(QStringLiteral("audit-row:p1")));
}

// On the phone the server menu's audit entry opens the log as a page of its own: headed by the way back, the
// title and the server's name, the log filling the rest; a layer over it leaves it as it was; back closes it.
TEST_F(RoleSettingsTest, OnThePhoneTheAuditOpensAsAPageOfItsOwn) {
    members::registerMemberScreens();
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(400, 820);
    settle();
    // With an invite whose code runs on for several lines.
    Json log = auditPage();
    Json longOne = log["entries"][0];
    longOne["id"] = "e4";
    longOne["changes"]["code"] = std::string(400, 'g');
    log["entries"].insert(log["entries"].begin() + 1, longOne);
    gateway->reply(QStringLiteral("audit:list"), log);
    shell_slots::openShell(shell_slots::ShellOpener::roleSettings, *container, window.get(),
                           {.serverId = serverToOpen(),
                            .name = QStringLiteral("Garden of a very long name that does not fit"),
                            .section = QStringLiteral("audit")});
    ASSERT_TRUE(waitFor(QStringLiteral("audit-row:e1")));
    ui::LayerHost& layers = ui::envOf(window.get()).layers();
    QPointer<ui::Layer> page = layers.top();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name(), QStringLiteral("server-audit"));
    EXPECT_FALSE(find(QStringLiteral("role-settings"))) << "no administration window on the phone";
    EXPECT_EQ(page->geometry(), window->rect());
    EXPECT_EQ(find(QStringLiteral("audit-head"))->height(), 56);
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("audit-title"))->text(), QStringLiteral("Audit log"));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("audit-subtitle"))->text(),
              QStringLiteral("Garden of a very long name that does not fit"));
    EXPECT_EQ(find<ui::ChromeButton>(QStringLiteral("audit-back"))->tooltipText(), QStringLiteral("Back"));
    QWidget* view = find(QStringLiteral("role-audit"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->mapTo(page, view->rect().bottomLeft()).y(), page->height() - 1)
        << "the log fills the page";
    // The filters are chips 36 high that stay on the page.
    QWidget* actor = find(QStringLiteral("audit-actor"));
    EXPECT_EQ(actor->height(), 36);
    EXPECT_LE(actor->mapTo(page, actor->rect().topRight()).x(), page->width());

    // Unfold the ban's details, cover the page with another layer and take it away: the page is as it was.
    const auto row = auditSpot(QStringLiteral("audit-row:e2"));
    ASSERT_TRUE(row);
    QTest::mouseClick(auditList()->viewport(), Qt::LeftButton, {},
                      QPoint(row->rect.left() + row->rect.width() / 3, row->rect.center().y()));
    ASSERT_TRUE(waitFor(QStringLiteral("audit-details:e2")));
    saveReviewShot(QStringLiteral("audit-page-phone"));
    // The phone's rows: faces of 36, the time under the sentence and at its start, at most 4 lines, the
    // details indented 64.
    const auto sentence = auditSpot(QStringLiteral("audit-sentence:e1"));
    const auto time = auditSpot(QStringLiteral("audit-time:e1"));
    ASSERT_TRUE(sentence && time);
    EXPECT_GE(time->rect.top(), sentence->rect.bottom());
    EXPECT_EQ(time->rect.left(), sentence->rect.left());
    EXPECT_EQ(auditSpot(QStringLiteral("audit-system-disc"))->rect.width(), 36);
    EXPECT_EQ(sentence->rect.left() - auditSpot(QStringLiteral("audit-row:e1"))->rect.left(), 6 + 36 + 12);
    const auto longSentence = auditSpot(QStringLiteral("audit-sentence:e4"));
    ASSERT_TRUE(longSentence);
    EXPECT_TRUE(longSentence->text.endsWith(u"…"));
    EXPECT_EQ(qRound(double(longSentence->rect.height()) / sentence->rect.height()), 4);
    EXPECT_EQ(auditSpot(QStringLiteral("audit-details:e2"))->rect.left() -
                  auditSpot(QStringLiteral("audit-row:e2"))->rect.left(),
              6 + 64);

    auto* cover = new ui::Layer(QStringLiteral("cover"));
    layers.push(cover);
    settle();
    cover->close();
    settle();
    ASSERT_EQ(layers.top(), page.data());
    EXPECT_TRUE(auditSpot(QStringLiteral("audit-details:e2")));
    EXPECT_EQ(received(QStringLiteral("audit:list")).size(), 1u);

    // Back, pressed where it is on screen.
    QWidget* back = find(QStringLiteral("audit-back"));
    const QPoint at = back->mapTo(window.get(), back->rect().center());
    QWidget* under = window->childAt(at);
    ASSERT_TRUE(under && (under == back || back->isAncestorOf(under)));
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), at));
    settle();
    EXPECT_FALSE(page);
    EXPECT_FALSE(find(QStringLiteral("role-audit")));
}

// A long log is painted: 5,000 entries make no widget per row, and the rows come into view as it scrolls.
TEST_F(RoleSettingsTest, TheAuditTabPaintsItsRows) {
    Json entries = Json::array();
    for (int i = 0; i < 5000; ++i) {
        entries.push_back(
            {{"id", "n" + std::to_string(i)},
             {"action", "member_ban"},
             {"actorId", "100"},
             {"targetId", "300-m1"},
             {"reason", "Spam"},
             {"createdAt",
              QDateTime::currentDateTimeUtc().addSecs(-i * 60).toString(Qt::ISODate).toStdString()}});
    }
    gateway->reply(QStringLiteral("audit:list"), Json{{"entries", entries}});
    const int before = static_cast<int>(window->findChildren<QWidget*>().size());
    open(members::RoleSettingsTab::audit);
    ASSERT_TRUE(waitFor(QStringLiteral("audit-row:n0")));
    ui::VirtualList* list = auditList();
    ASSERT_TRUE(list);
    EXPECT_GT(list->source()->count(), 5000u);
    int rows = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) rows += w->objectName().startsWith(u"audit-") ? 1 : 0;
    EXPECT_LT(rows, 20) << "keyed widgets of the tab";
    EXPECT_LT(static_cast<int>(window->findChildren<QWidget*>().size()) - before, 400);
    EXPECT_LT(list->visibleKeys().size(), 40u);
    list->scrollTo(QStringLiteral("audit-row:n4999"));
    settle();
    ASSERT_TRUE(auditSpot(QStringLiteral("audit-row:n4999")));
    // A row far down folds out like the first.
    const auto row = auditSpot(QStringLiteral("audit-row:n4999"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row->rect.center());
    ASSERT_TRUE(waitFor(QStringLiteral("audit-details:n4999")));
}

}  // namespace
}  // namespace talemo::test
