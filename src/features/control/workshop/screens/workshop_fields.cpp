#include "features/control/workshop/screens/workshop_fields.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "features/control/workshop/workshop_texts.h"
#include "features/servers/server_channels.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"

namespace talemo::control {

QString workshopAnswerStart(const contracts::WorkshopSetting& setting) {
    const Json& def = setting.defaultValue.json();
    if (def.is_null() || setting.type == u"channel" || setting.type == u"boolean") return {};
    if (def.is_string()) return QString::fromStdString(def.get<std::string>());
    return QString::fromStdString(def.dump(-1, ' ', false, Json::error_handler_t::replace));
}

WorkshopAnswer::WorkshopAnswer(contracts::WorkshopSetting s) : setting(std::move(s)) {
    text = workshopAnswerStart(setting);
    const Json& def = setting.defaultValue.json();
    flag = def.is_boolean() && def.get<bool>();
}

namespace {

std::vector<contracts::ChannelPayload> textChannels(const servers::ServerChannelsState& s) {
    std::vector<contracts::ChannelPayload> out;
    for (const auto& c : s.channels)
        if (c.type == u"text") out.push_back(c);
    return out;
}

}  // namespace

WorkshopSettingsFields::WorkshopSettingsFields(std::vector<std::shared_ptr<WorkshopAnswer>> answers,
                                               std::function<void()> onChange, QWidget* parent)
    : Screen(parent), answers_(std::move(answers)), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("control-workshop-settings-fields"));
    bindWhenPlaced();
}

void WorkshopSettingsFields::bind() {
    watch(i18n::translatorProvider);
    watch(state::select(servers::serverChannelsProvider, [](const servers::ServerChannelsState& s) {
        QStringList ids;
        for (const auto& c : textChannels(s)) ids << c.id + QChar(0) + c.name;
        return ids;
    }));
    build();
}

void WorkshopSettingsFields::refresh() {
    build();
}

void WorkshopSettingsFields::build() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto channels = textChannels(read(servers::serverChannelsProvider));
    QStringList shown;
    for (const auto& c : channels) shown << c.id + QChar(0) + c.name;
    if (layout() && shown == channelsShown_) return;
    channelsShown_ = shown;
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child)) w->deleteLater();
    delete layout();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QString lastHeader;
    for (const auto& answer : answers_) {
        const contracts::WorkshopSetting& s = answer->setting;
        if (!s.scenarioName.isEmpty() && s.scenarioName != lastHeader) {
            if (column->count() > 0) column->addSpacing(10);
            auto* header = new ui::TextBox(workshopPlain(s.scenarioName),
                                           ui::TextStyle::of(13, 600).lines(1).ink(ui::Ink::n300));
            header->setObjectName(QStringLiteral("control-workshop-install-header"));
            column->addWidget(header);
            column->addSpacing(6);
            lastHeader = s.scenarioName;
        }
        const QString key =
            QStringLiteral("control-workshop-install-setting:") + s.scenario + QLatin1Char(':') + s.name;
        std::weak_ptr<WorkshopAnswer> weak = answer;
        const auto changed = onChange_;
        if (s.type == u"channel") {
            std::vector<ui::AppSelectOption> options{{QVariant(), tr.t("control.workshop.setting.pick")}};
            for (const auto& c : channels)
                options.push_back({c.id, QStringLiteral("# ") + workshopPlain(c.name)});
            auto shownIn = std::make_shared<QPointer<ui::AppSelectField>>();
            auto* field = new ui::AppSelectField(
                answer->channel ? QVariant(*answer->channel) : QVariant(), options,
                [weak, changed, shownIn](QVariant v) {
                    // The field shows what it is given: the pick is shown once taken.
                    if (*shownIn) (*shownIn)->setValue(v);
                    if (auto a = weak.lock()) {
                        a->channel = v.isValid() && !v.toString().isEmpty()
                                         ? std::optional<QString>(v.toString())
                                         : std::nullopt;
                        if (changed) changed();
                    }
                },
                workshopPlain(s.name));
            *shownIn = field;
            field->setObjectName(key);
            column->addWidget(field);
        } else if (s.type == u"boolean") {
            auto* row = new QWidget;
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(0, 0, 0, 0);
            r->addWidget(
                new ui::TextBox(workshopPlain(s.name), ui::TextStyle::of(14).lines(1).ink(ui::Ink::text)), 1);
            auto holder = std::make_shared<QPointer<ui::ClassicSwitch>>();
            auto* sw = new ui::ClassicSwitch(answer->flag, [weak, changed, holder](bool on) {
                if (auto a = weak.lock()) {
                    a->flag = on;
                    if (*holder) (*holder)->setValue(on);
                    if (changed) changed();
                }
            });
            *holder = sw;
            sw->setObjectName(key);
            r->addWidget(sw);
            column->addWidget(row);
        } else {
            ui::InputGroup::Options o;
            o.onChanged = [weak, changed](const QString& text) {
                if (auto a = weak.lock()) {
                    a->text = text;
                    if (changed) changed();
                }
            };
            auto* field = new ui::InputGroup(workshopPlain(s.name), o);
            field->setText(answer->text);
            field->field()->setObjectName(key);
            column->addWidget(field);
        }
        column->addSpacing(10);
    }
}

}  // namespace talemo::control
