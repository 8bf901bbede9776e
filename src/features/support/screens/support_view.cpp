#include "features/support/screens/support_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/logs/screens/send_log_modal.h"
#include "features/logs/send/log_collector.h"
#include "features/settings/screens/settings_frame.h"
#include "features/support/screens/support_cards.h"
#include "features/support/support_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/settings_jump.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_dock.h"
#include "shared/widgets/surfaces.h"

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

// The row back to the list ("support.back"), at the left.
void addBackRow(QVBoxLayout* column, const i18n::Translator& tr, std::function<void()> onTap) {
    auto* row = new QHBoxLayout;
    row->addWidget(iconRow(QStringLiteral("support-back"), ui::AppIconName::caretLeft, tr.t("support.back"),
                           std::move(onTap)));
    row->addStretch(1);
    column->addLayout(row);
}

// A thin line in the divider colour between the phone list's rows.
class Hairline : public QWidget {
public:
    Hairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).divider); }
};

// A phone list inside the view: as tall as what it holds, at most `cap`, scrolling inside beyond.
class CappedList : public QScrollArea {
public:
    CappedList(QWidget* inner, int cap) : cap_(cap) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        inner->setAutoFillBackground(false);
        setWidget(inner);
        inner->installEventFilter(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        ui::styleThinScrollBar(verticalScrollBar(), ui::tokensOf(this).step(700));
    }
    // Keeps the newest items in view: scrolled to the end whenever the range grows (a thread's last message).
    void followEnd() {
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [this](int, int max) { verticalScrollBar()->setValue(max); });
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QWidget* inner = widget();
        const int wanted =
            inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
        return std::min(wanted, cap_);
    }
    QSize sizeHint() const override {
        return {widget()->sizeHint().width(), heightForWidth(width() > 0 ? width() : 360)};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int cap_;
};

QWidget* phoneSpinner() {
    auto* wait = new ui::TextBox(QStringLiteral("…"), ui::TextStyle::of(15).ink(ui::Ink::n400));
    wait->setObjectName(QStringLiteral("support-loading"));
    return wait;
}

// The status text and the category text of the open ticket, joined by " · ".
QString statusAndCategory(const i18n::Translator& tr, const SupportTicketDetailPayload& t) {
    return tr.t((QStringLiteral("support.status.") + t.status).toUtf8().constData()) + QStringLiteral(" · ") +
           categoryText(tr, t.category);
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
        state::spawnFor(this)(run(this, &container().read(supportControllerProvider.notifier()),
                                  category_value_, subject_->text().trimmed(), body_->text().trimmed()),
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
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            const QString why = state::errorText(std::current_exception());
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
    state::spawnFor(this)(container().read(supportControllerProvider.notifier()).refresh(),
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
    state::spawnFor(this)(
        [](QPointer<SupportView> self, QString id,
           QCoro::Task<SupportTicketDetailPayload> loading) -> QCoro::Task<> {
            try {
                SupportTicketDetailPayload detail = co_await std::move(loading);
                // A late answer for a ticket the user has left is dropped.
                if (!self || self->openId_ != id) co_return;
                self->detail_ = std::move(detail);
                self->markDirty();
            } catch (...) {
                const QString why = state::errorText(std::current_exception());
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
    state::spawnFor(this)(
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
                const QString why = state::errorText(std::current_exception());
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
    state::spawnFor(this)(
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
    state::spawnFor(this)(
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
    shape << QString(logsOn && *logsOn ? u'G' : u'-') << QString(phone() ? u'P' : u'-') << category_;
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
    if (phone()) {
        if (pane_ == Pane::detail)
            buildPhoneThread(column);
        else if (pane_ == Pane::create)
            buildPhoneForm(column);
        else
            buildPhoneList(column);
    } else if (pane_ == Pane::detail) {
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
    addBackRow(column, tr, [this] { backToList(); });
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
            new ui::TextBox(statusAndCategory(tr, *detail_), ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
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
        addAttachLogChip(column);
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
    addErrorLine(column);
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

void SupportView::addAttachLogChip(QVBoxLayout* column) {
    // Only while the server takes support logs (not while that is being asked, nor after it failed).
    const auto* logsOn = read(logs::supportLogsAvailableProvider).value();
    if (!logsOn || !*logsOn) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* chip =
        iconRow(QStringLiteral("support-attach-log"), ui::AppIconName::fileText, tr.t("support.attachLog"),
                busy_ ? std::function<void()>() : std::function<void()>([this] { attachLog(); }));
    chip->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    chip->setFixedHeight(32);
    auto* row = new QHBoxLayout;
    row->addWidget(chip);
    row->addStretch(1);
    column->addLayout(row);
}

void SupportView::addErrorLine(QVBoxLayout* column) {
    if (!error_) return;
    auto* line = ui::makeModalErrorText(read(i18n::translatorProvider).t(error_->toUtf8().constData()));
    line->setObjectName(QStringLiteral("support-error"));
    column->addWidget(line);
}

bool SupportView::phone() const {
    return platform::isMobileShell(this);
}

void SupportView::createOnPhone() {
    const QString subject = subject_.trimmed();
    const QString body = body_.trimmed();
    if (subject.isEmpty() || body.isEmpty() || busy_) return;
    busy_ = true;
    error_.reset();
    markDirty();
    state::spawnFor(this)(
        [](QPointer<SupportView> self, QCoro::Task<SupportTicketDetailPayload> creating) -> QCoro::Task<> {
            try {
                SupportTicketDetailPayload detail = co_await std::move(creating);
                if (!self) co_return;
                self->subject_.clear();
                self->body_.clear();
                self->showCreated(std::move(detail));
            } catch (...) {
                const QString why = state::errorText(std::current_exception());
                log().warning(QStringLiteral("support create.error: ") + why);
                if (!self) co_return;
                self->busy_ = false;
                self->error_ = supportErrorKey(why);
                self->markDirty();
            }
        }(this, container().read(supportControllerProvider.notifier()).create(category_, subject, body)),
        QStringLiteral("support create"));
}

void SupportView::buildPhoneList(QVBoxLayout* column) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const SupportState& s = read(supportControllerProvider);
    if (!s.loaded) {
        column->addWidget(phoneSpinner());
    } else if (s.tickets.empty()) {
        auto* empty = new ui::TextBox(tr.t("support.empty"), ui::TextStyle::of(15).ink(ui::Ink::n300));
        empty->setObjectName(QStringLiteral("support-empty"));
        column->addWidget(empty);
    } else {
        auto* rows = new QWidget;
        rows->setObjectName(QStringLiteral("support-list"));
        auto* items = new QVBoxLayout(rows);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(0);
        bool first = true;
        for (const auto& t : s.tickets) {
            if (!first) items->addWidget(new Hairline);
            first = false;
            const QString id = t.id;
            items->addWidget(makeSupportTicketRow(tr, t, [this, id] { open(id); }));
        }
        column->addWidget(new CappedList(rows, 360));
    }
    column->addSpacing(12);
    auto* create = ui::makePrimaryButton(tr.t("support.new"), [this] {
        pane_ = Pane::create;
        error_.reset();
        markDirty();
    });
    create->setObjectName(QStringLiteral("support-new"));
    column->addWidget(new ui::ModalFooter({create}));
}

void SupportView::buildPhoneThread(QVBoxLayout* column) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    addBackRow(column, tr, [this] { backToList(); });
    if (!detail_ && !error_) column->addWidget(phoneSpinner());
    const bool closed = detail_ && detail_->status == QLatin1String("closed");
    if (detail_) {
        auto* header = new ui::ModalHeader(detail_->subject, statusAndCategory(tr, *detail_));
        header->setObjectName(QStringLiteral("support-thread-title"));
        column->addWidget(header);
        auto* thread = new QWidget;
        thread->setObjectName(QStringLiteral("support-thread"));
        auto* items = new QVBoxLayout(thread);
        // Room at the right for the thin scroll bar.
        items->setContentsMargins(0, 0, 8, 0);
        items->setSpacing(8);
        if (detail_->report) items->addWidget(makeSupportReportBanner(tr, *detail_->report));
        for (const auto& m : detail_->thread) items->addWidget(makePhoneSupportBubble(tr, m));
        auto* list = new CappedList(thread, 320);
        list->followEnd();
        column->addWidget(list);
    }
    if (closed) {
        auto* hint = new ui::TextBox(tr.t("support.closedHint"), ui::TextStyle::of(14).ink(ui::Ink::n300));
        hint->setObjectName(QStringLiteral("support-closed"));
        column->addWidget(hint);
    } else if (detail_) {
        addAttachLogChip(column);
        ui::PhoneDockRowSetup setup;
        setup.hint = tr.t("support.replyHint");
        setup.actionLabel = tr.t("support.send");
        setup.fieldKey = QStringLiteral("support-reply");
        setup.actionKey = QStringLiteral("support-send");
        setup.enabled = !busy_;
        setup.maxLength = 8000;
        setup.maxLines = 6;
        auto* dock = new ui::PhoneDockRow(setup);
        dock->setObjectName(QStringLiteral("support-reply-row"));
        dock->edit()->setPlainText(replyText_);
        dock->edit()->moveCursor(QTextCursor::End);
        // The send action only while there is something to send.
        auto sync = [this, dock] {
            replyText_ = dock->edit()->toPlainText();
            const bool ready = !busy_ && !replyText_.trimmed().isEmpty();
            dock->action()->setAction(ready ? std::function<void()>([this] { send(); }) : nullptr);
        };
        QObject::connect(dock->edit(), &QPlainTextEdit::textChanged, dock, sync);
        sync();
        column->addWidget(dock);
    }
    addErrorLine(column);
}

void SupportView::buildPhoneForm(QVBoxLayout* column) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto toList = [this] {
        pane_ = Pane::list;
        error_.reset();
        markDirty();
    };
    addBackRow(column, tr, busy_ ? std::function<void()>() : std::function<void()>(toList));
    column->addWidget(new ui::ModalHeader(tr.t("support.new")));
    auto* chips = new QWidget;
    auto* wrap = new ui::WrapLayout(8, chips);
    for (const char* c : kCategories) {
        const QString category = QString::fromLatin1(c);
        const bool chosen = category == category_;
        auto* chip = new ui::ChromeButton;
        chip->setObjectName(QStringLiteral("support-category-") + category);
        chip->setRadius(16);
        chip->setFixedHeight(32);
        chip->setActive(chosen);
        chip->setBackgroundOf([chosen](const ui::Tokens& t) {
            return chosen ? std::optional<QColor>(ui::over(t.accent, t.bg, 0.18)) : std::nullopt;
        });
        chip->setBorderColorOf(
            [chosen](const ui::Tokens& t) { return std::optional<QColor>(chosen ? t.accent : t.divider); });
        chip->contentLayout()->setContentsMargins(14, 0, 14, 0);
        auto* label =
            new ui::TextBox(categoryText(tr, category),
                            ui::TextStyle::of(14, 500).lines(1).ink(chosen ? ui::Ink::text : ui::Ink::n300));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        chip->contentLayout()->addWidget(label, 0, Qt::AlignVCenter);
        if (!busy_)
            chip->setOnTap([this, category] {
                category_ = category;
                markDirty();
            });
        wrap->addWidget(chip);
    }
    column->addWidget(chips);
    ui::InputGroup::Options subjectOptions;
    subjectOptions.enabled = !busy_;
    subjectOptions.maxGraphemes = 200;
    subjectOptions.onChanged = [this](const QString& text) { subject_ = text; };
    auto* subject = new ui::InputGroup(tr.t("support.subject"), subjectOptions);
    subject->setObjectName(QStringLiteral("support-subject"));
    subject->setText(subject_);
    column->addWidget(subject);
    ui::InputGroup::Options bodyOptions;
    bodyOptions.enabled = !busy_;
    bodyOptions.minLines = 3;
    bodyOptions.maxLines = 6;
    bodyOptions.maxGraphemes = 8000;
    bodyOptions.onChanged = [this](const QString& text) { body_ = text; };
    auto* body = new ui::InputGroup(tr.t("support.body"), bodyOptions);
    body->setObjectName(QStringLiteral("support-body"));
    body->setText(body_);
    column->addWidget(body);
    addErrorLine(column);
    auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"),
                                           busy_ ? std::function<void()>() : std::function<void()>(toList));
    auto* send = ui::makePrimaryButton(
        tr.t("support.send"),
        busy_ ? std::function<void()>() : std::function<void()>([this] { createOnPhone(); }));
    send->setObjectName(QStringLiteral("support-create"));
    column->addWidget(new ui::ModalFooter({cancel, send}));
}

void registerSupportScreens() {
    settings::settingsSectionMakers.set(shell_slots::SettingsSection::support,
                                        [](QWidget* parent) -> QWidget* { return new SupportView(parent); });
}

}  // namespace talemo::support
