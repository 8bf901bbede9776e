#include "features/logs/screens/send_log_modal.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/number_text.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/api_exception.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/logs/log_bundle.h"
#include "features/logs/screens/log_check_box.h"
#include "features/logs/send/log_collector.h"
#include "features/support/support_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::logs {

using contracts::SupportTicketDetailPayload;

QString logSizeWords(const i18n::Translator& tr, qint64 bytes) {
    constexpr qint64 mib = 1024 * 1024;
    if (bytes < mib) {
        const qint64 kb = std::max<qint64>(1, std::llround(double(bytes) / 1024.0));
        return tr.t("settings.account.sizeKb", {{"n", QString::number(kb)}});
    }
    const double mb = std::round(double(bytes) / double(mib) * 10.0) / 10.0;
    const QString n = i18n::decimalText(
        mb == std::floor(mb) ? QString::number(qint64(mb)) : QString::number(mb, 'f', 1), tr.language());
    return tr.t("settings.account.sizeMb", {{"n", n}});
}

QString logAppLabel(const i18n::Translator& tr, int launches) {
    if (launches <= 0) return tr.t("logs.sendAppNone");
    if (launches == 1) return tr.t("logs.sendAppOne");
    return tr.t("logs.sendApp", {{"n", QString::number(launches)}});
}

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

constexpr int kModalWidth = 520;

// The check box of a part row: filled and ticked when on, drawn faded when it cannot change.
class PartCheck final : public QWidget {
public:
    explicit PartCheck(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(bool on, bool fixed) {
        on_ = on;
        fixed_ = fixed;
        setObjectName(on ? QStringLiteral("log-check:on") : QStringLiteral("log-check:off"));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (fixed_) p.setOpacity(0.55);
        paintLogCheckBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), on_, ui::tokensOf(this), 4);
    }

private:
    bool on_ = false;
    bool fixed_ = false;
};

// One part of the bundle: check box, label (two lines at most), an optional hint and the size at the end.
class PartRow final : public ui::ChromeButton {
public:
    PartRow(const QString& key, QWidget* parent) : ui::ChromeButton(parent) {
        setObjectName(key);
        setRadius(8);
        setFeedback(ui::ChromeFeedback::overlay);
        // A part that cannot change shows it by its check alone; its words stay readable.
        setDimWhenDisabled(false);
        contentLayout()->setContentsMargins(10, 8, 12, 8);
        contentLayout()->setSpacing(10);
        check_ = new PartCheck(this);
        contentLayout()->addWidget(check_, 0, Qt::AlignTop);
        auto* texts = new QWidget(this);
        texts->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        label_ = new ui::TextBox({}, ui::TextStyle::of(14, 500).lines(2).ink(ui::Ink::text), texts);
        label_->setObjectName(key + QStringLiteral("-label"));
        hint_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(2).ink(ui::Ink::n400), texts);
        hint_->setObjectName(key + QStringLiteral("-hint"));
        column->addWidget(label_);
        column->addWidget(hint_);
        contentLayout()->addWidget(texts, 1);
        size_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400), this);
        size_->setObjectName(key + QStringLiteral("-size"));
        size_->setAttribute(Qt::WA_TransparentForMouseEvents);
        contentLayout()->addWidget(size_, 0, Qt::AlignTop);
    }
    void show(const QString& label, const QString& hint, const QString& size, bool on, bool changeable,
              std::function<void()> toggle) {
        label_->setText(label);
        hint_->setText(hint);
        hint_->setVisible(!hint.isEmpty());
        size_->setText(size);
        size_->setVisible(!size.isEmpty());
        check_->set(on, !changeable);
        setOnTap(changeable ? std::move(toggle) : std::function<void()>());
    }

private:
    PartCheck* check_;
    ui::TextBox* label_;
    ui::TextBox* hint_;
    ui::TextBox* size_;
};

struct LastUpload {
    bool app = false;
    QString logId;
    bool voice = false;
};

// The form in the modal (see the header).
class SendLogForm final : public ui::Screen {
public:
    SendLogForm(ui::Layer& layer, QWidget* context, const i18n::Translator& tr,
                std::optional<QString> ticketId)
        : ui::Screen(OpenedFrom{context}), layer_(&layer), ticketId_(std::move(ticketId)) {
        setObjectName(QStringLiteral("log-send-form"));
        phone_ = platform::isMobileShell(context);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        title_ = new ui::TextBox({}, ui::TextStyle::of(19, 500).lines(2).ink(ui::Ink::text), this);
        title_->setObjectName(QStringLiteral("log-title"));
        column->addWidget(title_);
        what_ = ui::makeModalFieldLabel(QString());
        column->addWidget(what_);

        spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 20, ui::tokensOf(context).step(400));
        spinner_->setObjectName(QStringLiteral("log-collecting"));
        column->addWidget(spinner_, 0, Qt::AlignHCenter);

        parts_ = new QWidget(this);
        auto* partColumn = new QVBoxLayout(parts_);
        partColumn->setContentsMargins(0, 0, 0, 0);
        partColumn->setSpacing(4);
        app_ = new PartRow(QStringLiteral("log-part-app"), parts_);
        voice_ = new PartRow(QStringLiteral("log-part-voice"), parts_);
        summary_ = new PartRow(QStringLiteral("log-part-summary"), parts_);
        partColumn->addWidget(app_);
        partColumn->addWidget(voice_);
        partColumn->addWidget(summary_);
        column->addWidget(parts_);

        trimmed_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(3).ink(ui::Ink::n400), this);
        trimmed_->setObjectName(QStringLiteral("log-trimmed"));
        column->addWidget(trimmed_);

        QPointer<SendLogForm> self(this);
        ui::AppButton::Options showLook;
        showLook.kind = ui::AppButtonKind::text;
        showLook.size = ui::AppButtonSize::slim;
        show_ = new ui::AppButton({}, nullptr, showLook, this);
        show_->setObjectName(QStringLiteral("log-show"));
        column->addWidget(show_, 0, Qt::AlignLeft);

        targetLabel_ = ui::makeModalFieldLabel(QString());
        targetLabel_->setObjectName(QStringLiteral("log-target-label"));
        column->addWidget(targetLabel_);
        targetSlot_ = new QVBoxLayout;
        targetSlot_->setContentsMargins(0, 0, 0, 0);
        column->addLayout(targetSlot_);

        ui::InputGroup::Options options;
        options.maxLines = 6;
        options.minLines = 3;
        options.onChanged = [self](const QString& text) {
            if (!self) return;
            self->description_ = text;
            self->markDirty();
        };
        happened_ = new ui::InputGroup(tr.t("logs.sendWhatHappened"), options, this);
        happened_->setObjectName(QStringLiteral("log-what"));
        {
            // Three to six lines of text.
            QWidget* area = happened_->field();
            const int line = area->fontMetrics().lineSpacing();
            const int frame = std::max(12, area->sizeHint().height() - area->contentsRect().height());
            area->setMinimumHeight(3 * line + frame);
            area->setMaximumHeight(6 * line + frame);
        }
        column->addWidget(happened_);

        error_ = ui::makeModalErrorText(QString());
        error_->setObjectName(QStringLiteral("log-error"));
        column->addWidget(error_);

        cancel_ = ui::makeSecondaryButton({}, nullptr);
        cancel_->setObjectName(QStringLiteral("log-cancel"));
        send_ = ui::makePrimaryButton({}, nullptr, false, ui::AppIconName::paperPlaneTilt);
        send_->setObjectName(QStringLiteral("log-send"));
        column->addWidget(new ui::ModalFooter({cancel_, send_}));
        bindWhenPlaced();
    }

protected:
    void bind() override {
        watch(i18n::translatorProvider);
        watch(support::supportControllerProvider);
        // Once: collect the bundle and read the ticket list again.
        state::spawnFor(this)(collect(QPointer<SendLogForm>(this)), QStringLiteral("logs.send collect"));
        state::spawnFor(this)(refreshTickets(), QStringLiteral("logs.send tickets"));
        refresh();
    }

    void refresh() override {
        if (!bound()) return;
        const auto& tr = read(i18n::translatorProvider);
        const auto open = openTickets();
        // A ticket closed meanwhile drops out of the choice.
        if (target_ != QLatin1String("new") &&
            std::none_of(open.begin(), open.end(), [&](const auto& t) { return t.id == target_; }))
            target_ = QStringLiteral("new");

        title_->setText(tr.t("logs.sendTitle"));
        what_->setText(tr.t("logs.sendWhat"));
        spinner_->setVisible(!bundle_ && errorKey_.isEmpty());
        parts_->setVisible(bundle_.has_value());
        QPointer<SendLogForm> self(this);
        if (bundle_) {
            const bool hasApp = !bundle_->app.isEmpty();
            const bool hasVoice = bundle_->voice.has_value();
            app_->show(logAppLabel(tr, bundle_->launches), {},
                       hasApp ? logSizeWords(tr, bundle_->appBytes()) : QString(), includeApp_ && hasApp,
                       hasApp && !sending_, [self] {
                           if (!self) return;
                           self->includeApp_ = !self->includeApp_;
                           self->markDirty();
                       });
            voice_->show(tr.t("logs.sendVoice"), hasVoice ? QString() : tr.t("logs.sendNoVoice"),
                         hasVoice ? logSizeWords(tr, bundle_->voiceBytes()) : QString(),
                         includeVoice_ && hasVoice, hasVoice && !sending_, [self] {
                             if (!self) return;
                             self->includeVoice_ = !self->includeVoice_;
                             self->markDirty();
                         });
            summary_->show(tr.t("logs.sendSummary"), {}, logSizeWords(tr, bundle_->summaryBytes()), true,
                           false, {});
        }
        const bool trimmedShown = bundle_ && bundle_->trimmed && includeApp_ && !bundle_->app.isEmpty();
        trimmed_->setVisible(trimmedShown);
        if (trimmedShown)
            trimmed_->setText(tr.t("logs.sendTrimmed", {{"size", logSizeWords(tr, bundle_->appBytes())}}));

        show_->setLabel(tr.t("logs.sendShow"));
        show_->setOnTap(bundle_ ? std::function<void()>([self] {
            if (self) self->showPreview();
        })
                                : std::function<void()>());

        const bool choice = !ticketId_ && !open.empty();
        targetLabel_->setVisible(choice);
        targetLabel_->setText(tr.t("logs.sendTo"));
        refreshTarget(tr, open, choice);
        happened_->setVisible(toNew());
        happened_->field()->setEnabled(!sending_);

        error_->setVisible(!errorKey_.isEmpty());
        error_->setText(errorKey_.isEmpty() ? QString() : tr.t(errorKey_));
        cancel_->setLabel(tr.t("common.cancel"));
        cancel_->setOnTap(sending_ ? std::function<void()>() : std::function<void()>([self] {
            if (self && self->layer_) self->layer_->close();
        }));
        send_->setLabel(sending_ ? QStringLiteral("...") : tr.t("support.send"));
        send_->setOnTap(sending_ || !complete() ? std::function<void()>() : std::function<void()>([self] {
            if (self) self->send();
        }));
    }

private:
    std::vector<contracts::SupportTicketPayload> openTickets() const {
        std::vector<contracts::SupportTicketPayload> out;
        for (const auto& t : read(support::supportControllerProvider).tickets)
            if (t.status != QLatin1String("closed")) out.push_back(t);
        return out;
    }
    bool toNew() const { return !ticketId_ && target_ == QLatin1String("new"); }
    bool complete() const { return bundle_ && (!toNew() || !description_.trimmed().isEmpty()); }

    void refreshTarget(const i18n::Translator& tr, const std::vector<contracts::SupportTicketPayload>& open,
                       bool shown) {
        QString signature = QString::number(int(sending_)) + tr.language();
        for (const auto& t : open) signature += QLatin1Char('\n') + t.id + QLatin1Char('\t') + t.subject;
        if (!shown) signature.clear();
        if (signature != targetSignature_) {
            targetSignature_ = signature;
            delete target_field_;
            target_field_ = nullptr;
            if (shown) {
                std::vector<ui::AppSelectOption> options;
                for (const auto& t : open) options.push_back({t.id, t.subject});
                options.push_back({QStringLiteral("new"), tr.t("logs.sendNew")});
                QPointer<SendLogForm> self(this);
                target_field_ = new ui::AppSelectField(target_, std::move(options), [self](QVariant value) {
                    if (!self) return;
                    self->target_ = value.toString();
                    self->markDirty();
                });
                target_field_->setObjectName(QStringLiteral("log-target"));
                target_field_->setEnabled(!sending_);
                targetSlot_->addWidget(target_field_);
            }
        }
        if (target_field_ && target_field_->value().toString() != target_) target_field_->setValue(target_);
    }

    static QCoro::Task<> collect(QPointer<SendLogForm> self) {
        if (!self) co_return;
        const QString language = self->read(i18n::translatorProvider).language();
        const QString shell = self->phone_ ? QStringLiteral("phone") : QStringLiteral("desktop");
        const auto collector = self->read(logCollectorProvider);
        try {
            auto collecting = collector->collect(language, shell);
            LogBundle bundle = co_await std::move(collecting);
            if (!self) co_return;
            self->includeApp_ = !bundle.app.isEmpty();
            self->includeVoice_ = bundle.voice.has_value();
            self->bundle_ = std::move(bundle);
            self->markDirty();
        } catch (...) {
            log().warning(QStringLiteral("logs.send.collect.error: ") +
                          state::errorText(std::current_exception()));
            if (!self) co_return;
            self->errorKey_ = QStringLiteral("logs.sendError.failed");
            self->markDirty();
        }
    }

    QCoro::Task<> refreshTickets() {
        auto& controller = container().read(support::supportControllerProvider.notifier());
        auto refreshing = controller.refresh();
        co_await std::move(refreshing);
    }

    // Up to 2 MiB of text: laid out a slice at a time, one slice a turn of the event loop, so the window
    // keeps answering while the preview fills.
    static constexpr qsizetype kPreviewSlice = 32 * 1024;
    static void fillInSlices(QPlainTextEdit* body, const QString& text, qsizetype from = 0) {
        qsizetype to = std::min(text.size(), from + kPreviewSlice);
        if (to < text.size()) {
            const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), to - 1);
            if (lineEnd >= from) to = lineEnd + 1;
        }
        QTextCursor end(body->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(from, to - from));
        if (from == 0) body->moveCursor(QTextCursor::Start);
        if (to >= text.size()) return;
        QTimer::singleShot(0, body, [body = QPointer<QPlainTextEdit>(body), text, to] {
            if (body) fillInSlices(body, text, to);
        });
    }

    void showPreview() {
        if (!bundle_) return;
        const QString text =
            bundle_->preview(includeApp_ && !bundle_->app.isEmpty(), includeVoice_ && bundle_->voice);
        const i18n::Translator tr = read(i18n::translatorProvider);
        const int tallest = std::max(160, window()->height() / 2);
        ui::ModalOptions options;
        options.width = kModalWidth;
        ui::openAppModal(
            this,
            [text, tr, tallest](ui::Layer& preview) -> QWidget* {
                auto* content = new QWidget;
                content->setObjectName(QStringLiteral("log-preview"));
                auto* column = new QVBoxLayout(content);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(12);
                column->addWidget(new ui::ModalHeader(tr.t("logs.sendWhat")));
                // Plain text, read-only and selectable; it scrolls within half the window.
                auto* body = new QPlainTextEdit(content);
                body->setObjectName(QStringLiteral("log-preview-text"));
                body->setReadOnly(true);
                body->setFrameShape(QFrame::NoFrame);
                body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
                auto style = ui::TextStyle::of(12);
                style.mono = true;
                body->setFont(ui::fontFor(style));
                fillInSlices(body, text);
                body->setMaximumHeight(tallest);
                body->setMinimumHeight(std::min(tallest, 240));
                column->addWidget(body);
                auto* back = ui::makeSecondaryButton(tr.t("logs.sendBack"), [&preview] { preview.close(); });
                back->setObjectName(QStringLiteral("log-preview-back"));
                column->addWidget(new ui::ModalFooter({back}));
                return content;
            },
            options);
    }

    void send() {
        if (!bundle_ || sending_ || !complete()) return;
        sending_ = true;
        errorKey_.clear();
        markDirty();
        state::spawnFor(this)(sendNow(QPointer<SendLogForm>(this)), QStringLiteral("logs.send"));
    }

    static QCoro::Task<> sendNow(QPointer<SendLogForm> self) {
        const bool app = self->includeApp_ && !self->bundle_->app.isEmpty();
        const bool voice = self->includeVoice_ && self->bundle_->voice.has_value();
        std::optional<QString> ticket = self->ticketId_;
        if (!ticket && !self->toNew()) ticket = self->target_;
        const QString description = self->description_.trimmed();
        const bool forTicket = self->ticketId_.has_value();
        auto& controller = self->container().read(support::supportControllerProvider.notifier());
        // The sending is the form's: it ends when the form closes or the account's support controller goes.
        const state::Owner owner(self.data(), controller.aliveToken());
        const LogUpload upload = self->read(logUploadProvider);
        QString failure;
        std::optional<int> status;
        try {
            QString logId;
            if (self->lastUpload_ && self->lastUpload_->app == app && self->lastUpload_->voice == voice) {
                logId = self->lastUpload_->logId;
            } else {
                auto packing = state::owned(owner, packLogBundle(*self->bundle_, app, voice));
                ZippedBundle zipped = co_await packing;
                auto uploading = state::owned(
                    owner, upload(std::move(zipped.bytes), logArchiveName(QDateTime::currentDateTime())));
                const UploadedLog stored = co_await uploading;
                logId = stored.id;
                self->lastUpload_ = LastUpload{app, logId, voice};
            }
            std::optional<SupportTicketDetailPayload> detail;
            if (ticket) {
                auto replying = state::owned(owner, controller.reply(*ticket, QString(), logId));
                detail = co_await replying;
            } else {
                auto creating =
                    state::owned(owner, controller.create(QStringLiteral("technical"),
                                                          logTicketSubject(description), description, logId));
                detail = co_await creating;
            }
            const i18n::Translator tr = self->read(i18n::translatorProvider);
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::success;
            ui::showStatusToast(self, tr.t("logs.sent"), options);
            if (self->layer_) self->layer_->close(*detail);
            co_return;
        } catch (const net::ApiException& e) {
            failure = e.message();
            status = e.statusCode();
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = state::errorText(std::current_exception());
        }
        log().warning(QStringLiteral("logs.send.error: ") + failure);
        if (!self) co_return;
        self->sending_ = false;
        QString key = logSendErrorKey(failure, status);
        if (forTicket && key == QLatin1String("logs.sendError.closed"))
            key = QStringLiteral("support.error.closed");
        self->errorKey_ = key;
        self->markDirty();
    }

    QPointer<ui::Layer> layer_;
    std::optional<QString> ticketId_;
    bool phone_ = false;
    std::optional<LogBundle> bundle_;
    bool includeApp_ = true;
    bool includeVoice_ = true;
    QString target_ = QStringLiteral("new");
    QString description_;
    bool sending_ = false;
    QString errorKey_;
    std::optional<LastUpload> lastUpload_;
    QString targetSignature_;

    ui::TextBox* title_ = nullptr;
    ui::TextBox* what_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* parts_ = nullptr;
    PartRow* app_ = nullptr;
    PartRow* voice_ = nullptr;
    PartRow* summary_ = nullptr;
    ui::TextBox* trimmed_ = nullptr;
    ui::AppButton* show_ = nullptr;
    ui::TextBox* targetLabel_ = nullptr;
    QVBoxLayout* targetSlot_ = nullptr;
    ui::AppSelectField* target_field_ = nullptr;
    ui::InputGroup* happened_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* send_ = nullptr;
};

}  // namespace

QCoro::Task<std::optional<SupportTicketDetailPayload>> showSendLog(QWidget* context,
                                                                   std::optional<QString> ticketId) {
    if (!context) co_return std::nullopt;
    ui::ModalOptions options;
    options.width = kModalWidth;
    state::ProviderContainer* container = ui::envOf(context).container();
    if (!container) co_return std::nullopt;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    QPointer<QWidget> from(context);
    ui::Layer* layer = ui::openAppModal(
        context,
        [from, tr, ticketId](ui::Layer& modal) -> QWidget* {
            return new SendLogForm(modal, from, tr, ticketId);
        },
        options);
    auto outcome = layer->result<SupportTicketDetailPayload>();
    auto detail = co_await std::move(outcome);
    co_return detail;
}

}  // namespace talemo::logs
