#pragma once

// The gate every sender to the assistant passes first: the consent dialog (asked once; "later" is kept in
// memory), the awaited check and its deferred form, and the inline hint shown after the user declined.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/state/provider_container.h"

namespace talemo::ui {
class TextBox;
}  // namespace talemo::ui

namespace talemo::ai {

// The dialog: true when the user allowed, false for "later", none when it was closed otherwise.
QCoro::Task<std::optional<bool>> showAiConsentDialog(QWidget* context);
// True when the user has consented, asking them first when needed.
QCoro::Task<bool> ensureAiConsent(QPointer<QWidget> context);
// False when consent is on record (the caller goes on at once). True when the caller must stop: the
// consent is asked for (one dialog at a time), and `action` runs once, later, when the user agrees and
// `context` is still there.
bool deferForAiConsent(QWidget* context, std::function<void()> action);

// The rounded hint with its allow button ("ai-consent-hint-allow").
class AiConsentNeeded : public QWidget {
public:
    AiConsentNeeded(std::function<void()> allow, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace talemo::ai
