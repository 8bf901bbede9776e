#pragma once

// The webhooks of one target ("control:<id>" or "channel:<id>"): the count and the new button, one card per
// webhook (its name to rename, the summary line, the masked link with Copy, reset and delete), the hourly
// usage of a control and the note. The pane runs one action at a time, its confirmations included; a
// webhook's full link is fetched only on Copy, only for the clipboard.

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/webhook.gen.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class AppButton;
class SpinningIcon;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

// The summary of a webhook: for a control its scenario (off or not) and how it answers, then its last call.
QString webhookLine(const i18n::Translator& tr, const contracts::WebhookPayload& webhook, bool control,
                    const QDateTime& now = QDateTime::currentDateTime());
// The link as shown: the base without its leading scheme, the id, "/" and twelve "•".
QString maskedWebhookLink(const QString& base, const QString& id);

class WebhookCardView;

// Text channels' settings show their webhooks with this pane.
void installChannelWebhooks();

class WebhooksPane : public ui::Screen {
public:
    WebhooksPane(QWidget* context, QString target, QWidget* parent = nullptr);
    ~WebhooksPane() override;
    bool busy() const { return busy_; }

protected:
    void refresh() override;

private:
    // One action at a time: a tap while another runs is ignored; a failure shows under the note.
    void act(std::function<QCoro::Task<>(QPointer<WebhooksPane>)> action);
    static QCoro::Task<> runAct(QPointer<WebhooksPane> self,
                                std::function<QCoro::Task<>(QPointer<WebhooksPane>)> action);
    QString nameOf(const QString& id) const;
    QString target_;
    bool control_;
    bool busy_ = false;
    std::optional<QString> actionError_;
    ui::TextBox* count_;
    ui::AppButton* new_;
    ui::SpinningIcon* spinner_;
    ui::TextBox* error_;
    ui::AppButton* retry_;
    QVBoxLayout* cards_;
    std::vector<QPointer<WebhookCardView>> cardViews_;
    ui::TextBox* usage_;
    ui::TextBox* note_;
    ui::TextBox* actionErrorLine_;
    std::optional<contracts::WebhookListPayload> shown_;
};

}  // namespace talemo::control
