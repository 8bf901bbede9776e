#include "features/members/menu/member_prompts.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/members/permissions/permissions.h"
#include "features/servers/servers_controller.h"
#include "features/settings/settings_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/refusal_texts.h"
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
    try {
        std::rethrow_exception(error);
    } catch (const net::GatewayException& e) {
        if (auto text = ui::linkFailureText(tr, e)) return *text;
        if (auto text = ui::quarantineErrorText(tr, e)) return *text;
        if (const char* key = ui::privacyGateErrorKey(e)) return tr.t(key);
        if (!e.message().isEmpty()) return e.message();
    } catch (const std::exception& e) {
        if (auto text = ui::linkFailureText(tr, e)) return *text;
        if (auto text = ui::quarantineErrorText(tr, e)) return *text;
        if (const char* key = ui::privacyGateErrorKey(e)) return tr.t(key);
    } catch (...) {
    }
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
        column->addWidget(new ui::ModalHeader(title));
        if (!body.isEmpty()) column->addWidget(new ui::ModalBody(body));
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
        column->setSpacing(12);
        column->addWidget(new ui::ModalHeader(prompt.title));
        auto field = std::make_shared<QPointer<ui::InputGroup>>();
        ui::InputGroup::Options options;
        options.hint = prompt.hint;
        if (prompt.maxLength > 0) options.maxGraphemes = prompt.maxLength;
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
        yes->setObjectName(QStringLiteral("member-prompt-confirm"));
        column->addWidget(new ui::ModalFooter({no, yes}));
        return content;
    });
    co_return co_await std::move(asked);
}

QCoro::Task<> promptLocalNickname(QWidget* host, state::ProviderContainer& graph, QString userId,
                                  QString username) {
    if (!host) co_return;
    const i18n::Translator tr = translatorOf(host);
    const settings::SettingsState now = graph.read(settings::settingsControllerProvider);
    const QString* current = now.localNicknames.find(userId);
    state::ProviderContainer* container = &graph;
    QPointer<QWidget> alive(host);
    auto asked = promptMemberText(host, {.title = tr.t("member.localNickname"),
                                         .fieldLabel = tr.t("member.localNickname.label"),
                                         .hint = username,
                                         .confirm = tr.t("common.save"),
                                         .initial = current ? *current : QString(),
                                         .maxLength = 32});
    const std::optional<QString> text = co_await std::move(asked);
    if (!text || !alive) co_return;
    container->read(settings::settingsControllerProvider.notifier())
        .setLocalNickname(userId, text->trimmed());
}

std::vector<QWidget*> memberRoleRows(ui::Layer& menu, state::ProviderContainer& graph,
                                     const QString& serverId, const QString& userId) {
    (void)menu;
    std::vector<QWidget*> out;
    const servers::DetailPtr detail = graph.read(servers::serversControllerProvider).activeDetail;
    if (!detail || detail->id != serverId) return out;
    const std::optional<QString> viewer = graph.read(auth::selfUserIdProvider);
    const double top = memberTopPosition(detail.get(), viewer);
    const contracts::ServerMemberPayload* member = memberById(detail.get(), userId);
    QStringList held;
    if (member) {
        for (const QString& id : member->roleIds) held.push_back(id);
    }
    state::ProviderContainer* container = &graph;
    for (const auto& role : rolesSortedDesc(detail.get())) {
        if (static_cast<double>(role.position) >= top) continue;
        const bool has = held.contains(role.id);
        ui::MenuItem row;
        row.key = QStringLiteral("member-role:") + role.id;
        row.label = role.name;
        row.checked = has;
        if (role.color) row.color = ui::hexColor(*role.color);
        QStringList next = held;
        if (has) {
            next.removeAll(role.id);
        } else {
            next.push_back(role.id);
        }
        QPointer<QWidget> host(menu.window());
        row.onTap = [container, serverId, userId, next, host] {
            auto run = [](QPointer<QWidget> host, state::ProviderContainer* graph, QString serverId,
                          QString userId, QStringList roles) -> QCoro::Task<> {
                try {
                    auto call = graph->read(servers::serversControllerProvider.notifier())
                                    .setMemberRoles(serverId, userId, roles);
                    co_await std::move(call);
                } catch (...) {
                    const auto error = std::current_exception();
                    if (host) ui::showStatusToast(host, memberFailureText(translatorOf(host), error));
                }
            };
            state::spawn(run(host, container, serverId, userId, next), QStringLiteral("member.roles"));
        };
        out.push_back(ui::contextMenuItem(std::move(row)));
    }
    return out;
}

QCoro::Task<> callPerson(QWidget* context, std::function<void()> beforeStart, QString name, QString userId) {
    if (!context) co_return;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return;
    QPointer<QWidget> host(context->window());
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    auto alive = graph->read(friends::friendsControllerProvider.notifier()).aliveToken();
    if (beforeStart) beforeStart();
    contracts::DmPayload dm;
    try {
        auto start = graph->read(friends::friendsControllerProvider.notifier()).startDm(userId);
        dm = co_await std::move(start);
    } catch (const std::exception& e) {
        if (!host || !alive) co_return;
        QString text = tr.t("member.actionFailed");
        if (auto quarantine = ui::quarantineErrorText(tr, e)) {
            text = *quarantine;
        } else if (const char* key = ui::privacyGateErrorKey(e)) {
            text = tr.t(key);
        }
        ui::showStatusToast(host, text);
        co_return;
    }
    if (!alive) co_return;
    graph->read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
    // The voice controller reports a failed call through the voice state.
    auto call = graph->read(voice::voiceControllerProvider.notifier()).startDmCall(dm.conversationId, name);
    co_await std::move(call);
}

}  // namespace talemo::members
