#pragma once

// The report dialog: the user reports a message (or a person) to the service's moderators with a reason
// and an optional comment. `showReportDialog` opens `ReportForm` in an app modal and files the report with
// "report:create"; the form itself only knows its submit and done actions, so other reports reuse it.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/i18n/translator.h"

namespace talemo::net {
struct ReportResult;
}

namespace talemo::ui {
class AppButton;
class InputGroup;
class KeyedRows;
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::chat {

enum class ReportTargetKind { message, user };

// The kind's wire name ("message", "user").
QString reportKindName(ReportTargetKind kind);
// The reasons in the order offered: spam, scam, harassment, nsfw, other.
const QStringList& reportReasons();
// The comment's limit in user-perceived characters, and the length from which the counter shows.
inline constexpr int kReportCommentMax = 500;
inline constexpr int kReportCounterFrom = 400;
// "report.limit" when the server refuses further reports or support requests, else "report.failed".
const char* reportErrorKey(const QString& errorText);

// The form: a radio card per reason, the comment, the counter from 400 characters, the error line and
// the footer. `submit` files the report (reason, trimmed comment); on success the form closes its layer
// and hands `done` "report.duplicate" or "report.sent"; a failure keeps it open with its error line.
class ReportForm : public QWidget {
public:
    using Submit = std::function<QCoro::Task<net::ReportResult>(QString reason, QString comment)>;
    using Done = std::function<void(const char* key)>;
    ReportForm(ui::Layer& layer, i18n::Translator tr, const QString& targetName, Submit submit, Done done,
               QWidget* parent = nullptr);
    ~ReportForm() override;

    const QString& reason() const { return reason_; }
    bool busy() const { return busy_; }

private:
    void choose(const QString& reason);
    void commentChanged(const QString& text);
    void send();
    void refresh();

    QPointer<ui::Layer> layer_;
    i18n::Translator tr_;
    Submit submit_;
    Done done_;
    QString reason_;
    QString comment_;
    bool busy_ = false;
    const char* errorKey_ = nullptr;
    QWidget* reasons_ = nullptr;
    std::unique_ptr<ui::KeyedRows> reasonCards_;
    ui::InputGroup* commentField_ = nullptr;
    ui::TextBox* counter_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* send_ = nullptr;
};

// Opens the report form for a target on `context`'s window and files the report through the gateway of
// the window's account. When `context` is still there afterwards, the outcome is shown as a status toast.
void showReportDialog(QWidget* context, ReportTargetKind kind, const QString& targetName,
                      std::optional<QString> conversationId, std::optional<QString> messageId,
                      std::optional<QString> userId);

}  // namespace talemo::chat
