#include "features/ai/chat/ai_menus.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/ai/ai_formats.h"
#include "features/ai/screens/ai_chat_disc.h"
#include "features/ai/screens/ai_consent_dialog.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::ai {

namespace {

const logging::Logger& menuLog() {
    return logging::AppLogger::root();
}

ui::TextStyle badgeStyle() {
    return ui::TextStyle::of(10.5, 500).lines(1);
}

i18n::Translator translatorIn(state::ProviderContainer& graph) {
    return graph.read(i18n::translatorProvider);
}

QWidget* kickerRow(const QString& text) {
    auto* box = new QWidget;
    auto* line = new QVBoxLayout(box);
    line->setContentsMargins(10, 6, 10, 4);
    line->addWidget(
        new ui::TextBox(text, ui::TextStyle::of(11, 600).lines(1).caps().spacing(0.6).ink(ui::Ink::n400)));
    return box;
}

// A model row's leading place: the check of the current model, else room of the same size.
QWidget* modelLead(bool current) {
    if (!current) {
        auto* room = new QWidget;
        room->setFixedSize(16, 16);
        return room;
    }
    auto* check = new ui::AppIcon(ui::AppIconName::checkCircleFill, 16);
    check->setFixedSize(16, 16);
    check->setInk(ui::Ink::accent);
    return check;
}

// One model row of a model menu, for the desktop or the phone form of the row.
struct ModelItem {
    QString label;
    std::function<void()> onTap;
    QWidget* leading;
    QWidget* trailing;
    QString key;
};

// The models' rows: the current one checked, each with its tag; a tap closes the menu and picks.
template <class Make>
void addModelRows(std::vector<QWidget*>& out, const std::vector<AiModelRow>& models, ui::Layer* layer,
                  const std::function<void(QString)>& pick, Make make) {
    std::optional<QString> provider;
    for (const AiModelRow& m : models) {
        if (!m.provider.isEmpty() && provider != m.provider) {
            // Who answers through the models below: the development model is named as what it is.
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("ai-model-provider:") + m.provider);
            auto* line = new QVBoxLayout(box);
            line->setContentsMargins(10, 4, 10, 2);
            line->addWidget(
                new ui::TextBox(m.provider, ui::TextStyle::of(11.5, 500).lines(1).ink(ui::Ink::n500)));
            out.push_back(box);
        }
        provider = m.provider;
        out.push_back(
            make(ModelItem{m.label,
                           [layer, pick, id = m.id] {
                               layer->close();
                               if (pick) pick(id);
                           },
                           modelLead(m.current), m.tag ? new AiModelBadge(*m.tag, m.current) : nullptr,
                           QStringLiteral("ai-model-") + m.id}));
    }
}

// Renames the chat of the account `account` names to the title the user entered; a failure is logged and
// shown as a toast.
QCoro::Task<> renameTo(QPointer<QWidget> context, state::OwnerToken account, contracts::AiChatPayload chat,
                       std::optional<QString> title) {
    if (!title || title->isEmpty()) co_return;
    state::ProviderContainer* graph = ui::containerStillOf(context, account);
    if (!graph) co_return;
    const i18n::Translator tr = translatorIn(*graph);
    AiController& ai = graph->read(aiControllerProvider.notifier());
    // The rename the user asked for belongs to the account; the menu's widget is checked on its own.
    const state::Owner owner(ai.aliveToken());
    try {
        auto renaming = state::owned(owner, ai.renameChat(chat.id, *title));
        co_await renaming;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        menuLog().warning(QStringLiteral("ai.chat.rename.failed: ") +
                          state::errorText(std::current_exception()));
        if (context) ui::showStatusToast(context, tr.t("aiChat.rename.failed"));
    }
}

QCoro::Task<> renameFlow(QPointer<QWidget> context, state::OwnerToken account,
                         contracts::AiChatPayload chat) {
    auto asked = promptAiChatTitle(context, chat);
    std::optional<QString> title = co_await std::move(asked);
    co_await renameTo(context, std::move(account), std::move(chat), std::move(title));
}

// The two actions of a chat as phone menu rows.
std::vector<QWidget*> phoneChatActions(QPointer<QWidget> context, ui::Layer& menu,
                                       const contracts::AiChatPayload& chat, const i18n::Translator& tr) {
    ui::Layer* layer = &menu;
    std::vector<QWidget*> rows;
    rows.push_back(ui::makePhoneMenuItem({.label = tr.t("aiChat.rename"),
                                          .onTap =
                                              [layer, context, chat] {
                                                  layer->close();
                                                  if (context && context->isVisible()) {
                                                      const state::Owner owner(context.data());
                                                      state::spawnFor(owner)(showAiRenameSheet(context, chat),
                                                                             QStringLiteral("ai rename"));
                                                  }
                                              },
                                          .icon = ui::AppIconName::pencilSimple,
                                          .key = QStringLiteral("ai-chat-rename")}));
    rows.push_back(ui::makePhoneMenuItem(
        {.label = tr.t("aiChat.deleteChat"),
         .onTap =
             [layer, context, chat] {
                 layer->close();
                 if (context && context->isVisible()) {
                     const state::Owner owner(context.data());
                     state::spawnFor(owner)(confirmDeleteAiChat(context, chat), QStringLiteral("ai delete"));
                 }
             },
         .icon = ui::AppIconName::trash,
         .danger = true,
         .key = QStringLiteral("ai-chat-menu-delete")}));
    return rows;
}

// The two actions of a chat, for an open menu.
std::vector<QWidget*> chatActionRows(QPointer<QWidget> context, state::ProviderContainer* graph,
                                     ui::Layer& menu, const contracts::AiChatPayload& chat,
                                     const i18n::Translator& tr) {
    ui::Layer* layer = &menu;
    std::vector<QWidget*> rows;
    rows.push_back(ui::contextMenuItem(
        ui::MenuItem{.label = tr.t("aiChat.rename"),
                     .onTap =
                         [layer, context, account = graph->ownerToken(), chat] {
                             layer->close();
                             if (context)
                                 state::spawnFor(context.data())(renameFlow(context, account, chat),
                                                                 QStringLiteral("ai rename"));
                         },
                     .icon = ui::AppIconName::pencilSimple,
                     .key = QStringLiteral("ai-chat-rename")}));
    rows.push_back(ui::contextMenuItem(ui::MenuItem{
        .label = tr.t("aiChat.deleteChat"),
        .onTap =
            [layer, context, chat] {
                layer->close();
                if (context) {
                    const state::Owner owner(context.data());
                    state::spawnFor(owner)(confirmDeleteAiChat(context, chat), QStringLiteral("ai delete"));
                }
            },
        .icon = ui::AppIconName::trash,
        .danger = true,
        .key = QStringLiteral("ai-chat-menu-delete")}));
    return rows;
}

}  // namespace

AiModelBadge::AiModelBadge(const QString& text, bool accent, int innerSpace, QWidget* parent)
    : QWidget(parent), text_(text), accent_(accent), inner_(innerSpace) {
    setObjectName(QStringLiteral("ai-model-badge"));
    setFixedSize(sizeHint());
}

QSize AiModelBadge::sizeHint() const {
    const QSizeF size = ui::measureText(text_, badgeStyle(), 0);
    return {int(std::ceil(size.width())) + inner_ * 2, int(std::ceil(size.height())) + 2};
}

void AiModelBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QColor ink;
    if (accent_) {
        p.fillPath(path, ui::tint(t.accent, 0.22));
        ink = t.accent;
    } else {
        p.setPen(QPen(t.divider, 1));
        p.drawPath(path);
        ink = t.step(400);
    }
    ui::paintText(p, QRectF(rect()).adjusted(inner_, 1, -inner_, -1), text_, badgeStyle(), ink);
}

std::vector<AiModelRow> aiModelRows(const AiState& state, const std::optional<QString>& currentId,
                                    const i18n::Translator& tr) {
    std::vector<AiModelRow> rows;
    for (const auto& m : state.models) {
        if (m.imageGen) continue;
        rows.push_back({m.id, m.label, currentId && *currentId == m.id, aiModelTag(m, tr), m.providerName});
    }
    return rows;
}

namespace {

// What a model menu shows when it opens: the chat models and the open chat.
struct ModelMenuFacts {
    state::ProviderContainer* graph;
    i18n::Translator tr;
    std::vector<AiModelRow> models;
    std::optional<contracts::AiChatPayload> active;
};

std::optional<ModelMenuFacts> modelMenuFacts(QWidget* context, const std::optional<QString>& currentId) {
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) return std::nullopt;
    const i18n::Translator tr = translatorIn(*graph);
    const AiState state = graph->read(aiControllerProvider);
    return ModelMenuFacts{graph, tr, aiModelRows(state, currentId, tr),
                          state.activeChat() ? std::optional(*state.activeChat()) : std::nullopt};
}

}  // namespace

QCoro::Task<> showAiModelMenu(QWidget* context, QRectF anchor, std::function<void(QString)> pick,
                              std::optional<QString> currentId) {
    QPointer<QWidget> from(context);
    const std::optional<ModelMenuFacts> facts = modelMenuFacts(context, currentId);
    if (!facts) co_return;
    state::ProviderContainer* graph = facts->graph;
    const i18n::Translator tr = facts->tr;
    const std::vector<AiModelRow> models = facts->models;
    const std::optional<contracts::AiChatPayload> active = facts->active;
    ui::MenuRows rows = [=](ui::Layer& menu) {
        std::vector<QWidget*> out{kickerRow(tr.t("aiChat.modelKicker"))};
        addModelRows(out, models, &menu, pick, [](const ModelItem& item) {
            return ui::contextMenuItem(ui::MenuItem{.label = item.label,
                                                    .onTap = item.onTap,
                                                    .leading = item.leading,
                                                    .trailing = item.trailing,
                                                    .key = item.key});
        });
        if (active) {
            out.push_back(ui::contextMenuSeparator());
            for (QWidget* row : chatActionRows(from, graph, menu, *active, tr)) out.push_back(row);
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = anchor;
    options.align = ui::AnchoredAlign::start;
    options.width = 300;
    options.sheetTitle = tr.t("aiChat.modelKicker");
    auto shown = ui::showAdaptiveMenu<bool>(context, std::move(rows), options);
    co_await std::move(shown);
}

QCoro::Task<> showAiChatMenu(QWidget* context, std::optional<QRectF> under, contracts::AiChatPayload chat,
                             std::optional<QPointF> at) {
    QPointer<QWidget> from(context);
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return;
    const i18n::Translator tr = translatorIn(*graph);
    ui::MenuOptions options;
    if (at)
        options.globalPosition = *at;
    else
        options.anchorRect = under;
    options.width = 220;
    options.sheetTitle = chat.title.isEmpty() ? tr.t("aiChat.untitled") : chat.title;
    ui::MenuRows rows = [=](ui::Layer& menu) { return chatActionRows(from, graph, menu, chat, tr); };
    auto shown = ui::showAdaptiveMenu<bool>(context, std::move(rows), options);
    co_await std::move(shown);
}

QCoro::Task<> showAiPhoneModelMenu(QWidget* context, QRectF button, std::function<void(QString)> pick,
                                   std::optional<QString> currentId) {
    QPointer<QWidget> from(context);
    const std::optional<ModelMenuFacts> facts = modelMenuFacts(context, currentId);
    if (!facts) co_return;
    const i18n::Translator tr = facts->tr;
    const std::vector<AiModelRow> models = facts->models;
    const std::optional<contracts::AiChatPayload> active = facts->active;
    ui::PhoneMenuContent content = [=](ui::Layer& menu) -> QWidget* {
        std::vector<QWidget*> rows{kickerRow(tr.t("aiChat.modelKicker"))};
        addModelRows(rows, models, &menu, pick, [](const ModelItem& item) {
            return ui::makePhoneMenuItem({.label = item.label,
                                          .onTap = item.onTap,
                                          .leading = item.leading,
                                          .trailing = item.trailing,
                                          .key = item.key});
        });
        if (active) {
            rows.push_back(ui::makePhoneMenuDivider());
            for (QWidget* row : phoneChatActions(from, menu, *active, tr)) rows.push_back(row);
        }
        return ui::makePhoneMenuColumn(rows);
    };
    const QRectF band(button.left(), button.center().y() - 26, button.width(), 52);
    auto shown =
        ui::showPhoneMenu<bool>(context, band, std::move(content), QStringLiteral("ai-model-menu"), 260);
    co_await std::move(shown);
}

QCoro::Task<> showAiPhoneChatMenu(QWidget* context, QRectF anchor, contracts::AiChatPayload chat) {
    QPointer<QWidget> from(context);
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return;
    const i18n::Translator tr = translatorIn(*graph);
    ui::PhoneMenuContent content = [=](ui::Layer& menu) -> QWidget* {
        return ui::makePhoneMenuColumn(phoneChatActions(from, menu, chat, tr));
    };
    auto shown =
        ui::showPhoneMenu<bool>(context, anchor, std::move(content), QStringLiteral("ai-chat-menu"), 250);
    co_await std::move(shown);
}

bool aiRenameCanSave(const QString& text, const QString& current) {
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && trimmed != current;
}

QCoro::Task<> showAiRenameSheet(QWidget* context, contracts::AiChatPayload chat) {
    QPointer<QWidget> from(context);
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return;
    const state::OwnerToken account = graph->ownerToken();
    const i18n::Translator tr = translatorIn(*graph);
    ui::PhoneSheetPart body = [tr, chat](ui::Layer& sheet) -> QWidget* {
        ui::Layer* layer = &sheet;
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("ai-rename-form"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(16, 4, 16, 12);
        column->setSpacing(14);
        auto* disc = new AiChatDisc;
        disc->setFixedSize(44, 44);
        column->addWidget(new ui::PhoneSheetHeader(
            disc, tr.t("aiChat.rename"), chat.title.isEmpty() ? tr.t("aiChat.untitled") : chat.title));
        auto field = std::make_shared<ui::PhoneSheetField*>(nullptr);
        const auto save = [layer, field, chat] {
            if (!*field) return;
            const QString text = (*field)->edit()->text();
            if (aiRenameCanSave(text, chat.title)) layer->close(text.trimmed());
        };
        *field = new ui::PhoneSheetField(
            {.key = QStringLiteral("ai-rename-field"), .hint = tr.t("aiChat.renameHint"), .onSubmit = save});
        (*field)->edit()->setText(chat.title);
        column->addWidget(*field);
        auto* cancel = new ui::PhoneSheetButton(tr.t("common.cancel"), ui::PhoneSheetButtonKind::text,
                                                [layer] { layer->close(); });
        cancel->setObjectName(QStringLiteral("ai-rename-cancel"));
        auto* ok = new ui::PhoneSheetButton(tr.t("common.save"), ui::PhoneSheetButtonKind::main, nullptr);
        ok->setObjectName(QStringLiteral("ai-rename-save"));
        const auto sync = [ok, field, chat, save] {
            ok->setOnTap(*field && aiRenameCanSave((*field)->edit()->text(), chat.title)
                             ? std::function<void()>(save)
                             : std::function<void()>());
        };
        QObject::connect((*field)->edit(), &QLineEdit::textChanged, ok, [sync] { sync(); });
        sync();
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(cancel, 1);
        row->addWidget(ok, 1);
        column->addLayout(row);
        QPointer<QLineEdit> edit((*field)->edit());
        QMetaObject::invokeMethod(
            box,
            [edit] {
                if (edit && edit->isVisible()) edit->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return box;
    };
    auto asked = ui::showPhoneSheet<QString>(context, body, QStringLiteral("ai-rename-sheet"));
    std::optional<QString> title = co_await std::move(asked);
    co_await renameTo(from, account, std::move(chat), std::move(title));
}

QCoro::Task<std::optional<QString>> promptAiChatTitle(QWidget* context, contracts::AiChatPayload chat) {
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return std::nullopt;
    const i18n::Translator tr = translatorIn(*graph);
    std::function<QWidget*(ui::Layer&)> builder = [tr, chat](ui::Layer& modal) -> QWidget* {
        ui::Layer* layer = &modal;
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("ai-rename"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ui::ModalHeader(tr.t("aiChat.rename")));
        auto holder = std::make_shared<ui::InputGroup*>(nullptr);
        ui::InputGroup::Options field;
        field.hint = tr.t("aiChat.renameHint");
        field.fontSize = 14;
        field.onSubmitted = [layer](const QString& text) { layer->close(text.trimmed()); };
        auto* input = new ui::InputGroup(tr.t("aiChat.renameHint"), field);
        input->setObjectName(QStringLiteral("ai-rename-field"));
        input->setText(chat.title);
        *holder = input;
        column->addWidget(input);
        auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
        cancel->setObjectName(QStringLiteral("ai-rename-cancel"));
        auto* save = ui::makePrimaryButton(tr.t("common.save"),
                                           [layer, holder] { layer->close((*holder)->text().trimmed()); });
        save->setObjectName(QStringLiteral("ai-rename-save"));
        column->addWidget(new ui::ModalFooter({cancel, save}));
        QMetaObject::invokeMethod(
            input,
            [input] {
                if (QWidget* f = input->field()) {
                    f->setFocus(Qt::OtherFocusReason);
                    if (auto* line = qobject_cast<QLineEdit*>(f)) line->selectAll();
                }
            },
            Qt::QueuedConnection);
        return box;
    };
    auto asked = ui::showAppModal<QString>(context, builder);
    co_return co_await std::move(asked);
}

void startNewAiChat(QWidget* context, AiController* controller) {
    auto run = [](QPointer<QWidget> from, AiController* c) -> QCoro::Task<> {
        try {
            auto making = c->newChat();
            co_await std::move(making);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            menuLog().warning(QStringLiteral("ai.newChat.failed: ") +
                              state::errorText(std::current_exception()));
            state::ProviderContainer* graph = from ? ui::envOf(from).container() : nullptr;
            if (graph) ui::showStatusToast(from, translatorIn(*graph).t("aiChat.newChat.failed"));
        }
    };
    state::spawnFor(controller->aliveToken())(run(QPointer<QWidget>(context), controller),
                                              QStringLiteral("ai new chat"));
}

void openAiChat(QWidget* context, AiController* controller, const QString& chatId) {
    auto run = [](QPointer<QWidget> from, AiController* c, QString id) -> QCoro::Task<> {
        try {
            auto opening = c->selectChat(id);
            co_await std::move(opening);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            menuLog().warning(QStringLiteral("ai.selectChat.failed: ") +
                              state::errorText(std::current_exception()));
            state::ProviderContainer* graph = from ? ui::envOf(from).container() : nullptr;
            if (graph) ui::showStatusToast(from, translatorIn(*graph).t("aiChat.open.failed"));
        }
    };
    state::spawnFor(controller->aliveToken())(run(QPointer<QWidget>(context), controller, chatId),
                                              QStringLiteral("ai select chat"));
}

QString aiChatName(const contracts::AiChatPayload& chat, const i18n::Translator& tr) {
    const QString name = chat.title.trimmed();
    return name.isEmpty() ? tr.t("aiChat.untitled") : name;
}

QCoro::Task<bool> confirmDeleteAiChat(QWidget* context, contracts::AiChatPayload chat) {
    QPointer<QWidget> from(context);
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return false;
    const state::OwnerToken account = graph->ownerToken();
    const i18n::Translator tr = translatorIn(*graph);
    const QString title = tr.t("aiChat.delete.title", {{"name", aiChatName(chat, tr)}});
    const QString body = tr.t("aiChat.delete.body");
    std::function<QWidget*(ui::Layer&)> builder = [tr, title, body](ui::Layer& modal) -> QWidget* {
        ui::Layer* layer = &modal;
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("ai-chat-delete"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ui::ModalHeader(title));
        column->addWidget(new ui::ModalBody(body));
        auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(false); });
        cancel->setObjectName(QStringLiteral("ai-chat-delete-cancel"));
        auto* ok = ui::makePrimaryButton(
            tr.t("chat.action.delete"), [layer] { layer->close(true); }, true);
        ok->setObjectName(QStringLiteral("ai-chat-delete-confirm"));
        column->addWidget(new ui::ModalFooter({cancel, ok}));
        return box;
    };
    std::optional<bool> sure;
    if (platform::isMobileShell(context)) {
        ui::PhoneSheetPart sheetBody = [tr, title, text = body](ui::Layer& sheet) -> QWidget* {
            ui::Layer* layer = &sheet;
            auto* cancel = new ui::PhoneSheetButton(tr.t("common.cancel"), ui::PhoneSheetButtonKind::outline,
                                                    [layer] { layer->close(false); });
            cancel->setObjectName(QStringLiteral("ai-chat-delete-cancel"));
            auto* ok = new ui::PhoneSheetButton(tr.t("chat.action.delete"), ui::PhoneSheetButtonKind::danger,
                                                [layer] { layer->close(true); });
            ok->setObjectName(QStringLiteral("ai-chat-delete-confirm"));
            auto* confirm = new ui::PhoneConfirmSheetBody(ui::AppIconName::trash, title, text, cancel, ok);
            confirm->setObjectName(QStringLiteral("ai-chat-delete"));
            return confirm;
        };
        auto asked = ui::showPhoneSheet<bool>(context, sheetBody, QStringLiteral("ai-chat-delete-sheet"));
        sure = co_await std::move(asked);
    } else {
        ui::ModalOptions options;
        options.width = 440;
        auto asked = ui::showAppModal<bool>(context, builder, options);
        sure = co_await std::move(asked);
    }
    if (!sure || !*sure) co_return false;
    state::ProviderContainer* still = ui::containerStillOf(from, account);
    if (!still) co_return false;
    AiController& ai = still->read(aiControllerProvider.notifier());
    // The deletion the user confirmed belongs to the account; the widget it was asked from is checked on its
    // own before the toast.
    const state::Owner owner(ai.aliveToken());
    try {
        auto deleting = state::owned(owner, ai.deleteChat(chat.id));
        co_await deleting;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        menuLog().warning(QStringLiteral("ai.chat.delete.failed: ") +
                          state::errorText(std::current_exception()));
        if (from) ui::showStatusToast(from, tr.t("aiChat.delete.failed"));
        co_return false;
    }
    co_return true;
}

}  // namespace talemo::ai
