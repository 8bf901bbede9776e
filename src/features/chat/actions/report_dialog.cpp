#include "features/chat/actions/report_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <map>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/ops/notification_results.gen.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/chat/actions/message_actions_metrics.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

QString reportKindName(ReportTargetKind kind) {
    return kind == ReportTargetKind::message ? QStringLiteral("message") : QStringLiteral("user");
}

const QStringList& reportReasons() {
    static const QStringList reasons{QStringLiteral("spam"), QStringLiteral("scam"),
                                     QStringLiteral("harassment"), QStringLiteral("nsfw"),
                                     QStringLiteral("other")};
    return reasons;
}

const char* reportErrorKey(const QString& errorText) {
    if (errorText.contains(QLatin1String("Report limit reached")) ||
        errorText.contains(QLatin1String("Support limit reached")))
        return i18n::trKey("report.limit");
    return i18n::trKey("report.failed");
}

namespace {

// The label of a reason: "report.reason." followed by the reason.
QString reasonLabel(const i18n::Translator& tr, const QString& reason) {
    static const std::map<QString, const char*> keys{
        {QStringLiteral("spam"), i18n::trKey("report.reason.spam")},
        {QStringLiteral("scam"), i18n::trKey("report.reason.scam")},
        {QStringLiteral("harassment"), i18n::trKey("report.reason.harassment")},
        {QStringLiteral("nsfw"), i18n::trKey("report.reason.nsfw")},
        {QStringLiteral("other"), i18n::trKey("report.reason.other")},
    };
    auto it = keys.find(reason);
    return it == keys.end() ? reason : tr.t(it->second);
}

}  // namespace

ReportForm::ReportForm(ui::Layer& layer, i18n::Translator tr, const QString& targetName, Submit submit,
                       Done done, QWidget* parent)
    : QWidget(parent),
      layer_(&layer),
      tr_(std::move(tr)),
      submit_(std::move(submit)),
      done_(std::move(done)) {
    setObjectName(QStringLiteral("report-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ReportDialogMetrics::spacing);
    column->addWidget(new ui::ModalHeader(tr_.t("report.title", {{"name", targetName}})));

    reasons_ = new QWidget(this);
    auto* reasonColumn = new QVBoxLayout(reasons_);
    reasonColumn->setContentsMargins(0, 0, 0, 0);
    reasonColumn->setSpacing(ReportDialogMetrics::reasonSpacing);
    reasonCards_ = std::make_unique<ui::KeyedRows>(reasonColumn);
    column->addWidget(reasons_);

    QPointer<ReportForm> self(this);
    ui::InputGroup::Options options;
    options.hint = tr_.t("report.commentHint");
    options.maxLines = ReportDialogMetrics::commentMaxLines;
    options.minLines = ReportDialogMetrics::commentMinLines;
    options.maxGraphemes = kReportCommentMax;
    options.onChanged = [self](const QString& text) {
        if (self) self->commentChanged(text);
    };
    commentField_ = new ui::InputGroup(tr_.t("report.comment"), options, this);
    commentField_->setObjectName(QStringLiteral("report-comment"));
    // Two to four lines of text.
    {
        QWidget* area = commentField_->field();
        const int line = area->fontMetrics().lineSpacing();
        const int frame = area->sizeHint().height() - area->contentsRect().height();
        using M = ReportDialogMetrics;
        area->setMinimumHeight(M::commentMinLines * line + std::max(M::leastFrame, frame));
        area->setMaximumHeight(M::commentMaxLines * line + std::max(M::leastFrame, frame));
    }
    column->addWidget(commentField_);

    auto style = ui::TextStyle::of(ReportDialogMetrics::counterText).lines(1);
    style.role = ui::Ink::n400;
    style.align = Qt::AlignRight;
    counter_ = new ui::TextBox(QString(), style, this);
    counter_->setObjectName(QStringLiteral("report-counter"));
    column->addWidget(counter_);
    error_ = ui::makeModalErrorText(QString());
    error_->setObjectName(QStringLiteral("report-error"));
    column->addWidget(error_);

    cancel_ = ui::makeSecondaryButton(tr_.t("common.cancel"), nullptr);
    cancel_->setObjectName(QStringLiteral("report-cancel"));
    send_ = ui::makePrimaryButton(tr_.t("report.send"), nullptr, true);
    send_->setObjectName(QStringLiteral("report-send"));
    column->addWidget(new ui::ModalFooter({cancel_, send_}));
    refresh();
}

ReportForm::~ReportForm() = default;

void ReportForm::choose(const QString& reason) {
    if (busy_) return;
    reason_ = reason;
    refresh();
}

void ReportForm::commentChanged(const QString& text) {
    // The field keeps at most kReportCommentMax characters (it cuts longer pastes, the cursor at the end).
    comment_ = text;
    refresh();
}

void ReportForm::refresh() {
    QPointer<ReportForm> self(this);
    // The cards show the chosen reason; a card is remade only when its choice or busy changed (a keystroke
    // of the comment keeps all five).
    reasonCards_->begin();
    for (const QString& reason : reportReasons()) {
        const QString key = QStringLiteral("report-reason-") + reason;
        const bool chosen = reason == reason_;
        reasonCards_->put(key, std::make_pair(chosen, busy_), [&] {
            std::function<void()> tap;
            if (!busy_)
                tap = [self, reason] {
                    if (self) self->choose(reason);
                };
            auto* card =
                new ui::ClassicRadioCard(reasonLabel(tr_, reason), chosen, std::move(tap), {}, reasons_);
            card->setObjectName(key);
            return card;
        });
    }
    reasonCards_->end();
    const int count = ui::graphemeCount(comment_);
    counter_->setVisible(count >= kReportCounterFrom);
    counter_->setText(QString::number(count) + QStringLiteral(" / ") + QString::number(kReportCommentMax));
    error_->setVisible(errorKey_ != nullptr);
    error_->setText(errorKey_ ? tr_.t(errorKey_) : QString());
    commentField_->field()->setEnabled(!busy_);
    cancel_->setOnTap(busy_ ? std::function<void()>() : std::function<void()>([self] {
        if (self && self->layer_) self->layer_->close();
    }));
    send_->setLabel(busy_ ? QStringLiteral("...") : tr_.t("report.send"));
    send_->setOnTap(busy_ || reason_.isEmpty() ? std::function<void()>() : std::function<void()>([self] {
        if (self) self->send();
    }));
}

void ReportForm::send() {
    if (reason_.isEmpty() || busy_) return;
    busy_ = true;
    errorKey_ = nullptr;
    refresh();
    auto run = [](QPointer<ReportForm> self, Submit submit, Done done, QString reason,
                  QString comment) -> QCoro::Task<> {
        QString failure;
        try {
            auto filing = submit(reason, comment);
            const net::ReportResult result = co_await std::move(filing);
            if (!self) co_return;
            const char* key = result.duplicate ? i18n::trKey("report.duplicate") : i18n::trKey("report.sent");
            if (self->layer_) self->layer_->close();
            if (done) done(key);
            co_return;
        } catch (...) {
            failure = state::errorText(std::current_exception());
        }
        logging::AppLogger::root().warning(QStringLiteral("report.create failed: ") + failure);
        if (!self) co_return;
        self->busy_ = false;
        self->errorKey_ = reportErrorKey(failure);
        self->refresh();
    };
    state::spawnFor(this)(run(QPointer<ReportForm>(this), submit_, done_, reason_, comment_.trimmed()),
                          QStringLiteral("report create"));
}

void showReportDialog(QWidget* context, ReportTargetKind kind, const QString& targetName,
                      std::optional<QString> conversationId, std::optional<QString> messageId,
                      std::optional<QString> userId) {
    if (!context) return;
    state::ProviderContainer* container = ui::envOf(context).container();
    if (!container) return;
    const auto ops = container->read(net::notificationOpsProvider);
    const QString kindName = reportKindName(kind);
    ReportForm::Submit submit = [ops, kindName, conversationId, messageId, userId](
                                    QString reason, QString comment) -> QCoro::Task<net::ReportResult> {
        return ops.createReport(kindName, reason, messageId, conversationId, userId, comment);
    };
    QPointer<QWidget> opener(context);
    ReportForm::Done done = [opener](const char* key) {
        if (!opener) return;
        state::ProviderContainer* graph = ui::envOf(opener).container();
        if (!graph) return;
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        ui::ToastOptions options;
        const QString k = QString::fromLatin1(key);
        options.kind = k == QLatin1String("report.sent") || k == QLatin1String("report.duplicate")
                           ? ui::StatusToastKind::success
                           : ui::StatusToastKind::error;
        ui::showStatusToast(opener, tr.t(key), options);
    };
    QWidget* window = context->window();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    ui::openAppModal(context, [=](ui::Layer& layer) -> QWidget* {
        return new ReportForm(layer, tr, targetName, submit, done, window);
    });
}

}  // namespace talemo::chat
