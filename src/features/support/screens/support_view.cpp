#include "features/support/screens/support_view.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/error_text.h"
#include "core/state/spawn.h"
#include "features/logs/screens/send_log_modal.h"
#include "features/logs/send/log_collector.h"
#include "features/settings/kit/settings_jump.h"
#include "features/settings/screens/settings_frame.h"
#include "features/support/screens/support_cards.h"
#include "features/support/support_controller.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::support {

using contracts::SupportTicketDetailPayload;

namespace {

const char* const kCategories[] = {"account", "payment", "technical", "other"};

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// Takes every item out, the widgets of nested rows too (hidden at once, deleted later).
void clearLayout(QLayout* box) {
    while (QLayoutItem* item = box->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

QString categoryText(const i18n::Translator& tr, const QString& category) {
    return tr.t((QStringLiteral("support.category.") + category).toUtf8().constData());
}

// A left-aligned row with an icon and a label, tappable.
ui::ChromeButton* iconRow(const QString& key, ui::AppIconName icon, const QString& label,
                          std::function<void()> onTap,
                          std::optional<ui::AppIconName> trailing = std::nullopt) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(key);
    row->setRadius(8);
    row->setOnTap(std::move(onTap));
    auto* box = row->contentLayout();
    box->setContentsMargins(8, 6, 10, 6);
    box->setSpacing(8);
    auto* glyph = new ui::AppIcon(icon, 16);
    glyph->setInk(ui::Ink::n300);
    glyph->setFixedSize(16, 16);
    box->addWidget(glyph);
    box->addWidget(new ui::TextBox(label, ui::TextStyle::of(13.5, 500).ink(ui::Ink::n200).lines(1)), 1);
    if (trailing) {
        auto* end = new ui::AppIcon(*trailing, 16);
        end->setInk(ui::Ink::n400);
        end->setFixedSize(16, 16);
        box->addWidget(end);
    }
    return row;
}

// The desktop form that opens a ticket, in its modal; closes it with the created ticket.
class CreateTicketForm : public ui::Screen {
public:
    CreateTicketForm(ui::Layer& modal, QWidget* context) : Screen(OpenedFrom{context}), modal_(&modal) {
        const i18n::Translator tr = read(i18n::translatorProvider);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(new ui::ModalHeader(tr.t("support.new")));
        std::vector<ui::AppSelectOption> options;
        for (const char* c : kCategories)
            options.push_back({QString::fromLatin1(c), categoryText(tr, QString::fromLatin1(c))});
        category_ = new ui::AppSelectField(
            category_value_, options, [this](QVariant v) { category_value_ = v.toString(); },
            tr.t("support.category"));
        category_->setObjectName(QStringLiteral("support-category"));
        column->addWidget(category_);
        ui::InputGroup::Options subjectOptions;
        subjectOptions.onChanged = [this](const QString&) { sync(); };
        subject_ = new ui::InputGroup(tr.t("support.subject"), subjectOptions);
        subject_->setObjectName(QStringLiteral("support-subject"));
        column->addWidget(subject_);
        ui::InputGroup::Options bodyOptions;
        bodyOptions.maxLines = 6;
        bodyOptions.minLines = 3;
        bodyOptions.onChanged = [this](const QString&) { sync(); };
        body_ = new ui::InputGroup(tr.t("support.body"), bodyOptions);
        body_->setObjectName(QStringLiteral("support-body"));
        column->addWidget(body_);
        error_ = ui::makeModalErrorText({});
        error_->setObjectName(QStringLiteral("support-error"));
        error_->hide();
        column->addWidget(error_);
        cancel_ = ui::makeSecondaryButton(tr.t("common.cancel"), [this] { modal_->close(); });
        send_ = ui::makePrimaryButton(tr.t("support.send"), [this] { create(); });
        send_->setObjectName(QStringLiteral("support-create"));
        column->addWidget(new ui::ModalFooter({cancel_, send_}));
        sync();
    }

protected:
    void refresh() override {}
    // The subject takes the focus once the modal shows (a focus given before that is lost).
    void showEvent(QShowEvent* event) override {
        Screen::showEvent(event);
        if (focusGiven_) return;
        focusGiven_ = true;
        subject_->field()->setFocus(Qt::OtherFocusReason);
    }

private:
    bool ready() const {
        return !busy_ && !subject_->text().trimmed().isEmpty() && !body_->text().trimmed().isEmpty();
    }
    void sync() {
        send_->setOnTap(ready() ? std::function<void()>([this] { create(); }) : std::function<void()>());
        cancel_->setOnTap(busy_ ? std::function<void()>()
                                : std::function<void()>([this] { modal_->close(); }));
        subject_->setEnabled(!busy_);
        body_->setEnabled(!busy_);
        category_->setEnabled(!busy_);
    }
    void create() {
        if (!ready()) return;
        busy_ = true;
        error_->hide();
        sync();
        state::spawn(run(this, &container().read(supportControllerProvider.notifier()), category_value_,
                         subject_->text().trimmed(), body_->text().trimmed()),
                     QStringLiteral("support create"));
    }
    static QCoro::Task<> run(QPointer<CreateTicketForm> self, SupportController* controller, QString category,
                             QString subject, QString body) {
        auto alive = controller->aliveToken();
        try {
            auto creating = controller->create(category, subject, body);
            SupportTicketDetailPayload detail = co_await creating;
            if (!self) co_return;
            self->modal_->close(std::move(detail));
        } catch (...) {
            const QString why = net::errorText(std::current_exception());
            log().warning(QStringLiteral("support create.error: ") + why);
            if (!self) co_return;
            self->busy_ = false;
            self->error_->setText(
                self->read(i18n::translatorProvider).t(supportErrorKey(why).toUtf8().constData()));
            self->error_->show();
            self->sync();
        }
    }

    ui::Layer* modal_;
    QString category_value_ = QStringLiteral("other");
    ui::AppSelectField* category_ = nullptr;
    ui::InputGroup* subject_ = nullptr;
    ui::InputGroup* body_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* send_ = nullptr;
    bool busy_ = false;
    bool focusGiven_ = false;
};

}  // namespace

SupportView::SupportView(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("support-view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    bindWhenPlaced();
}

SupportView::~SupportView() = default;

void SupportView::bind() {
    watch(supportControllerProvider);
    watch(i18n::translatorProvider);
    watch(logs::supportLogsAvailableProvider);
    seenUpdateSeq_ = read(supportControllerProvider).updateSeq;
    // A fresh list every time the screen opens.
    state::spawn(container().read(supportControllerProvider.notifier()).refresh(),
                 QStringLiteral("support refresh"));
    refresh();
}

void SupportView::open(const QString& id) {
    pane_ = Pane::detail;
    openId_ = id;
    detail_.reset();
    error_.reset();
    reload(id);
    markDirty();
}

void SupportView::backToList() {
    pane_ = Pane::list;
    openId_.reset();
    detail_.reset();
    error_.reset();
    markDirty();
}

void SupportView::reload(QString id) {
    state::spawn(
        [](QPointer<SupportView> self, QString id,
           QCoro::Task<SupportTicketDetailPayload> loading) -> QCoro::Task<> {
            try {
                SupportTicketDetailPayload detail = co_await std::move(loading);
                // A late answer for a ticket the user has left is dropped.
                if (!self || self->openId_ != id) co_return;
                self->detail_ = std::move(detail);
                self->markDirty();
            } catch (...) {
                const QString why = net::errorText(std::current_exception());
                log().warning(QStringLiteral("support get.error: ") + why);
                if (!self || self->openId_ != id) co_return;
                self->error_ = supportErrorKey(why);
                self->markDirty();
            }
        }(this, id, container().read(supportControllerProvider.notifier()).open(id)),
        QStringLiteral("support open"));
}

void SupportView::send() {
    const QString text = replyText_.trimmed();
    if (!openId_ || text.isEmpty() || busy_) return;
    busy_ = true;
    error_.reset();
    markDirty();
    state::spawn(
        [](QPointer<SupportView> self, QCoro::Task<SupportTicketDetailPayload> replying) -> QCoro::Task<> {
            try {
                SupportTicketDetailPayload detail = co_await std::move(replying);
                if (!self) co_return;
                self->replyText_.clear();
                self->busy_ = false;
                if (self->openId_ == detail.id) self->detail_ = std::move(detail);
                self->shape_.clear();
                self->markDirty();
            } catch (...) {
                const QString why = net::errorText(std::current_exception());
                log().warning(QStringLiteral("support reply.error: ") + why);
                if (!self) co_return;
                self->busy_ = false;
                self->error_ = supportErrorKey(why);
                self->markDirty();
            }
        }(this, container().read(supportControllerProvider.notifier()).reply(*openId_, text)),
        QStringLiteral("support reply"));
}

void SupportView::attachLog() {
    if (!openId_ || busy_) return;
    state::spawn(
        [](QPointer<SupportView> self, QString id,
           QCoro::Task<std::optional<SupportTicketDetailPayload>> sending) -> QCoro::Task<> {
            auto detail = co_await std::move(sending);
            if (!self || !detail || self->openId_ != id) co_return;
            self->detail_ = std::move(*detail);
            self->error_.reset();
            self->markDirty();
        }(this, *openId_, logs::showSendLog(this, *openId_)),
        QStringLiteral("support attachLog"));
}

void SupportView::openCreateModal() {
    QPointer<SupportView> self = this;
    state::spawn(
        [](QPointer<SupportView> self) -> QCoro::Task<> {
            QWidget* context = self.data();
            ui::ModalOptions wide;
            wide.width = 520;
            auto made = ui::showAppModal<SupportTicketDetailPayload>(
                context,
                [context](ui::Layer& modal) -> QWidget* { return new CreateTicketForm(modal, context); },
                wide);
            auto detail = co_await std::move(made);
            if (self && detail) self->showCreated(std::move(*detail));
        }(self),
        QStringLiteral("support create"));
}

void SupportView::showCreated(SupportTicketDetailPayload detail) {
    busy_ = false;
    pane_ = Pane::detail;
    openId_ = detail.id;
    detail_ = std::move(detail);
    error_.reset();
    markDirty();
}

void SupportView::refresh() {
    if (!bound()) return;
    const SupportState& s = read(supportControllerProvider);
    // A change of the open ticket reloads its thread, once per event.
    if (s.updateSeq != seenUpdateSeq_) {
        seenUpdateSeq_ = s.updateSeq;
        if (pane_ == Pane::detail && openId_ && s.lastUpdate && s.lastUpdate->ticketId == *openId_)
            reload(*openId_);
    }
    QStringList shape;
    shape << QString::number(static_cast<int>(pane_)) << openId_.value_or(QString())
          << error_.value_or(QString()) << QString(busy_ ? u'B' : u'-') << QString(s.loaded ? u'L' : u'-')
          << read(i18n::translatorProvider).language();
    const auto* logsOn = read(logs::supportLogsAvailableProvider).value();
    shape << QString(logsOn && *logsOn ? u'G' : u'-');
    if (pane_ == Pane::list) {
        for (const auto& t : s.tickets)
            shape << t.id + t.subject + t.status + t.updatedAt +
                         QString::number(t.unreadCount.value_or(t.unread ? -1 : 0)) +
                         (t.lastMessage ? t.lastMessage->text.value_or(QString()) : QString());
    } else if (detail_) {
        shape << detail_->id + detail_->status + detail_->updatedAt + QString::number(detail_->thread.size());
    }
    const QString joined = shape.join(u'\n');
    if (joined == shape_) return;
    shape_ = joined;
    build();
}

void SupportView::build() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The reply field outlives a reload of its ticket, so its focus, caret and typed text stay.
    if (reply_) column->removeWidget(reply_);
    clearLayout(column);
    if (pane_ == Pane::detail) {
        buildThread(column);
    } else {
        buildList(column);
    }
    column->addStretch(1);
    if (reply_ && column->indexOf(reply_) < 0) {
        reply_->hide();
        reply_->deleteLater();
        reply_ = nullptr;
    }
}

void SupportView::buildList(QVBoxLayout* column) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const SupportState& s = read(supportControllerProvider);
    if (!s.loaded) {
        auto* wait = new ui::TextBox(QStringLiteral("…"), ui::TextStyle::of(14).ink(ui::Ink::n400));
        wait->setObjectName(QStringLiteral("support-loading"));
        column->addWidget(wait);
    } else if (s.tickets.empty()) {
        auto* empty = new ui::TextBox(tr.t("support.empty"), ui::TextStyle::of(14).ink(ui::Ink::n300));
        empty->setObjectName(QStringLiteral("support-empty"));
        column->addWidget(empty);
    } else {
        for (const auto& t : s.tickets) {
            const QString id = t.id;
            column->addWidget(makeSupportTicketCard(tr, t, [this, id] { open(id); }));
        }
    }
    column->addSpacing(8);
    auto* create = ui::makePrimaryButton(
        tr.t("support.new"), [this] { openCreateModal(); }, false, ui::AppIconName::plus);
    create->setObjectName(QStringLiteral("support-new"));
    auto* row = new QHBoxLayout;
    row->addWidget(create);
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(4);
    state::ProviderContainer* graph = &container();
    column->addWidget(iconRow(
        QStringLiteral("support-logs"), ui::AppIconName::threads, tr.t("logsViewer"),
        [graph] {
            graph->read(settings::settingsRouteProvider.notifier()).close();
            graph->read(view::viewControllerProvider.notifier()).selectLogs();
        },
        ui::AppIconName::caretRight));
}

void SupportView::buildThread(QVBoxLayout* column) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* back = iconRow(QStringLiteral("support-back"), ui::AppIconName::caretLeft, tr.t("support.back"),
                         [this] { backToList(); });
    auto* backRow = new QHBoxLayout;
    backRow->addWidget(back);
    backRow->addStretch(1);
    column->addLayout(backRow);
    if (!detail_ && !error_) {
        auto* wait = new ui::TextBox(QStringLiteral("…"), ui::TextStyle::of(14).ink(ui::Ink::n400));
        wait->setObjectName(QStringLiteral("support-loading"));
        column->addWidget(wait);
    }
    const bool closed = detail_ && detail_->status == QLatin1String("closed");
    if (detail_) {
        auto* title = new ui::TextBox(detail_->subject, ui::TextStyle::of(18, 600).ink(ui::Ink::text));
        title->setObjectName(QStringLiteral("support-thread-title"));
        column->addWidget(title);
        column->addWidget(
            new ui::TextBox(tr.t((QStringLiteral("support.status.") + detail_->status).toUtf8().constData()) +
                                QStringLiteral(" · ") + categoryText(tr, detail_->category),
                            ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
        auto* thread = new QWidget;
        thread->setObjectName(QStringLiteral("support-thread"));
        auto* items = new QVBoxLayout(thread);
        items->setContentsMargins(0, 6, 0, 6);
        items->setSpacing(8);
        if (detail_->report) items->addWidget(makeSupportReportBanner(tr, *detail_->report));
        for (const auto& m : detail_->thread) items->addWidget(makeSupportBubble(tr, m));
        column->addWidget(thread);
    }
    if (closed) {
        auto* hint = new ui::TextBox(tr.t("support.closedHint"), ui::TextStyle::of(13.5).ink(ui::Ink::n300));
        hint->setObjectName(QStringLiteral("support-closed"));
        column->addWidget(hint);
    } else if (detail_) {
        const auto* logsOn = read(logs::supportLogsAvailableProvider).value();
        if (logsOn && *logsOn) {
            auto* chip = iconRow(
                QStringLiteral("support-attach-log"), ui::AppIconName::fileText, tr.t("support.attachLog"),
                busy_ ? std::function<void()>() : std::function<void()>([this] { attachLog(); }));
            chip->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
            chip->setFixedHeight(32);
            auto* chipRow = new QHBoxLayout;
            chipRow->addWidget(chip);
            chipRow->addStretch(1);
            column->addLayout(chipRow);
        }
        ui::InputGroup::Options options;
        options.hint = tr.t("support.replyHint");
        options.maxLines = 5;
        options.minLines = 2;
        options.maxGraphemes = std::nullopt;
        options.onChanged = [this](const QString& text) { replyText_ = text; };
        if (reply_ && replyFor_ != *openId_) {
            reply_->hide();
            reply_->deleteLater();
            reply_ = nullptr;
        }
        if (!reply_) {
            reply_ = new ui::InputGroup({}, options);
            reply_->setObjectName(QStringLiteral("support-reply"));
            replyFor_ = *openId_;
        }
        if (reply_->text() != replyText_) reply_->setText(replyText_);
        // Read-only rather than disabled while sending: a disabled field would give up the focus.
        if (auto* area = qobject_cast<QPlainTextEdit*>(reply_->field())) area->setReadOnly(busy_);
        column->addWidget(reply_);
    }
    if (error_) {
        auto* line = ui::makeModalErrorText(tr.t(error_->toUtf8().constData()));
        line->setObjectName(QStringLiteral("support-error"));
        column->addWidget(line);
    }
    if (detail_ && !closed) {
        auto* sendButton =
            ui::makePrimaryButton(tr.t("support.send"), busy_ ? std::function<void()>()
                                                              : std::function<void()>([this] { send(); }));
        sendButton->setObjectName(QStringLiteral("support-send"));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(sendButton);
        column->addLayout(row);
    }
}

void registerSupportScreens() {
    settings::setSettingsSectionMaker(settings::SettingsSection::support,
                                      [](QWidget* parent) -> QWidget* { return new SupportView(parent); });
}

}  // namespace talemo::support
