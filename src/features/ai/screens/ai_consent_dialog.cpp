#include "features/ai/screens/ai_consent_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/config/legal_links.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/ai/ai_consent_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ai {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The bordered circle with the sparkle.
class ConsentBadge : public QWidget {
public:
    explicit ConsentBadge(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("ai-consent-badge"));
        setFixedSize(44, 44);
        auto* icon = new ui::AppIcon(ui::AppIconName::sparkleFill, 22, std::nullopt, this);
        icon->setInk(ui::Ink::accent);
        icon->setFixedSize(22, 22);
        icon->move(11, 11);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRoundedBox(p, QRectF(rect()), 22, t.sunken, t.divider);
    }
};

i18n::Translator translatorOf(QWidget* context) {
    if (auto* c = ui::envOf(context).container()) return c->read(i18n::translatorProvider);
    return {};
}

QWidget* policyLink(const i18n::Translator& tr, config::LegalLinkOpener opener) {
    auto* policy = new ui::ChromeButton;
    policy->setObjectName(QStringLiteral("ai-consent-policy"));
    policy->setRadius(4);
    auto* policyText = new ui::TextBox(tr.t("ai.consent.policy"),
                                       ui::TextStyle::of(13.5, 500).ink(ui::Ink::accent).lines(1));
    policy->contentLayout()->addWidget(policyText);
    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowUpRight, 14);
    arrow->setInk(ui::Ink::accent);
    arrow->setFixedSize(14, 14);
    policy->contentLayout()->addWidget(arrow);
    policy->contentLayout()->setSpacing(4);
    policy->setOnTap([opener] {
        if (!opener) return;
        try {
            opener(config::legalDocumentUrl(config::LegalDocument::privacy));
        } catch (...) {
            // Opening a link never reports an error.
        }
    });
    return policy;
}

ui::TextBox* titleText(const i18n::Translator& tr, qreal size) {
    auto* title = new ui::TextBox(tr.t("ai.consent.title"), ui::TextStyle::of(size, 500).ink(ui::Ink::text));
    title->setObjectName(QStringLiteral("ai-consent-title"));
    return title;
}

ui::TextBox* bodyText(const i18n::Translator& tr) {
    auto* body =
        new ui::TextBox(tr.t("ai.consent.body"), ui::TextStyle::of(14, 400, 1.55).ink(ui::Ink::n300));
    body->setObjectName(QStringLiteral("ai-consent-body"));
    return body;
}

// The body's box ("ai-consent") and its column, 12 between the parts.
QVBoxLayout* consentColumn(QWidget*& box, int top) {
    box = new QWidget;
    box->setObjectName(QStringLiteral("ai-consent"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, top, 0, 0);
    column->setSpacing(12);
    return column;
}

// The desktop dialog: the badge, the title, the text, the link, and the buttons at the end.
QWidget* desktopConsentBody(ui::Layer& layer, const i18n::Translator& tr, config::LegalLinkOpener opener) {
    QWidget* box = nullptr;
    QVBoxLayout* column = consentColumn(box, 0);
    column->addWidget(new ConsentBadge, 0, Qt::AlignLeft);
    column->addWidget(titleText(tr, 19));
    column->addWidget(bodyText(tr));
    column->addWidget(policyLink(tr, std::move(opener)), 0, Qt::AlignLeft);

    ui::Layer* l = &layer;
    auto* later = ui::makeSecondaryButton(tr.t("ai.consent.later"), [l] { l->close(false); });
    later->setObjectName(QStringLiteral("ai-consent-later"));
    auto* allow = ui::makePrimaryButton(tr.t("ai.consent.allow"), [l] { l->close(true); });
    allow->setObjectName(QStringLiteral("ai-consent-allow"));
    column->addWidget(new ui::ModalFooter({later, allow}));
    return box;
}

// The bottom sheet of the phone: the badge beside the title, the text, the link, then "later" as a text
// button and "allow" taking the rest of the row.
QWidget* phoneConsentBody(ui::Layer& layer, const i18n::Translator& tr, config::LegalLinkOpener opener) {
    QWidget* box = nullptr;
    QVBoxLayout* column = consentColumn(box, 4);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    head->addWidget(new ConsentBadge, 0, Qt::AlignVCenter);
    head->addWidget(titleText(tr, 18), 1, Qt::AlignVCenter);
    column->addLayout(head);
    column->addWidget(bodyText(tr));
    column->addWidget(policyLink(tr, std::move(opener)), 0, Qt::AlignLeft);

    ui::Layer* l = &layer;
    auto* later = new ui::PhoneSheetButton(tr.t("ai.consent.later"), ui::PhoneSheetButtonKind::text,
                                           [l] { l->close(false); });
    later->setObjectName(QStringLiteral("ai-consent-later"));
    auto* allow = new ui::PhoneSheetButton(tr.t("ai.consent.allow"), ui::PhoneSheetButtonKind::main,
                                           [l] { l->close(true); });
    allow->setObjectName(QStringLiteral("ai-consent-allow"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(later, 0);
    buttons->addWidget(allow, 1);
    column->addLayout(buttons);
    return box;
}

}  // namespace

QCoro::Task<std::optional<bool>> showAiConsentDialog(QWidget* context) {
    const i18n::Translator tr = translatorOf(context);
    config::LegalLinkOpener opener;
    if (auto* c = ui::envOf(context).container()) opener = c->read(config::externalLinkOpenerProvider);
    ui::ModalOptions options;
    options.closeButton = false;
    options.dismissible = false;
    options.width = 520;
    // In the phone shell the modal is a bottom sheet that cannot be dragged away.
    const bool phone = platform::isMobileShell(context);
    auto shown = ui::showAppModal<bool>(
        context,
        [tr, opener, phone](ui::Layer& layer) {
            return phone ? phoneConsentBody(layer, tr, opener) : desktopConsentBody(layer, tr, opener);
        },
        options);
    co_return co_await std::move(shown);
}

QCoro::Task<bool> ensureAiConsent(QPointer<QWidget> context) {
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) co_return false;
    const state::OwnerToken account = graph->ownerToken();
    AiConsentController& consent = graph->read(aiConsentControllerProvider.notifier());
    AiConsentState now;
    try {
        auto loading = state::owned(consent.aliveToken(), consent.load());
        now = co_await loading;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("ai.consent.load.failed: ") +
                      state::errorText(std::current_exception()));
        co_return false;
    }
    if (now.consentAt) co_return true;
    if (!context) co_return false;
    auto asking = showAiConsentDialog(context);
    const std::optional<bool> answer = co_await std::move(asking);
    // The answer is the account's that asked: the window that asked must still show that account's graph.
    state::ProviderContainer* asked = ui::containerStillOf(context, account);
    if (!asked) co_return false;
    AiConsentController& answered = asked->read(aiConsentControllerProvider.notifier());
    if (answer != true) {
        answered.decline();
        co_return false;
    }
    try {
        auto granting = state::owned(answered.aliveToken(), answered.grant());
        co_await granting;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("ai.consent.grant.failed: ") +
                      state::errorText(std::current_exception()));
        answered.decline();
        co_return false;
    }
    co_return true;
}

namespace {

QCoro::Task<> runDeferred(QPointer<QWidget> context, std::function<void()> action,
                          AiConsentController* consent) {
    bool agreed = false;
    try {
        auto ensuring = state::owned(consent->aliveToken(), ensureAiConsent(context));
        agreed = co_await ensuring;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        agreed = false;
    }
    consent->setPrompting(false);
    if (agreed && context && action) action();
}

}  // namespace

bool deferForAiConsent(QWidget* context, std::function<void()> action) {
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) return true;
    AiConsentController& consent = graph->read(aiConsentControllerProvider.notifier());
    if (graph->read(aiConsentControllerProvider).consentAt) return false;
    if (!consent.prompting()) {
        consent.setPrompting(true);
        state::spawnFor(consent.aliveToken())(
            runDeferred(QPointer<QWidget>(context), std::move(action), &consent),
            QStringLiteral("ai consent"));
    }
    return true;
}

AiConsentNeeded::AiConsentNeeded(std::function<void()> allow, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ai-consent-needed"));
    const i18n::Translator tr = translatorOf(parent ? parent : this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    auto* icon = new ui::AppIcon(ui::AppIconName::shieldCheck, 18);
    icon->setInk(ui::Ink::accent);
    icon->setFixedSize(18, 18);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(new ui::TextBox(tr.t("ai.consent.needed"), ui::TextStyle::of(13.5).ink(ui::Ink::n200)), 1,
                   Qt::AlignVCenter);
    ui::AppButton::Options options;
    options.size = ui::AppButtonSize::row;
    auto* button = new ui::AppButton(tr.t("ai.consent.allow"), std::move(allow), options);
    button->setObjectName(QStringLiteral("ai-consent-hint-allow"));
    row->addWidget(button, 0, Qt::AlignVCenter);
}

void AiConsentNeeded::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    ui::paintRoundedBox(p, QRectF(rect()), 8, t.sunken, t.divider);
}

}  // namespace talemo::ai
