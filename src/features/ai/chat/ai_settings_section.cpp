#include "features/ai/chat/ai_settings_section.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "core/config/app_config.h"
#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/ai/ai_consent_controller.h"
#include "features/ai/ai_controller.h"
#include "features/ai/chat/ai_chat_logic.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::ai {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

const QStringList& dialects() {
    static const QStringList list{QStringLiteral("openai"), QStringLiteral("anthropic")};
    return list;
}

// The provider card's mark: a 36 px rounded square of the accent at 14 % holding the cpu icon (18) in the
// accent.
class ProviderTile : public QWidget {
public:
    explicit ProviderTile(const QString& key) {
        setObjectName(key);
        setFixedSize(36, 36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(t.accent, 0.14));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::cpu, 18, t.accent);
    }
};

ui::ChromeButton* cardButton(const QString& key, ui::AppIconName icon, const QString& tip, bool danger,
                             std::function<void()> tap) {
    auto* b = new ui::ChromeButton;
    b->setObjectName(key);
    b->setFixedSize(32, 32);
    b->setRadius(8);
    auto* glyph = new ui::AppIcon(icon, 16);
    glyph->setFixedSize(16, 16);
    glyph->setInk(danger ? ui::Ink::danger : ui::Ink::n300);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    b->setTooltip(tip);
    b->setOnTap(std::move(tap));
    return b;
}

void toast(QWidget* at, const QString& text, bool ok) {
    ui::ToastOptions options;
    options.kind = ok ? ui::StatusToastKind::success : ui::StatusToastKind::error;
    ui::showStatusToast(at, text, options);
}

// The provider editor. Saving runs from the open dialog: a failure keeps it open with what was typed.
QCoro::Task<> editorFlow(QPointer<AiSettingsSection> section,
                         std::optional<contracts::AiProviderPayload> existing) {
    if (!section) co_return;
    const i18n::Translator tr = section->read(i18n::translatorProvider);
    struct Form {
        ui::InputGroup* name = nullptr;
        ui::InputGroup* baseUrl = nullptr;
        ui::InputGroup* key = nullptr;
        ui::InputGroup* models = nullptr;
        ui::AppButton* save = nullptr;
        // Save's action: the button holds it only while saving can start, so it looks disabled
        // otherwise.
        std::function<void()> saveAction;
        QString dialect;
        bool saving = false;
    };
    auto form = std::make_shared<Form>();
    form->dialect = existing ? existing->dialect : QStringLiteral("openai");
    std::function<QWidget*(ui::Layer&)> builder = [=](ui::Layer& modal) -> QWidget* {
        ui::Layer* layer = &modal;
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("ai-provider-editor"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(
            new ui::ModalHeader(tr.t(existing ? "settings.ai.editProvider" : "settings.ai.addProvider"),
                                tr.t("settings.ai.byokNote")));
        const auto sync = [weak = std::weak_ptr<Form>(form)] {
            const std::shared_ptr<Form> form = weak.lock();
            if (!form || !form->save) return;
            const bool ok =
                !form->saving && aiProviderFormComplete(form->name->text(), form->baseUrl->text());
            if (ok != form->save->enabledForTap())
                form->save->setOnTap(ok ? form->saveAction : std::function<void()>());
        };
        ui::InputGroup::Options nameOptions;
        nameOptions.onChanged = [sync](const QString&) { sync(); };
        form->name = new ui::InputGroup(tr.t("settings.ai.name"), nameOptions);
        form->name->setObjectName(QStringLiteral("ai-form-name"));
        if (existing) form->name->setText(existing->name);
        column->addWidget(form->name);
        std::vector<ui::AppSelectOption> items;
        for (const QString& d : dialects()) items.push_back({d, aiDialectLabel(tr, d)});
        settings::SettingsSelectOptions selectOptions;
        selectOptions.label = tr.t("settings.ai.dialect");
        auto* dialect = new settings::SettingsSelect(
            form->dialect, items, [form](QVariant v) { form->dialect = v.toString(); }, selectOptions);
        dialect->setObjectName(QStringLiteral("ai-form-dialect"));
        column->addWidget(dialect);
        ui::InputGroup::Options urlOptions;
        urlOptions.hint = QStringLiteral("http://192.168.1.20:11434/v1");
        urlOptions.onChanged = [sync](const QString&) { sync(); };
        form->baseUrl = new ui::InputGroup(tr.t("settings.ai.baseUrl"), urlOptions);
        form->baseUrl->setObjectName(QStringLiteral("ai-form-baseurl"));
        if (existing) form->baseUrl->setText(existing->baseUrl);
        column->addWidget(form->baseUrl);
        // The key is never shown: always empty at first, its characters hidden.
        ui::InputGroup::Options keyOptions;
        keyOptions.obscure = true;
        form->key =
            new ui::InputGroup(tr.t(existing ? "settings.ai.apiKeyKept" : "settings.ai.apiKey"), keyOptions);
        form->key->setObjectName(QStringLiteral("ai-form-key"));
        column->addWidget(form->key);
        ui::InputGroup::Options modelOptions;
        modelOptions.hint = QStringLiteral("llama3.1, qwen2.5-coder");
        form->models = new ui::InputGroup(tr.t("settings.ai.models"), modelOptions);
        form->models->setObjectName(QStringLiteral("ai-form-models"));
        if (existing) {
            QStringList names;
            for (const QString& m : existing->models) names << m;
            form->models->setText(names.join(QStringLiteral(", ")));
        }
        column->addWidget(form->models);
        auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(false); });
        cancel->setObjectName(QStringLiteral("ai-form-cancel"));
        const std::optional<QString> id = existing ? std::optional(existing->id) : std::nullopt;
        form->save = ui::makePrimaryButton(tr.t("common.save"), {});
        form->save->setDimWhenDisabled(true);
        form->saveAction = [=, weak = std::weak_ptr<Form>(form)] {
            const std::shared_ptr<Form> form = weak.lock();
            // The section holds the account's controllers; saving from a dialog whose section closed
            // starts nothing.
            if (!form || form->saving || !section ||
                !aiProviderFormComplete(form->name->text(), form->baseUrl->text()))
                return;
            form->saving = true;
            sync();
            QPointer<ui::Layer> open(layer);
            auto run = [](QPointer<ui::Layer> open, QPointer<AiSettingsSection> section, AiController* ai,
                          std::shared_ptr<Form> form, std::function<void()> sync, std::optional<QString> id,
                          i18n::Translator tr) -> QCoro::Task<> {
                const state::Owner owner(ai->aliveToken());
                try {
                    // The address as it was checked: without the spaces around it.
                    auto saving = state::owned(
                        owner, ai->setProvider(id, form->name->text(), form->dialect,
                                               form->baseUrl->text().trimmed(), form->key->text(),
                                               aiSplitModels(form->models->text())));
                    co_await saving;
                } catch (const state::OwnerGone&) {
                    throw;
                } catch (...) {
                    log().warning(QStringLiteral("ai.provider.save.failed: ") +
                                  state::errorText(std::current_exception()));
                    if (!open) co_return;
                    form->saving = false;
                    sync();
                    if (section) toast(section, tr.t("settings.ai.saveFailed"), false);
                    co_return;
                }
                if (open) open->close(true);
            };
            AiController& ai = section->container().read(aiControllerProvider.notifier());
            state::spawnFor(ai.aliveToken())(run(open, section, &ai, form, sync, id, tr),
                                             QStringLiteral("ai provider save"));
        };
        form->save->setObjectName(QStringLiteral("ai-form-save"));
        column->addWidget(new ui::ModalFooter({cancel, form->save}));
        sync();
        QMetaObject::invokeMethod(
            form->name,
            [form] {
                if (QWidget* f = form->name->field()) f->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return box;
    };
    ui::ModalOptions options;
    options.width = 520;
    auto shown = ui::showAppModal<bool>(section, builder, options);
    co_await std::move(shown);
    // The typed key leaves with the dialog.
    form->name = form->baseUrl = form->key = form->models = nullptr;
    form->save = nullptr;
}

}  // namespace

AiSettingsSection::AiSettingsSection(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("ai-settings-section"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    bindWhenPlaced();
}

void AiSettingsSection::bind() {
    watch(aiControllerProvider);
    watch(aiConsentControllerProvider);
    watch(preferences::settingsControllerProvider);
    watch(i18n::translatorProvider);
    QPointer<AiSettingsSection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        AiController& ai = self->container().read(aiControllerProvider.notifier());
        state::spawnFor(ai.aliveToken())(ai.refreshProviders(), QStringLiteral("ai providers"));
        auto load = [](AiConsentController* consent) -> QCoro::Task<> {
            try {
                auto loading = consent->load();
                co_await std::move(loading);
            } catch (...) {
                log().warning(QStringLiteral("ai.consent.load.failed: ") +
                              state::errorText(std::current_exception()));
            }
        };
        AiConsentController& consent = self->container().read(aiConsentControllerProvider.notifier());
        state::spawnFor(consent.aliveToken())(load(&consent), QStringLiteral("ai consent"));
    });
    refresh();
}

void AiSettingsSection::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const AiState s = read(aiControllerProvider);
    const AiConsentState consent = read(aiConsentControllerProvider);
    const bool autoApprove = read(preferences::settingsControllerProvider).agentAutoApprove;
    const bool phone = platform::isMobileShell(this);
    QPointer<AiSettingsSection> self(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Consent.
    QString consentHint = consent.consentAt
                              ? tr.t("settings.ai.consentOn", {{"date", aiConsentDay(*consent.consentAt)}})
                              : tr.t("settings.ai.consentOff");
    auto* consentToggle = new settings::SettingsToggle(
        consent.consentAt.has_value(),
        consent.loaded ? std::function<void(bool)>([self](bool on) {
            if (self) self->setConsent(on);
        })
                       : std::function<void(bool)>(),
        phone ? settings::SettingsToggleSize::touch : settings::SettingsToggleSize::regular);
    consentToggle->setObjectName(QStringLiteral("ai-consent-toggle"));
    auto* consentRow = new settings::SettingsRow(
        tr.t("settings.ai.consent"), consentHint, consentToggle,
        consent.consentAt && !phone ? tr.t("ai.consent.policy") : QString(), [] {
            const QUrl site(config::AppConfig::current().site);
            QDesktopServices::openUrl(site.resolved(QUrl(QStringLiteral("/privacy"))));
        });
    consentRow->setObjectName(QStringLiteral("ai-consent-row"));

    // The built-in models.
    int builtin = 0;
    for (const auto& m : s.models) builtin += m.byok ? 0 : 1;
    auto* noteText = new ui::TextBox(tr.t("settings.ai.builtinNote", {{"n", builtin}}),
                                     ui::TextStyle::of(13, 400, 1.4).ink(ui::Ink::n300));
    noteText->setObjectName(QStringLiteral("ai-builtin-note"));

    // The agent's confirmations.
    auto* approve = new settings::SettingsToggle(
        autoApprove,
        [self](bool on) {
            if (self)
                self->container()
                    .read(preferences::settingsControllerProvider.notifier())
                    .setAgentAutoApprove(on);
        },
        phone ? settings::SettingsToggleSize::touch : settings::SettingsToggleSize::regular);
    approve->setObjectName(QStringLiteral("agent-auto-approve"));
    auto* approveRow = new settings::SettingsRow(tr.t("settings.ai.agentAutoApprove"),
                                                 tr.t("settings.ai.agentAutoApprove.hint"), approve);
    approveRow->setObjectName(QStringLiteral("ai-auto-approve-row"));

    ui::AppButton::Options add;
    add.kind = phone ? ui::AppButtonKind::text : ui::AppButtonKind::outline;
    add.icon = ui::AppIconName::plus;
    auto* addButton = new ui::AppButton(
        tr.t("settings.ai.addProvider"),
        [self] {
            if (self) self->editProvider({});
        },
        add);
    addButton->setObjectName(QStringLiteral("ai-provider-add"));

    if (phone) {
        // The phone: the note as plain text, each switch in a card of its own, and the providers' caption
        // with its add button on one line.
        column->addWidget(noteText);
        consentRow->setTouch(true);
        approveRow->setTouch(true);
        column->addWidget(new settings::SettingsCard(consentRow, 12, false, true));
        column->addWidget(new settings::SettingsCard(approveRow, 12, false, true));
        auto* head = new QWidget;
        head->setObjectName(QStringLiteral("ai-providers-head"));
        auto* headLine = new QHBoxLayout(head);
        headLine->setContentsMargins(0, 6, 0, 0);
        auto* caption = new ui::TextBox(tr.t("settings.ai.providers"),
                                        ui::TextStyle::of(15, 700).lines(1).ink(ui::Ink::text));
        caption->setObjectName(QStringLiteral("ai-providers-caption"));
        headLine->addWidget(caption, 1, Qt::AlignVCenter);
        headLine->addWidget(addButton);
        column->addWidget(head);
    } else {
        column->addWidget(consentRow);
        auto* note = new QWidget;
        auto* noteLine = new QHBoxLayout(note);
        noteLine->setContentsMargins(0, 0, 0, 0);
        noteLine->setSpacing(10);
        auto* sparkle = new ui::AppIcon(ui::AppIconName::sparkle, 16);
        sparkle->setFixedSize(16, 16);
        sparkle->setInk(ui::Ink::accent);
        noteLine->addWidget(sparkle, 0, Qt::AlignTop);
        noteLine->addWidget(noteText, 1);
        column->addWidget(new settings::SettingsCard(note, 12, false, true));
        column->addWidget(approveRow);
        column->addWidget(settings::settingsGroupCaption(tr.t("settings.ai.providers")));
    }

    // The providers.
    if (s.providers.empty()) {
        auto* none =
            new ui::TextBox(tr.t("settings.ai.noProviders"), ui::TextStyle::of(13).ink(ui::Ink::n400));
        none->setObjectName(QStringLiteral("ai-no-providers"));
        column->addWidget(none);
    }
    for (const auto& provider : s.providers) {
        auto* card = new QWidget;
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        if (!phone) line->addWidget(new ProviderTile(QStringLiteral("ai-provider-tile-") + provider.id));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ui::TextBox(provider.name,
                                     ui::TextStyle::of(14, phone ? 700 : 500).lines(1).ink(ui::Ink::text));
        name->setObjectName(QStringLiteral("ai-provider-name-") + provider.id);
        texts->addWidget(name);
        auto* summary = new ui::TextBox(aiProviderLine(tr, provider),
                                        ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        summary->setObjectName(QStringLiteral("ai-provider-line-") + provider.id);
        texts->addWidget(summary);
        line->addLayout(texts, 1);
        const QString id = provider.id;
        line->addWidget(cardButton(QStringLiteral("ai-provider-test-") + id,
                                   phone ? ui::AppIconName::lightning : ui::AppIconName::plugsConnected,
                                   tr.t("settings.ai.test"), false, [self, id] {
                                       if (self) self->testProvider(id);
                                   }));
        line->addWidget(cardButton(QStringLiteral("ai-provider-edit-") + id, ui::AppIconName::pencilSimple,
                                   tr.t("settings.ai.editProvider"), false, [self, id] {
                                       if (self) self->editProvider(id);
                                   }));
        line->addWidget(cardButton(QStringLiteral("ai-provider-delete-") + id, ui::AppIconName::trash,
                                   tr.t("settings.ai.deleteTitle"), true, [self, id] {
                                       if (self) self->deleteProvider(id);
                                   }));
        auto* framed = new settings::SettingsCard(card, 10, false, true);
        framed->setObjectName(QStringLiteral("ai-provider-") + id);
        column->addWidget(framed);
    }
    if (!phone) {
        auto* addRow = new QHBoxLayout;
        addRow->addWidget(addButton);
        addRow->addStretch();
        column->addLayout(addRow);
    }
    column->addStretch();

    if (content_) {
        column_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    column_->addWidget(content_);
}

void AiSettingsSection::setConsent(bool on) {
    auto run = [](QPointer<AiSettingsSection> me, AiConsentController* consent, bool on) -> QCoro::Task<> {
        // The choice belongs to the account's consent; the section is checked on its own before the toast.
        const state::Owner owner(consent->aliveToken());
        try {
            if (on) {
                auto granting = state::owned(owner, consent->grant());
                co_await granting;
            } else {
                auto revoking = state::owned(owner, consent->revoke());
                co_await revoking;
            }
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            log().warning(QStringLiteral("ai.consent.set.failed: ") +
                          state::errorText(std::current_exception()));
            if (me) toast(me, me->read(i18n::translatorProvider).t("settings.ai.consentFailed"), false);
        }
    };
    AiConsentController& consent = container().read(aiConsentControllerProvider.notifier());
    state::spawnFor(consent.aliveToken())(run(QPointer<AiSettingsSection>(this), &consent, on),
                                          QStringLiteral("ai consent set"));
}

void AiSettingsSection::testProvider(const QString& id) {
    auto run = [](QPointer<AiSettingsSection> me, AiController* c, QString id,
                  i18n::Translator tr) -> QCoro::Task<> {
        try {
            auto testing = c->testProvider(id);
            const std::int64_t ms = co_await std::move(testing);
            if (me) toast(me, tr.t("settings.ai.testOk", {{"ms", ms}}), true);
        } catch (...) {
            log().warning(QStringLiteral("ai.provider.test.failed: ") +
                          state::errorText(std::current_exception()));
            if (me) toast(me, tr.t("settings.ai.testFail"), false);
        }
    };
    state::spawnFor(this)(
        run(QPointer<AiSettingsSection>(this), &container().read(aiControllerProvider.notifier()), id,
            read(i18n::translatorProvider)),
        QStringLiteral("ai provider test"));
}

void AiSettingsSection::editProvider(const QString& id) {
    std::optional<contracts::AiProviderPayload> existing;
    for (const auto& p : read(aiControllerProvider).providers)
        if (p.id == id) existing = p;
    state::spawnFor(this)(editorFlow(QPointer<AiSettingsSection>(this), existing),
                          QStringLiteral("ai provider edit"));
}

void AiSettingsSection::deleteProvider(const QString& id) {
    std::optional<contracts::AiProviderPayload> found;
    for (const auto& p : read(aiControllerProvider).providers)
        if (p.id == id) found = p;
    if (!found) return;
    auto run = [](QPointer<AiSettingsSection> me, contracts::AiProviderPayload p) -> QCoro::Task<> {
        if (!me) co_return;
        const i18n::Translator tr = me->read(i18n::translatorProvider);
        std::function<QWidget*(ui::Layer&)> builder = [tr, p](ui::Layer& modal) -> QWidget* {
            ui::Layer* layer = &modal;
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("ai-provider-delete"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.t("settings.ai.deleteConfirm", {{"name", p.name}})));
            column->addWidget(new ui::ModalBody(tr.t("settings.ai.deleteHint", {{"name", p.name}})));
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(false); });
            auto* ok = ui::makePrimaryButton(
                tr.t("settings.ai.deleteTitle"), [layer] { layer->close(true); }, true);
            ok->setObjectName(QStringLiteral("ai-provider-delete-confirm"));
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            return box;
        };
        auto asked = ui::showAppModal<bool>(me, builder);
        const std::optional<bool> sure = co_await std::move(asked);
        if (!sure || !*sure || !me) co_return;
        AiController& ai = me->container().read(aiControllerProvider.notifier());
        // The deletion the user confirmed belongs to the account; the section is checked on its own.
        const state::Owner owner(ai.aliveToken());
        try {
            auto deleting = state::owned(owner, ai.deleteProvider(p.id));
            co_await deleting;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            log().warning(QStringLiteral("ai.provider.delete.failed: ") +
                          state::errorText(std::current_exception()));
            if (me) toast(me, tr.t("settings.ai.saveFailed"), false);
        }
    };
    state::spawnFor(this)(run(QPointer<AiSettingsSection>(this), *found),
                          QStringLiteral("ai provider delete"));
}

}  // namespace talemo::ai
