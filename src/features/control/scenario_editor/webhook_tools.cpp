#include "features/control/scenario_editor/webhook_tools.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/i18n/number_text.h"
#include "core/json/codec.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr int kBodyChars = 2000;

ui::TextBox* text(const QString& value, ui::TextStyle style, const QString& key = {}) {
    auto* box = new ui::TextBox(value, style);
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

ui::TextStyle mono(ui::TextStyle s) {
    s.mono = true;
    return s;
}

}  // namespace

QString webhookBodyLine(const Json& body) {
    QString line = QString::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    // One line: breaks inside texts are escaped by the dump; any other control character goes.
    line.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    if (line.size() > kBodyChars) line = line.left(kBodyChars - 1) + QChar(0x2026);
    return line;
}

QString webhookResultText(const i18n::Translator& tr, const contracts::WebhookTestResult& result) {
    QStringList parts{QString::number(result.status)};
    if (!result.body.json().is_null()) parts << webhookBodyLine(result.body.json());
    const QString s =
        i18n::decimalText(QString::number(static_cast<double>(result.ms) / 1000.0, 'f', 2), tr.language());
    parts << tr.t("control.webhookTool.seconds", {{"s", s}});
    return parts.join(QStringLiteral(" · "));
}

QString webhookMaskedAddress(const QString& base, const QString& id) {
    QString shown = base;
    shown.remove(QRegularExpression(QStringLiteral("^https?://")));
    return shown + id + u'/' + QString(12, QChar(0x2022));
}

WebhookNodeTools::WebhookNodeTools(const QString& nodeId, Hooks hooks, QWidget* parent)
    : QWidget(parent), nodeId_(nodeId), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("control-webhook-tools:") + nodeId);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    none_ = text({}, ui::TextStyle::of(12.5).ink(ui::Ink::n500),
                 QStringLiteral("control-node-webhook-none:") + nodeId);
    col->addWidget(none_);
    tools_ = new QWidget;
    col->addWidget(tools_);
    auto* tl = new QVBoxLayout(tools_);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(6);
    urlLabel_ = text(QStringLiteral("URL"), ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
    tl->addWidget(urlLabel_);
    auto* urlRow = new QHBoxLayout;
    urlRow->setSpacing(8);
    url_ = text({}, mono(ui::TextStyle::of(12).lines(1).ink(ui::Ink::n200)),
                QStringLiteral("control-node-webhook-url:") + nodeId);
    urlRow->addWidget(url_, 1);
    copy_ = new ui::ChromeButton;
    copy_->setObjectName(QStringLiteral("control-node-webhook-copy:") + nodeId);
    copy_->setRadius(8);
    copy_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
    copy_->contentLayout()->setContentsMargins(10, 6, 10, 6);
    copy_->contentLayout()->setSpacing(6);
    auto* copyIcon = new ui::AppIcon(ui::AppIconName::copy, 14);
    copyIcon->setInk(ui::Ink::n300);
    copyIcon->setFixedSize(14, 14);
    copy_->contentLayout()->addWidget(copyIcon);
    copyText_ = text({}, ui::TextStyle::of(12.5).lines(1));
    copy_->contentLayout()->addWidget(copyText_);
    const QPointer<WebhookNodeTools> self(this);
    copy_->setOnTap([self] {
        if (self) self->copy();
    });
    urlRow->addWidget(copy_);
    tl->addLayout(urlRow);
    tl->addSpacing(6);
    testLabel_ = text({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
    tl->addWidget(testLabel_);
    body_ = new QPlainTextEdit(QStringLiteral("{}"));
    body_->setObjectName(QStringLiteral("control-webhook-test-body:") + nodeId);
    QFont f(QStringLiteral("JetBrains Mono"));
    f.setPixelSize(12);
    body_->setFont(f);
    body_->setTabChangesFocus(true);
    ui::followScheme(body_, [](QWidget* w, const ui::Tokens& t) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, t.sunken);
        pal.setColor(QPalette::Text, t.text);
        if (pal != w->palette()) w->setPalette(pal);
    });
    // It grows with the body from 3 to 8 lines (wrapped ones counted), then scrolls.
    const int line = QFontMetrics(f).lineSpacing();
    body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto fit = [body = body_, line] {
        const int rows =
            static_cast<int>(std::ceil(body->document()->documentLayout()->documentSize().height()));
        body->setFixedHeight(std::clamp(rows, 3, 8) * line + 12);
    };
    fit();
    QObject::connect(body_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                     body_, fit);
    tl->addWidget(body_);
    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(10);
    send_ = new ui::ChromeButton;
    send_->setObjectName(QStringLiteral("control-webhook-test-send:") + nodeId);
    send_->setRadius(8);
    send_->setFeedback(ui::ChromeFeedback::accent);
    send_->setDimWhenDisabled(true);
    send_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
    send_->contentLayout()->setContentsMargins(12, 7, 12, 7);
    send_->contentLayout()->setSpacing(6);
    auto* plane = new ui::AppIcon(ui::AppIconName::paperPlaneTilt, 14);
    plane->setInk(ui::Ink::bg);
    plane->setFixedSize(14, 14);
    send_->contentLayout()->addWidget(plane);
    sendText_ = text({}, ui::TextStyle::of(12.5, 600).lines(1).ink(ui::Ink::bg));
    send_->contentLayout()->addWidget(sendText_);
    sendRow->addWidget(send_, 0, Qt::AlignTop);
    resultBox_ = text({}, mono(ui::TextStyle::of(12).lines(1)),
                      QStringLiteral("control-webhook-test-result:") + nodeId);
    sendRow->addWidget(resultBox_, 1, Qt::AlignVCenter);
    tl->addLayout(sendRow);
}

void WebhookNodeTools::set(const i18n::Translator& tr, const QString& webhookId, const QString& base) {
    tr_ = tr;
    webhookId_ = webhookId;
    base_ = base;
    none_->setText(tr.t("control.webhookTool.none"));
    copyText_->setText(tr.t("control.webhookTool.copy"));
    testLabel_->setText(tr.t("control.webhookTool.test"));
    url_->setText(webhookMaskedAddress(base, webhookId));
    none_->setVisible(webhookId.isEmpty());
    tools_->setVisible(!webhookId.isEmpty());
    restyle();
}

void WebhookNodeTools::restyle() {
    sendText_->setText(tr_.t(sending_ ? "control.webhookTool.sending" : "control.webhookTool.send"));
    const QPointer<WebhookNodeTools> self(this);
    // Disabled (and dimmed) while a call is on its way.
    send_->setEnabled(!sending_);
    if (sending_)
        send_->setOnTap({});
    else
        send_->setOnTap([self] {
            if (self) self->send();
        });
    resultBox_->setVisible(result_.has_value());
    resultBox_->setText(result_.value_or(QString()));
    ui::TextStyle s = mono(ui::TextStyle::of(12).lines(1));
    resultBox_->setStyle(resultBad_ ? s.ink(ui::Ink::danger) : s.ink(ui::Ink::n200));
    ui::setPlainToolTip(resultBox_, result_.value_or(QString()));
}

QCoro::Task<> WebhookNodeTools::copy() {
    const QPointer<WebhookNodeTools> self(this);
    if (webhookId_.isEmpty() || !hooks_.link) co_return;
    const QString id = webhookId_;
    std::exception_ptr failure;
    QString url;
    try {
        auto asking = hooks_.link(id);
        url = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        if (hooks_.toast) hooks_.toast(hooks_.errorText ? hooks_.errorText(failure) : QString(), false);
        co_return;
    }
    // The full address goes to the clipboard only: never shown, never logged.
    QGuiApplication::clipboard()->setText(url);
    if (hooks_.toast) hooks_.toast(tr_.t("webhooks.copied"), true);
}

QCoro::Task<> WebhookNodeTools::send() {
    const QPointer<WebhookNodeTools> self(this);
    if (sending_ || webhookId_.isEmpty() || !hooks_.test) co_return;
    QString typed = body_->toPlainText().trimmed();
    if (typed.isEmpty()) typed = QStringLiteral("{}");
    Json body;
    try {
        body = json::parseJson(typed.toStdString());
    } catch (...) {
        resultBad_ = true;
        result_ = tr_.t("control.webhookTool.badBody");
        restyle();
        co_return;
    }
    sending_ = true;
    result_.reset();
    restyle();
    std::exception_ptr failure;
    contracts::WebhookTestResult answer;
    try {
        auto asking = hooks_.test(webhookId_, body);
        answer = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        resultBad_ = true;
        result_ = hooks_.errorText ? hooks_.errorText(failure) : QString();
    } else {
        resultBad_ = answer.status > 399;
        result_ = webhookResultText(tr_, answer);
    }
    sending_ = false;
    restyle();
}

}  // namespace talemo::control
