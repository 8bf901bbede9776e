#include "features/control/cards/view/card_press.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/control/cards/card_rules.h"
#include "features/control/cards/cards_controller.h"
#include "features/control/run_form/run_form.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

QString cardPressRefusalText(const i18n::Translator& tr, const QString& code) {
    if (code.startsWith(QStringLiteral("card_press_wait:"))) {
        const std::int64_t ms = cardWaitOf(code).count();
        return tr.t("controlCard.button.wait", {{QStringLiteral("n"), qint64((ms + 999) / 1000)}});
    }
    return error_texts::controlErrorText(tr, code);
}

namespace {

// Refusals are shown in the window, so they appear even when the control that pressed is gone.
void showRefusal(const QPointer<QWidget>& root, const i18n::Translator& tr,
                 const std::exception_ptr& failure) {
    if (!root) return;
    const QString code = error_texts::controlErrorCode(failure);
    if (code == QStringLiteral("control_link_lost")) {
        // The press may have run: the pill says so, and a new press asks first.
        ui::showStatusToast(root, tr.t("controlCard.button.unknown"));
        return;
    }
    ui::showStatusToast(root, cardPressRefusalText(tr, code));
}

bool mayHaveRun(ControlCardsController& cards, const QString& cardId, const QString& buttonId) {
    const CardPressState* press = cards.state().pressOf(cardPressKey(cardId, buttonId));
    return press && press->unknown;
}

RunFormAsk askOf(const contracts::ControlCardPayload& card, const contracts::ControlCardButton& button,
                 bool withInputs) {
    RunFormAsk ask;
    ask.controlName = card.controlName;
    ask.scenarioName = button.scenarioName;
    if (withInputs) ask.inputs = button.inputs.toVector();
    ask.confirm = button.confirm;
    return ask;
}

// Presses `buttonId` of `cardId` in `container`'s cards; false with the refusal shown in `root` when it is
// refused. The press the user made ends only with the account's cards: the card may scroll away meanwhile.
QCoro::Task<bool> pressIn(state::ProviderContainer* container, QPointer<QWidget> root, i18n::Translator tr,
                          QString cardId, QString buttonId, Json inputs, std::optional<Json> value) {
    auto& cards = container->read(controlCardsControllerProvider.notifier());
    const state::Owner owner(cards.aliveToken());
    std::exception_ptr failure;
    try {
        auto pressing =
            state::owned(owner, cards.press(cardId, buttonId, std::move(inputs), std::move(value)));
        co_await pressing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    showRefusal(root, tr, failure);
    co_return false;
}

}  // namespace

QCoro::Task<> pressCardButton(QWidget* context, state::ProviderContainer* container,
                              contracts::ControlCardPayload card, contracts::ControlCardButton button,
                              std::optional<QRect> anchor, std::optional<contracts::ControlCardField> field,
                              QStringList cells) {
    if (!context || !container) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    QPointer<QWidget> root(context->window());
    const std::map<QString, QString> rowInputs =
        field ? cardRowInputs(*field, button, cells) : std::map<QString, QString>{};
    const bool again =
        mayHaveRun(container->read(controlCardsControllerProvider.notifier()), card.id, button.id);
    // A dangerous button is confirmed even when its author left "confirm" off.
    const bool needsForm = !button.inputs.empty() || button.confirm || button.dangerous || field || again;
    // The press belongs to the account: it ends when the account goes.
    const state::OwnerToken account = container->ownerToken();
    if (!needsForm) {
        auto pressing = state::owned(
            account, pressIn(container, root, tr, card.id, button.id, Json::object(), std::nullopt));
        co_await pressing;
        co_return;
    }
    RunFormAsk ask = askOf(card, button, true);
    RunFormLook look = cardButtonLook(tr, card, button, cells, rowInputs);
    if (again) look.body = tr.t("controlCard.confirm.again");
    ask.look = look;
    auto form = showRunForm(root ? root.data() : context, tr, anchor, ask);
    std::optional<Json> values = co_await std::move(form);
    if (!values) co_return;
    // The form may have stood while the account went or was switched: the press goes to the card's own.
    state::ProviderContainer* current = ui::containerStillOf(root, account);
    if (!current) co_return;
    auto pressing = state::owned(
        account, pressIn(current, root, tr, card.id, button.id, std::move(*values), std::nullopt));
    co_await pressing;
}

QCoro::Task<bool> pressCardElement(QWidget* context, state::ProviderContainer* container,
                                   contracts::ControlCardPayload card, contracts::ControlCardField field,
                                   contracts::ControlCardButton button, std::optional<QRect> anchor,
                                   QString shown, Json value) {
    if (!context || !container) co_return false;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    QPointer<QWidget> root(context->window());
    const std::string name = field.kind == QStringLiteral("input") ? "text" : "value";
    const bool again =
        mayHaveRun(container->read(controlCardsControllerProvider.notifier()), card.id, button.id);
    Json inputs = Json{{name, value}};
    // The press belongs to the account: it ends when the account goes.
    const state::OwnerToken account = container->ownerToken();
    if (!button.confirm && !button.dangerous && !again) {
        auto pressing = state::owned(
            account, pressIn(container, root, tr, card.id, button.id, std::move(inputs), std::move(value)));
        co_return co_await pressing;
    }
    RunFormAsk ask = askOf(card, button, false);
    ask.confirm = true;
    RunFormLook look = cardElementLook(tr, card, field, button, shown);
    if (again) look.body = tr.t("controlCard.confirm.again");
    ask.look = look;
    auto form = showRunForm(root ? root.data() : context, tr, anchor, ask);
    std::optional<Json> values = co_await std::move(form);
    if (!values) co_return false;
    // The confirmation may have stood while the account went or was switched: the press goes to the card's
    // own.
    state::ProviderContainer* current = ui::containerStillOf(root, account);
    if (!current) co_return false;
    auto pressing = state::owned(
        account, pressIn(current, root, tr, card.id, button.id, std::move(inputs), std::move(value)));
    co_return co_await pressing;
}

QCoro::Task<> showCardRowActions(QWidget* context, state::ProviderContainer* container,
                                 std::vector<contracts::ControlCardButton> buttons,
                                 contracts::ControlCardPayload card, QStringList cells,
                                 contracts::ControlCardField field) {
    if (!context || !container) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    QPointer<QWidget> root(context->window());
    const state::OwnerToken account = container->ownerToken();
    std::vector<contracts::ControlCardColumn> columns;
    if (field.columns) columns = field.columns->toVector();
    ui::ModalOptions options;
    options.width = 520;
    auto asked = ui::showAppModal<QString>(
        context,
        [buttons, cells, columns, field](ui::Layer& modal) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-card-row-sheet"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(cells.isEmpty() ? field.label : cells.first()));
            for (std::size_t i = 0; i < columns.size(); ++i) {
                auto* line = new QWidget;
                line->setObjectName(QStringLiteral("control-card-row-sheet-cell:") + QString::number(i));
                auto* row = new QHBoxLayout(line);
                row->setContentsMargins(0, 4, 0, 4);
                row->setSpacing(12);
                QString name = columns[i].label.trimmed();
                if (name.isEmpty()) name = columns[i].path.trimmed().section(QLatin1Char('.'), -1);
                auto* label = new ui::TextBox(name, ui::TextStyle::of(13).lines(2).ink(ui::Ink::n400));
                label->setFixedWidth(120);
                row->addWidget(label);
                const QString cell = qsizetype(i) < cells.size() && !cells[qsizetype(i)].isEmpty()
                                         ? cells[qsizetype(i)]
                                         : QStringLiteral("—");
                ui::TextStyle mono = ui::TextStyle::of(14).ink(ui::Ink::text);
                mono.mono = true;
                row->addWidget(new ui::TextBox(cell, mono), 1);
                column->addWidget(line);
            }
            if (!columns.empty() && !buttons.empty()) {
                auto* divider = new QWidget;
                divider->setFixedHeight(1);
                divider->setAutoFillBackground(true);
                column->addWidget(divider);
            }
            ui::Layer* layer = &modal;
            for (const auto& b : buttons) {
                ui::MenuItem item;
                item.label = b.label;
                item.danger = b.dangerous;
                item.key = QStringLiteral("control-card-row-sheet:") + b.id;
                const QString id = b.id;
                item.onTap = [layer, id] { layer->close(id); };
                auto* entry = new ui::MenuRow(item);
                entry->setMinimumHeight(48);
                column->addWidget(entry);
            }
            return box;
        },
        options);
    const std::optional<QString> chosen = co_await std::move(asked);
    if (!chosen || !root) co_return;
    state::ProviderContainer* current = ui::containerStillOf(root, account);
    if (!current) co_return;
    for (const auto& b : buttons)
        if (b.id == *chosen) {
            auto press = pressCardButton(root, current, card, b, std::nullopt, field, cells);
            co_await std::move(press);
        }
}

}  // namespace talemo::control
