#include "features/members/menu/member_prompts.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include <QLineEdit>
#include <QPainter>
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/members/members_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::members {

namespace {

ui::AppButton::Options buttonKind(ui::AppButtonKind kind) {
    ui::AppButton::Options look;
    look.kind = kind;
    return look;
}

i18n::Translator translatorOf(QWidget* host) {
    return ui::envOf(host).container()->read(i18n::translatorProvider);
}

}  // namespace

QString memberFailureText(const i18n::Translator& tr, const std::exception_ptr& error) {
    if (auto text = error_texts::linkFailureText(tr, error)) return *text;
    if (auto text = error_texts::quarantineErrorText(tr, error)) return *text;
    if (const char* key = error_texts::privacyGateErrorKey(error)) return tr.t(key);
    // A gateway refusal the texts above do not explain is shown as the server's own words.
    if (const auto refusal = net::gatewayRefusal(error); refusal && !refusal->isEmpty()) return *refusal;
    return tr.t("member.actionFailed");
}

QCoro::Task<bool> confirmMemberAction(QWidget* host, QString confirmLabel, QString title, QString body,
                                      bool danger) {
    if (!host) co_return false;
    const i18n::Translator tr = translatorOf(host);
    const QString cancel = tr.t("common.cancel");
    auto asked = ui::showAppModal<bool>(host, [=](ui::Layer& modal) -> QWidget* {
        QPointer<ui::Layer> layer(&modal);
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("member-confirm-dialog"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        if (body.isEmpty()) {
            // A message alone is the body text, no title, clear of the close button on the desktop.
            auto* message = new ui::ModalBody(title);
            if (!platform::isMobileShell(host))
                message->setContentsMargins(0, 0, MemberMenuMetrics::confirmInsetRight, 0);
            column->addWidget(message);
        } else {
            column->addWidget(new ui::ModalHeader(title));
            column->addWidget(new ui::ModalBody(body));
        }
        auto* no = new ui::AppButton(
            cancel,
            [layer] {
                if (layer) layer->close(false);
            },
            buttonKind(ui::AppButtonKind::text));
        no->setObjectName(QStringLiteral("member-cancel"));
        auto* yes = new ui::AppButton(
            confirmLabel,
            [layer] {
                if (layer) layer->close(true);
            },
            buttonKind(danger ? ui::AppButtonKind::danger : ui::AppButtonKind::primary));
        yes->setObjectName(QStringLiteral("member-confirm"));
        column->addWidget(new ui::ModalFooter({no, yes}));
        return content;
    });
    const std::optional<bool> answer = co_await std::move(asked);
    co_return answer.value_or(false);
}

QCoro::Task<std::optional<QString>> promptMemberText(QWidget* host, MemberTextPrompt prompt) {
    if (!host) co_return std::nullopt;
    const i18n::Translator tr = translatorOf(host);
    const QString cancel = tr.t("common.cancel");
    auto asked = ui::showAppModal<QString>(host, [=](ui::Layer& modal) -> QWidget* {
        QPointer<ui::Layer> layer(&modal);
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("member-prompt"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(MemberMenuMetrics::promptSpacing);
        column->addWidget(new ui::ModalHeader(prompt.title, prompt.subtitle));
        auto field = std::make_shared<QPointer<ui::InputGroup>>();
        ui::InputGroup::Options options;
        options.hint = prompt.hint;
        if (prompt.maxLength > 0) {
            options.maxGraphemes = prompt.maxLength;
            options.limitUnit = ui::LimitUnit::codePoints;  // a character outside the basic plane counts once
        }
        options.onSubmitted = [layer](const QString& text) {
            if (layer) layer->close(text);
        };
        auto* input = new ui::InputGroup(prompt.fieldLabel, options);
        input->setObjectName(QStringLiteral("member-prompt-field"));
        input->setText(prompt.initial);
        *field = input;
        column->addWidget(input);
        auto* no = new ui::AppButton(
            cancel,
            [layer] {
                if (layer) layer->close();
            },
            buttonKind(ui::AppButtonKind::text));
        no->setObjectName(QStringLiteral("member-prompt-cancel"));
        auto* yes = new ui::AppButton(
            prompt.confirm,
            [layer, field] {
                if (layer && *field) layer->close((*field)->text());
            },
            buttonKind(prompt.danger ? ui::AppButtonKind::danger : ui::AppButtonKind::primary));
        yes->setObjectName(QStringLiteral("member-prompt-submit"));
        column->addWidget(new ui::ModalFooter({no, yes}));
        return content;
    });
    co_return co_await std::move(asked);
}

QCoro::Task<> promptLocalNickname(QWidget* host, state::ProviderContainer& graph, QString userId,
                                  QString username) {
    if (!host) co_return;
    const i18n::Translator tr = translatorOf(host);
    const preferences::SettingsState now = graph.read(preferences::settingsControllerProvider);
    const QString* current = now.localNicknames.find(userId);
    QPointer<QWidget> alive(host);
    auto asked = promptMemberText(host, {.title = tr.t("member.localNicknameTitle"),
                                         .subtitle = tr.t("member.localNicknameHint"),
                                         .fieldLabel = tr.t("member.localNicknameTitle"),
                                         .hint = username,
                                         .confirm = tr.t("common.save"),
                                         .initial = current ? *current : QString(),
                                         .maxLength = 32});
    const std::optional<QString> text = co_await std::move(asked);
    if (!text || !alive) co_return;
    // The prompt's answer: the account is read again from the screen that asked.
    state::ProviderContainer* container = ui::envOf(alive).container();
    if (!container) co_return;
    container->read(preferences::settingsControllerProvider.notifier())
        .setLocalNickname(userId, text->trimmed());
}

namespace {

// The on/off mark of a role row: 18 by 18, rounded 4; on: filled with the accent and a check in the base
// colour; off: a 1.5-pixel border in the muted colour.
class RoleFlag : public QWidget {
public:
    RoleFlag(bool on, std::optional<QString> color, QWidget* parent = nullptr)
        : QWidget(parent), color_(std::move(color)) {
        setFixedSize(MemberMenuMetrics::flagBox + MemberMenuMetrics::flagDotGap + MemberMenuMetrics::flagDot,
                     MemberMenuMetrics::flagBox);
        setOn(on);
    }
    void setOn(bool on) {
        on_ = on;
        setObjectName(on ? QStringLiteral("member-role-flag-on") : QStringLiteral("member-role-flag-off"));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        using M = MemberMenuMetrics;
        const double half = M::flagBorder / 2;
        const QRectF box(half, half, M::flagBox - M::flagBorder, M::flagBox - M::flagBorder);
        if (on_) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(QRectF(0, 0, M::flagBox, M::flagBox), M::flagRadius, M::flagRadius);
            ui::paintAppIcon(p, QRectF(M::flagCheckInset, M::flagCheckInset, M::flagCheck, M::flagCheck),
                             ui::AppIconName::check, M::flagCheck, t.bg);
        } else {
            p.setPen(QPen(t.step(500), M::flagBorder));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, M::flagRadius, M::flagRadius);
        }
        // The role's dot, 10 across, in its colour (the muted colour without one).
        const std::optional<QColor> dot = color_ ? ui::hexColor(*color_) : std::nullopt;
        p.setPen(Qt::NoPen);
        p.setBrush(dot.value_or(t.step(500)));
        p.drawEllipse(QRectF(M::flagBox + M::flagDotGap, M::flagDotTop, M::flagDot, M::flagDot));
    }

private:
    bool on_ = false;
    std::optional<QString> color_;
};

// What the picker's rows share while it is open.
struct RolesPicker {
    struct Row {
        QString roleId;
        QString name;
        bool assignable = false;
        QPointer<ui::MenuRow> row = {};
        QPointer<RoleFlag> flag = {};
    };
    std::vector<Row> rows;
    bool busy = false;
    QPointer<ui::TextBox> error;

    void enable() {
        for (auto& r : rows) {
            if (r.row) r.row->setItemEnabled(!busy && r.assignable);
        }
    }
    void follow(const QStringList& held) {
        for (auto& r : rows) {
            if (r.flag) r.flag->setOn(held.contains(r.roleId));
        }
    }
};

QStringList heldRoles(state::ProviderContainer& graph, const QString& serverId, const QString& userId) {
    const servers::DetailPtr detail = graph.read(servers::activeServerDetailProvider);
    QStringList held;
    if (!detail || detail->id != serverId) return held;
    if (const auto* member = permissions::memberById(detail.get(), userId)) {
        for (const QString& id : member->roleIds) held.push_back(id);
    }
    return held;
}

}  // namespace

QStringList toggledRoles(QStringList current, const QString& roleId) {
    if (current.contains(roleId)) {
        current.removeAll(roleId);
    } else {
        current.push_back(roleId);
    }
    return current;
}

std::vector<QWidget*> memberRoleRows(ui::Layer& menu, state::ProviderContainer& graph,
                                     const QString& serverId, const QString& userId, bool inlineForm) {
    std::vector<QWidget*> out;
    const servers::DetailPtr detail = graph.read(servers::activeServerDetailProvider);
    if (!detail || detail->id != serverId) return out;
    const std::optional<QString> viewer = graph.read(accounts::selfUserIdProvider);
    const double top = permissions::memberTopPosition(detail.get(), viewer);
    const QStringList held = heldRoles(graph, serverId, userId);
    auto picker = std::make_shared<RolesPicker>();
    state::ProviderContainer* container = &graph;
    QPointer<QWidget> host(menu.window());
    const auto roles = permissions::rolesSortedDesc(detail.get());
    // The submenu's rows scroll within 288 pixels; the inline view's go straight into its card.
    QPointer<QWidget> list;
    QPointer<ui::MenuScrollHint> scroll;
    if (!inlineForm) {
        list = new QWidget;
        list->setObjectName(QStringLiteral("member-roles-list"));
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        scroll = new ui::MenuScrollHint(list, true);
        scroll->setObjectName(QStringLiteral("member-roles-scroll"));
    }
    const auto fitScroll = [list, scroll] {
        if (!scroll || !list) return;
        list->layout()->activate();
        scroll->setFixedHeight(std::min(MemberMenuMetrics::rolesMaxHeight, list->sizeHint().height()));
    };
    // Beyond ten roles a search field heads the list; each edit shows the roles whose name holds it.
    if (!inlineForm && roles.size() > 10) {
        auto* search = new QLineEdit;
        search->setPlaceholderText(translatorOf(host).t("member.roles.search"));
        search->setObjectName(QStringLiteral("member-roles-search"));
        search->setFixedHeight(MemberMenuMetrics::searchHeight);
        QObject::connect(search, &QLineEdit::textChanged, search, [picker, fitScroll](const QString& text) {
            const QString query = text.trimmed().toLower();
            for (auto& r : picker->rows) {
                if (r.row) r.row->setVisible(query.isEmpty() || r.name.toLower().contains(query));
            }
            fitScroll();
        });
        out.push_back(search);
    }
    for (const auto& role : roles) {
        if (inlineForm && static_cast<double>(role.position) >= top) continue;
        RolesPicker::Row entry{
            .roleId = role.id, .name = role.name, .assignable = static_cast<double>(role.position) < top};
        auto* flag = new RoleFlag(held.contains(role.id), role.color);
        ui::MenuItem row;
        row.key = QStringLiteral("member-role:") + role.id;
        row.label = role.name;
        row.leading = flag;
        row.enabled = entry.assignable;
        const QString roleId = role.id;
        std::weak_ptr<RolesPicker> weak = picker;
        row.onTap = [container, serverId, userId, roleId, weak, host] {
            auto shared = weak.lock();
            if (!shared || shared->busy) return;
            const QStringList next = toggledRoles(heldRoles(*container, serverId, userId), roleId);
            shared->busy = true;
            if (shared->error) shared->error->hide();
            shared->enable();
            auto run = [](QPointer<QWidget> host, state::ProviderContainer* graph, QString serverId,
                          QString userId, QStringList roles,
                          std::weak_ptr<RolesPicker> weak) -> QCoro::Task<> {
                std::optional<QString> failure;
                auto& members = graph->read(servers::serverMembersProvider.notifier());
                // The roles are read again from the account's graph: the work ends when it goes.
                const state::Owner owner(graph->ownerToken());
                try {
                    auto call = state::owned(owner, members.setMemberRoles(serverId, userId, roles));
                    co_await call;
                } catch (const state::OwnerGone&) {
                    throw;
                } catch (...) {
                    if (host) failure = memberFailureText(translatorOf(host), std::current_exception());
                }
                auto picker = weak.lock();
                // The submenu closed meanwhile.
                if (!picker || !host) co_return;
                picker->busy = false;
                picker->enable();
                picker->follow(heldRoles(*graph, serverId, userId));
                if (failure && picker->error) {
                    picker->error->setText(*failure);
                    picker->error->show();
                }
            };
            state::spawnFor(container->ownerToken())(run(host, container, serverId, userId, next, weak),
                                                     QStringLiteral("member.roles"));
        };
        auto* made = ui::contextMenuItem(std::move(row));
        entry.row = static_cast<ui::MenuRow*>(made);
        entry.flag = flag;
        picker->rows.push_back(std::move(entry));
        if (list)
            list->layout()->addWidget(made);
        else
            out.push_back(made);
    }
    if (scroll) {
        fitScroll();
        out.push_back(scroll);
    }
    auto* error = new ui::TextBox({}, ui::TextStyle::of(MemberMenuMetrics::errorText).ink(ui::Ink::danger));
    error->setObjectName(inlineForm ? QStringLiteral("member-menu-error")
                                    : QStringLiteral("member-roles-error"));
    error->setContentsMargins(MemberMenuMetrics::errorInsetX, MemberMenuMetrics::errorInsetY,
                              MemberMenuMetrics::errorInsetX, MemberMenuMetrics::errorInsetY);
    error->hide();
    picker->error = error;
    // The picker lives as long as its rows.
    QObject::connect(error, &QObject::destroyed, [picker] {});
    out.push_back(error);
    return out;
}

QCoro::Task<> callPerson(QWidget* context, std::function<void()> beforeStart, QString name, QString userId) {
    if (!context) co_return;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return;
    QPointer<QWidget> host(context->window());
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    // The call is the account's: it ends with the container; the toast needs the window on its own.
    const state::Owner owner(graph->ownerToken());
    if (beforeStart) beforeStart();
    contracts::DmPayload dm;
    try {
        auto start =
            state::owned(owner, graph->read(friends::directChatsProvider.notifier()).startDm(userId));
        dm = co_await start;
    } catch (const std::exception& e) {
        if (!host) co_return;
        QString text = tr.t("member.actionFailed");
        if (auto quarantine = error_texts::quarantineErrorText(tr, e)) {
            text = *quarantine;
        } else if (const char* key = error_texts::privacyGateErrorKey(e)) {
            text = tr.t(key);
        }
        ui::showStatusToast(host, text);
        co_return;
    }
    graph->read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
    // The shell brings the chat into view (its row in the list, the home page when a server was shown).
    graph->read(shell_slots::shellRevealRequestProvider.notifier()).dm(dm.conversationId);
    // The voice controller reports a failed call through the voice state.
    auto call = graph->read(voice::voiceControllerProvider.notifier()).startDmCall(dm.conversationId, name);
    co_await std::move(call);
}

}  // namespace talemo::members
