#include "features/control/workshop/screens/workshop_install_dialog.h"
#include "features/control/workshop/screens/workshop_dialog_kit.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/screens/workshop_fields.h"
#include "features/control/workshop/screens/workshop_installed.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_rules.h"
#include "features/control/workshop/workshop_texts.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

namespace {

ui::TextBox* line(const QString& text, ui::Ink ink, const QString& key, QWidget* parent) {
    auto* box = new ui::TextBox(text, ui::TextStyle::of(12.5, 400, 1.4).ink(ink), parent);
    box->setObjectName(key);
    return box;
}

class InstallForm final : public ui::Screen {
public:
    InstallForm(ui::Layer& layer, QWidget* context, QString origin,
                std::shared_ptr<const contracts::WorkshopItemPage> page, std::shared_ptr<bool> held)
        : ui::Screen(OpenedFrom{context}),
          layer_(&layer),
          origin_(std::move(origin)),
          page_(std::move(page)),
          held_(std::move(held)) {
        setObjectName(QStringLiteral("control-workshop-install-dialog"));
        const i18n::Translator tr = container().read(i18n::translatorProvider);
        auto* column = workshopColumn(this);
        const auto scenarios = static_cast<std::int64_t>(page_->payload.scenarios.size());
        // The header stays above the scrolling body.
        ui::pinAppModalHeader(
            layer, new ui::ModalHeader(tr.t("control.workshop.install.title",
                                            {{QStringLiteral("name"), workshopPlain(page_->card.name)}}),
                                       tr.plural("control.workshop.install.subtitle", scenarios,
                                                 {{QStringLiteral("n"), QString::number(scenarios)}})));

        again_ = new QWidget(this);
        again_->setObjectName(QStringLiteral("control-workshop-install-again"));
        auto* againRow = new QHBoxLayout(again_);
        againRow->setContentsMargins(0, 0, 0, 12);
        againRow->setSpacing(8);
        auto* warn = new ui::AppIcon(ui::AppIconName::warning, 16, ui::tokensOf(context).accent, again_);
        warn->setFixedSize(16, 16);
        againRow->addWidget(warn, 0, Qt::AlignTop);
        againText_ = new ui::TextBox({}, ui::TextStyle::of(13, 400, 1.45).ink(ui::Ink::n200), again_);
        againRow->addWidget(againText_, 1);
        again_->hide();
        column->addWidget(again_);

        slots_ = new QWidget(this);
        workshopColumn(slots_);
        column->addWidget(slots_);

        for (const auto& s : page_->whatItDoes.settings)
            answers_.push_back(std::make_shared<WorkshopAnswer>(s));
        if (!answers_.empty()) {
            auto* title = ui::makeModalFieldLabel(tr.t("control.workshop.install.settings"));
            title->setObjectName(QStringLiteral("control-workshop-install-settings"));
            column->addWidget(title);
            QPointer<InstallForm> self(this);
            settings_ = new WorkshopSettingsFields(
                answers_,
                [self] {
                    if (self) self->markDirty();
                },
                this);
            column->addWidget(settings_);
        }

        QString note = tr.t("control.workshop.install.disabled");
        if (page_->whatItDoes.webhooks > 0)
            note += u' ' + tr.plural("control.workshop.install.webhooks", page_->whatItDoes.webhooks,
                                     {{QStringLiteral("n"), QString::number(page_->whatItDoes.webhooks)}});
        column->addWidget(line(note, ui::Ink::n400, QStringLiteral("control-workshop-install-note"), this));
        error_ = ui::makeModalErrorText({});
        error_->setObjectName(QStringLiteral("control-workshop-install-error"));
        error_->hide();
        column->addSpacing(8);
        column->addWidget(error_);

        QPointer<ui::Layer> modal(&layer);
        cancel_ = ui::makeSecondaryButton(tr.t("common.cancel"), [modal] {
            if (modal) modal->close();
        });
        cancel_->setObjectName(QStringLiteral("control-workshop-install-cancel"));
        QPointer<InstallForm> self(this);
        go_ = ui::makePrimaryButton(
            tr.t("control.workshop.install.go"),
            [self] {
                if (self) self->go();
            },
            false, ui::AppIconName::downloadSimple);
        go_->setObjectName(QStringLiteral("control-workshop-install-go"));
        // The reason line and the buttons stay under the scrolling body.
        why_ = workshopPinnedWhy(layer, QStringLiteral("control-workshop-install-why"), {cancel_, go_});
        bindWhenPlaced();
    }

    bool busy() const { return busy_; }

protected:
    void bind() override {
        watch(i18n::translatorProvider);
        watch(controlControllerProvider);
        watch(controlScenariosControllerProvider);
        watch(servers::serverChannelsProvider);
        watch(servers::serversControllerProvider);
        QPointer<InstallForm> self(this);
        // Every control of the open server gets its record and scenario list.
        state::scheduleMicrotask([self] {
            if (self && self->layer_ && !self->layer_->isClosed()) readServerControls(self->container());
        });
        markDirty();
    }

    void refresh() override {
        if (!bound()) return;
        const i18n::Translator tr = read(i18n::translatorProvider);
        const std::vector<contracts::WorkshopSlot> slots(page_->payload.slots.begin(),
                                                         page_->payload.slots.end());
        candidates_ = candidates();
        // The automatic choice is made before anything is shown.
        workshopAutoChoose(chosen_, slots, candidates_, origin_);
        const bool loading = std::any_of(candidates_.begin(), candidates_.end(),
                                         [](const WorkshopCandidate& c) { return c.loading; });

        const auto installed = workshopInstalled(
            serverControls(container()), read(controlScenariosControllerProvider).lists, page_->card.id);
        QStringList names;
        for (const auto& g : installed) names << workshopPlain(g.name);
        again_->setVisible(!names.isEmpty());
        if (!names.isEmpty())
            againText_->setText(
                tr.t("control.workshop.install.again", {{QStringLiteral("names"), quotedNames(names)}}));

        buildSlots(tr, slots, loading);
        if (settings_) settings_->setEnabled(true);

        error_->setVisible(error_ && !errorText_.isEmpty());
        error_->setText(errorText_);
        const auto why = workshopInstallWhy(chosen_, slots, candidates_, values());
        why_->setVisible(why && !busy_ && !loading);
        if (why)
            why_->setText(why->name.isEmpty()
                              ? tr.t(why->key)
                              : tr.t(why->key, {{QStringLiteral("name"), workshopPlain(why->name)}}));
        cancel_->setEnabled(!busy_);
        go_->setEnabled(!why && !loading && !busy_);
    }

private:
    std::vector<WorkshopCandidate> candidates() const {
        const ControlState& cs = read(controlControllerProvider);
        std::vector<WorkshopCandidate> out;
        for (const auto& ch : serverControls(container())) {
            WorkshopCandidate c;
            c.channelId = ch.id;
            c.name = ch.name;
            const contracts::ControlPayload* p = cs.of(ch.id);
            c.loaded = p != nullptr;
            c.loading = !p && cs.isLoading(ch.id);
            if (p) {
                for (const auto& conn : p->connections) c.kinds << conn.kind;
                c.protocol = controlRconProtocol(*p);
                c.manage = p->can(u"control_manage");
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    std::vector<WorkshopAnswerValue> values() const { return workshopAnswerValues(answers_); }

    // The slot sections, made again only when what they show changes.
    void buildSlots(const i18n::Translator& tr, const std::vector<contracts::WorkshopSlot>& slots,
                    bool loading) {
        QString sig = busy_ ? QStringLiteral("b") : QStringLiteral("-");
        for (const auto& slot : slots) {
            const std::optional<QString>* entry = workshopChoiceOf(chosen_, slot.key);
            sig += slot.key + u'=' + (entry ? (*entry ? **entry : QStringLiteral("·")) : QStringLiteral("?"));
            for (const auto& c : candidates_) {
                const auto misfit = c.loaded ? workshopMisfit(c, slot) : std::nullopt;
                sig += u',' + c.channelId + u':' + c.name + u':' + QString::number(c.loaded) +
                       QString::number(c.loading) +
                       QString::number(misfit ? static_cast<int>(*misfit) + 1 : 0) +
                       c.protocol.value_or(QString());
            }
            sig += u';';
        }
        if (sig == slotsShown_) return;
        slotsShown_ = sig;
        auto* column = static_cast<QVBoxLayout*>(slots_->layout());
        workshopClear(column);
        QPointer<InstallForm> self(this);
        for (const auto& slot : slots) {
            const QString label = slots.size() >= 2
                                      ? tr.t("control.workshop.install.slot",
                                             {{QStringLiteral("name"), workshopPlain(slot.name)}})
                                      : tr.t("control.workshop.install.control");
            std::vector<const WorkshopCandidate*> fitting, protocol, level;
            for (const auto& c : candidates_) {
                if (!c.loaded) continue;
                const auto misfit = workshopMisfit(c, slot);
                if (!misfit)
                    fitting.push_back(&c);
                else if (*misfit == WorkshopMisfit::protocol)
                    protocol.push_back(&c);
                else if (*misfit == WorkshopMisfit::level)
                    level.push_back(&c);
            }
            const QString want = workshopProtocolWords(tr, slot.rcon);
            const QString have =
                protocol.empty() ? QString()
                                 : workshopProtocolShort(tr, protocol.front()->protocol.value_or(QString()));
            auto* section = new QWidget(slots_);
            auto* sc = workshopColumn(section, 4);
            sc->setContentsMargins(0, 0, 0, 10);
            const QString key = QStringLiteral("control-workshop-install-slot:") + slot.key;
            if (!fitting.empty()) {
                std::vector<ui::AppSelectOption> options{{QVariant(), tr.t("control.workshop.install.pick")}};
                for (const auto* c : fitting)
                    options.push_back({QVariant(c->channelId), workshopPlain(c->name)});
                const std::optional<QString>* entry = workshopChoiceOf(chosen_, slot.key);
                const QVariant value = entry && *entry ? QVariant(**entry) : QVariant();
                const QString slotKey = slot.key;
                auto* select = new ui::AppSelectField(
                    value, std::move(options),
                    [self, slotKey](const QVariant& v) {
                        if (!self) return;
                        workshopChoose(self->chosen_, slotKey,
                                       v.isNull() ? std::nullopt : std::optional<QString>(v.toString()));
                        self->markDirty();
                    },
                    label, section);
                select->setObjectName(key);
                select->setEnabled(!busy_);
                sc->addWidget(select);
                if (slot.rcon || std::find(slot.connections.begin(), slot.connections.end(),
                                           QStringLiteral("rcon")) != slot.connections.end()) {
                    const QString note = slot.rcon ? tr.t("control.workshop.install.protocolFor",
                                                          {{QStringLiteral("protocol"), want}})
                                                   : tr.t("control.workshop.install.protocolNone");
                    sc->addWidget(line(note, ui::Ink::n400,
                                       QStringLiteral("control-workshop-install-protocol:") + slot.key,
                                       section));
                }
                for (const auto* c : protocol)
                    sc->addWidget(line(tr.t("control.workshop.install.otherProtocol",
                                            {{QStringLiteral("name"), workshopPlain(c->name)},
                                             {QStringLiteral("want"), want},
                                             {QStringLiteral("have"), have}}),
                                       ui::Ink::n400,
                                       QStringLiteral("control-workshop-install-other:") + c->channelId,
                                       section));
            } else if (loading) {
                section->deleteLater();
                continue;
            } else {
                section->setObjectName(key);
                if (slots.size() >= 2) sc->addWidget(ui::makeModalFieldLabel(label));
                const QString dead = QStringLiteral("control-workshop-install-dead:") + slot.key + u':';
                auto namesOf = [](const std::vector<const WorkshopCandidate*>& list) {
                    QStringList names;
                    for (const auto* c : list) names << workshopPlain(c->name);
                    return quotedNames(names);
                };
                if (!protocol.empty())
                    sc->addWidget(line(tr.t("control.workshop.install.dead.protocol",
                                            {{QStringLiteral("want"), want},
                                             {QStringLiteral("have"), have},
                                             {QStringLiteral("names"), namesOf(protocol)}}),
                                       ui::Ink::dangerInk, dead + QStringLiteral("protocol"), section));
                if (!level.empty())
                    sc->addWidget(line(tr.t("control.workshop.install.dead.level",
                                            {{QStringLiteral("names"), namesOf(level)}}),
                                       ui::Ink::dangerInk, dead + QStringLiteral("level"), section));
                if (protocol.empty() && level.empty()) {
                    QStringList kinds;
                    for (const auto& k : slot.connections) kinds << workshopKindLabel(k);
                    const QString text =
                        kinds.isEmpty() ? tr.t("control.workshop.install.dead.none")
                                        : tr.t("control.workshop.install.dead.connection",
                                               {{QStringLiteral("kinds"), kinds.join(QStringLiteral(", "))}});
                    sc->addWidget(
                        line(text, ui::Ink::dangerInk, dead + QStringLiteral("connection"), section));
                }
            }
            column->addWidget(section);
        }
    }

    void go() {
        if (busy_ || !go_->isEnabled()) return;
        const std::vector<contracts::WorkshopSlot> slots(page_->payload.slots.begin(),
                                                         page_->payload.slots.end());
        if (workshopInstallWhy(chosen_, slots, candidates_, values())) return;
        busy_ = true;
        *held_ = true;
        errorText_.clear();
        auto& workshop = container().read(workshopControllerProvider.notifier());
        state::spawnFor(this)(
            run(QPointer<InstallForm>(this), &container(), workshop.aliveToken(), page_->card.id,
                page_->current.id, workshopInstallSettings(values()), workshopInstallSlots(chosen_)),
            QStringLiteral("workshop.install"));
        refresh();
    }

    static QCoro::Task<> run(QPointer<InstallForm> self, state::ProviderContainer* c, state::AliveToken live,
                             QString itemId, QString versionId, Json settings, Json slots) {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        auto& workshop = c->read(workshopControllerProvider.notifier());
        std::optional<contracts::WorkshopInstallResult> result;
        std::exception_ptr failure;
        // The install outlives the form (its scenarios are reloaded after it closed); it ends with the
        // account.
        const state::Owner owner(c->ownerToken());
        try {
            auto call = state::owned(owner, workshop.install(itemId, settings, slots, versionId));
            result = co_await call;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!live) co_return;
        if (result) {
            QStringList reloaded;
            auto& scenarios = c->read(controlScenariosControllerProvider.notifier());
            for (const auto& s : result->scenarios) {
                if (reloaded.contains(s.channelId)) continue;
                reloaded << s.channelId;
                state::spawnFor(owner)(scenarios.load(s.channelId),
                                       QStringLiteral("workshop.install.reload"));
            }
        }
        if (!self || !self->layer_ || self->layer_->isClosed()) co_return;
        if (!result) {
            self->busy_ = false;
            *self->held_ = false;
            self->errorText_ = workshopErrorText(tr, failure);
            self->markDirty();
            co_return;
        }
        *self->held_ = false;
        showWorkshopInstalledToast(self, *result);
        self->layer_->close(*result);
    }

    QPointer<ui::Layer> layer_;
    QString origin_;
    std::shared_ptr<const contracts::WorkshopItemPage> page_;
    std::shared_ptr<bool> held_;
    WorkshopChoices chosen_;
    std::vector<WorkshopCandidate> candidates_;
    std::vector<std::shared_ptr<WorkshopAnswer>> answers_;
    bool busy_ = false;
    QString errorText_;
    QString slotsShown_;
    QWidget* again_ = nullptr;
    ui::TextBox* againText_ = nullptr;
    QWidget* slots_ = nullptr;
    WorkshopSettingsFields* settings_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::TextBox* why_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* go_ = nullptr;
};

}  // namespace

QCoro::Task<std::optional<contracts::WorkshopInstallResult>> showWorkshopInstallDialog(
    QWidget* context, QString originId, std::shared_ptr<const contracts::WorkshopItemPage> page) {
    if (!context || !page || !ui::envOf(context).container()) co_return std::nullopt;
    const ui::ModalOptions options = workshopModalOptions(true);
    QPointer<QWidget> from(context);
    auto shown = ui::showAppModal<contracts::WorkshopInstallResult>(
        context,
        [from, originId, page, held = options.heldOpen](ui::Layer& modal) -> QWidget* {
            return new InstallForm(modal, from, originId, page, held);
        },
        options);
    std::optional<contracts::WorkshopInstallResult> result = co_await std::move(shown);
    co_return result;
}

}  // namespace talemo::control
