#pragma once

// The tools under an "on_webhook" node's properties: the webhook's address with its secret part masked, a
// button that copies the full address (asked of the server at that moment, put only on the clipboard), and
// a test bench that sends a JSON body through the server and shows the answer's status, body and time.
//
//   auto* tools = new WebhookNodeTools(nodeId, hooks);
//   tools->set(tr, webhookId, base);

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include "core/contracts/webhook.gen.h"
#include "core/i18n/translator.h"

#include "core/json/json_fwd.h"

class QPlainTextEdit;

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

// The answer's body as one line of at most 2,000 characters (an ellipsis ends a longer one).
QString webhookBodyLine(const Json& body);
// "200 · {"ok":true} · 0,12 s": the status, the body when there is one, and the seconds with a comma.
QString webhookResultText(const i18n::Translator& tr, const contracts::WebhookTestResult& result);
// The address as shown: the base without its scheme, the id, then "/" and twelve bullets.
QString webhookMaskedAddress(const QString& base, const QString& id);

class WebhookNodeTools : public QWidget {
public:
    struct Hooks {
        std::function<QCoro::Task<QString>(QString id)> link;
        std::function<QCoro::Task<contracts::WebhookTestResult>(QString id, Json body)> test;
        // The words for a failure of either call.
        std::function<QString(const std::exception_ptr&)> errorText;
        // A status toast: success or error.
        std::function<void(const QString& text, bool ok)> toast;
    };
    WebhookNodeTools(const QString& nodeId, Hooks hooks, QWidget* parent = nullptr);
    void set(const i18n::Translator& tr, const QString& webhookId, const QString& base);

    QCoro::Task<> copy();
    QCoro::Task<> send();
    bool sending() const { return sending_; }

private:
    void restyle();

    QString nodeId_, webhookId_, base_;
    Hooks hooks_;
    i18n::Translator tr_;
    bool sending_ = false;
    std::optional<QString> result_;
    bool resultBad_ = false;
    ui::TextBox* none_;
    QWidget* tools_;
    ui::TextBox* urlLabel_;
    ui::TextBox* url_;
    ui::ChromeButton* copy_;
    ui::TextBox* copyText_;
    ui::TextBox* testLabel_;
    QPlainTextEdit* body_;
    ui::ChromeButton* send_;
    ui::TextBox* sendText_;
    ui::TextBox* resultBox_;
};

}  // namespace talemo::control
