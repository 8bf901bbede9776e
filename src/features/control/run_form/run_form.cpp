#include "features/control/run_form/run_form.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <map>
#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "core/json/nesting.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

RunFormValue runFormValue(const QString& type, const QString& text) {
    const QString t = text.trimmed();
    if (type == QStringLiteral("number")) {
        if (t.isEmpty()) return {};
        bool ok = false;
        const double n = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) return {std::nullopt, QStringLiteral("control.run.badNumber")};
        return {Json(n), {}};
    }
    if (type == QStringLiteral("json") || type == QStringLiteral("array")) {
        if (t.isEmpty()) return {};
        const std::string bytes = t.toStdString();
        if (json::nestsDeeperThan(bytes, json::kMaxNesting))
            return {std::nullopt, QStringLiteral("control.run.badJson")};
        Json parsed = Json::parse(bytes, nullptr, false);
        if (parsed.is_discarded()) return {std::nullopt, QStringLiteral("control.run.badJson")};
        return {parsed, {}};
    }
    return {Json(text.toStdString()), {}};
}

namespace {

QString startText(const contracts::ControlScenarioInput& input, const std::optional<RunFormLook>& look) {
    if (look)
        if (auto it = look->preset.find(input.name); it != look->preset.end()) return it->second;
    const Json& d = input.defaultValue.json();
    if (d.is_null()) return {};
    if (d.is_string()) return QString::fromStdString(d.get<std::string>());
    if (d.is_number_integer() || d.is_number_unsigned() ||
        (d.is_number_float() && d.get<double>() == double(static_cast<long long>(d.get<double>()))))
        return QString::number(static_cast<long long>(d.get<double>()));
    return QString::fromStdString(d.dump());
}

}  // namespace

QCoro::Task<std::optional<Json>> showRunForm(QWidget* context, i18n::Translator tr,
                                             std::optional<QRect> anchor, RunFormAsk ask) {
    (void)anchor;  // the least form opens centred
    ui::ModalOptions options;
    options.width = 520;
    options.dismissible = false;
    auto asked = ui::showAppModal<Json>(
        context,
        [tr, ask](ui::Layer& modal) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-card-confirm"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            const bool danger = ask.look && ask.look->danger;
            const QString title = ask.look ? ask.look->title : ask.scenarioName;
            auto* header = new ui::ModalHeader(title);
            header->setObjectName(QStringLiteral("control-card-confirm-title"));
            column->addWidget(header);
            const QString bodyText =
                ask.look ? ask.look->body
                         : tr.t("control.run.of", {{QStringLiteral("control"), ask.controlName}});
            auto* body = new ui::ModalBody(bodyText);
            if (danger) body->setObjectName(QStringLiteral("control-card-confirm-danger"));
            column->addWidget(body);
            if (ask.look && ask.look->consequence && !ask.look->consequence->trimmed().isEmpty()) {
                auto* consequence = new ui::TextBox(*ask.look->consequence,
                                                    ui::TextStyle::of(13, 500).ink(ui::Ink::dangerInk));
                consequence->setObjectName(QStringLiteral("control-card-confirm-consequence"));
                column->addWidget(consequence);
            } else if (!ask.look && ask.confirm) {
                column->addWidget(new ui::TextBox(tr.t("control.run.confirm.form"),
                                                  ui::TextStyle::of(13, 500).ink(ui::Ink::dangerInk)));
            }
            struct Field {
                contracts::ControlScenarioInput input;
                QLineEdit* edit = nullptr;
                QCheckBox* check = nullptr;
            };
            auto fields = std::make_shared<std::vector<Field>>();
            for (const auto& input : ask.inputs) {
                Field f{input};
                column->addWidget(ui::makeModalFieldLabel(input.name));
                if (input.type == QStringLiteral("boolean")) {
                    f.check = new QCheckBox;
                    f.check->setObjectName(QStringLiteral("control-card-confirm-input:") + input.name);
                    f.check->setChecked(input.defaultValue.json().is_boolean() &&
                                        input.defaultValue.json().get<bool>());
                    column->addWidget(f.check);
                } else {
                    f.edit = new QLineEdit(startText(input, ask.look));
                    f.edit->setObjectName(QStringLiteral("control-card-confirm-input:") + input.name);
                    f.edit->setMaxLength(500);
                    if (ask.look && ask.look->preset.count(input.name))
                        f.edit->setPlaceholderText(tr.t("controlCard.confirm.fromRow"));
                    column->addWidget(f.edit);
                }
                if (input.description && !input.description->trimmed().isEmpty())
                    column->addWidget(
                        new ui::TextBox(*input.description, ui::TextStyle::of(12).ink(ui::Ink::n400)));
                fields->push_back(f);
            }
            auto* error = ui::makeModalErrorText({});
            error->setObjectName(QStringLiteral("control-card-confirm-error"));
            error->hide();
            column->addWidget(error);
            ui::Layer* layer = &modal;
            auto* cancel = ui::makeSecondaryButton(
                tr.t("common.cancel"), [layer] { layer->close(); }, true);
            cancel->setObjectName(QStringLiteral("control-card-confirm-cancel"));
            const QString goLabel =
                ask.look && !ask.look->label.isEmpty() ? ask.look->label : tr.t("control.run.go");
            QPointer<ui::TextBox> errorLine(error);
            auto* go = ui::makePrimaryButton(
                goLabel,
                [layer, fields, tr, errorLine] {
                    Json values = Json::object();
                    for (const Field& f : *fields) {
                        const std::string name = f.input.name.toStdString();
                        if (f.check) {
                            values[name] = f.check->isChecked();
                            continue;
                        }
                        if (f.input.choices) {
                            values[name] = f.edit->text().toStdString();
                            continue;
                        }
                        const RunFormValue v = runFormValue(f.input.type, f.edit->text());
                        if (!v.errorKey.isEmpty()) {
                            if (errorLine) {
                                errorLine->setText(tr.t(v.errorKey == QStringLiteral("control.run.badNumber")
                                                            ? i18n::trKey("control.run.badNumber")
                                                            : i18n::trKey("control.run.badJson"),
                                                        {{QStringLiteral("name"), f.input.name}}));
                                errorLine->show();
                            }
                            return;
                        }
                        if (v.value) values[name] = *v.value;
                    }
                    layer->close(values);
                },
                danger || ask.confirm,
                danger ? std::optional<ui::AppIconName>(ui::AppIconName::warning) : std::nullopt);
            go->setObjectName(QStringLiteral("control-card-confirm-go"));
            column->addWidget(new ui::ModalFooter({cancel, go}));
            return box;
        },
        options);
    std::optional<Json> values = co_await std::move(asked);
    co_return values;
}

}  // namespace talemo::control
