#include "features/calls/rooms/screens/guest_call_room_create.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/config/legal_links.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/api_exception.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/calls/rooms/guest_call_room_entry.h"
#include "features/calls/rooms/guest_session.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::calls {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

constexpr int dialogWidth = 520;
const QString termsMarker = QStringLiteral("<terms>");

// The room the server says this device has open already, as far as it says.
struct OpenRoom {
    std::optional<QString> code;
    QString name;
    int count = 0;
};

OpenRoom openRoomOf(const Json* value) {
    OpenRoom room;
    if (!value || !value->is_object()) return room;
    const auto code = value->find("code");
    if (code != value->end() && code->is_string())
        room.code = QString::fromStdString(code->get<std::string>());
    const auto name = value->find("name");
    if (name != value->end() && name->is_string())
        room.name = QString::fromStdString(name->get<std::string>());
    const auto count = value->find("count");
    if (count != value->end() && count->is_number()) room.count = int(std::lround(count->get<double>()));
    return room;
}

// The legal line: the text around the "<terms>" marker, the marker itself a link to the terms page.
QWidget* legalLine(const i18n::Translator& tr, state::ProviderContainer& graph, bool joining) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("call-room-create-legal"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    const ui::TextStyle small = ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400);
    const QString text = joining ? tr.t("callRoom.guestJoin.legal", {{"terms", termsMarker}})
                                 : tr.t("callRoom.guestCreate.legal", {{"terms", termsMarker}});
    const int at = text.indexOf(termsMarker);
    if (at < 0) {
        row->addWidget(new ui::TextBox(text, small));
    } else {
        if (at > 0) row->addWidget(new ui::TextBox(text.left(at), small));
        auto* link = new ui::ChromeButton;
        link->setObjectName(QStringLiteral("call-room-create-terms"));
        link->setCursor(Qt::PointingHandCursor);
        link->contentLayout()->addWidget(
            new ui::TextBox(tr.t("callRoom.guestCreate.legalTerms"), small.ink(ui::Ink::accent)));
        const config::LegalLinkOpener open = graph.read(config::legalLinkOpenerProvider);
        link->setOnTap([open] { open(config::legalDocumentUrl(config::LegalDocument::terms)); });
        row->addWidget(link);
        const QString after = text.mid(at + termsMarker.size());
        if (!after.isEmpty()) row->addWidget(new ui::TextBox(after, small));
    }
    row->addStretch(1);
    return line;
}

class CreateDialog : public QWidget {
public:
    CreateDialog(state::ProviderContainer& graph, ui::Layer& layer, QString joinCode)
        : graph_(graph), layer_(&layer), joinCode_(std::move(joinCode)) {
        setObjectName(joining() ? QStringLiteral("call-room-guest-join")
                                : QStringLiteral("call-room-create"));
        const i18n::Translator tr = graph.read(i18n::translatorProvider);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(
            new ui::ModalHeader(tr.t(joining() ? "callRoom.guestJoin.title" : "callRoom.signIn.title"),
                                tr.t(joining() ? "callRoom.guestJoin.sub" : "callRoom.guestCreate.sub")));
        ui::InputGroup::Options nameOptions;
        nameOptions.maxGraphemes = 64;
        nameOptions.onChanged = [this](const QString&) { nameEdited(); };
        nameOptions.onSubmitted = [this](const QString&) {
            if (joining())
                submit();
            else if (title_)
                title_->field()->setFocus();
        };
        name_ = new ui::InputGroup(tr.t("callRoom.guestCreate.name"), nameOptions);
        name_->setObjectName(QStringLiteral("call-room-create-name-group"));
        name_->field()->setObjectName(QStringLiteral("call-room-create-name"));
        column->addWidget(name_);
        nameHint_ =
            new ui::TextBox(tr.t("callRoom.guestCreate.nameHint"), ui::TextStyle::of(12).ink(ui::Ink::n400));
        nameHint_->setObjectName(QStringLiteral("call-room-create-name-hint"));
        column->addWidget(nameHint_);
        if (!joining()) {
            ui::InputGroup::Options titleOptions;
            titleOptions.maxGraphemes = 32;
            titleOptions.onSubmitted = [this](const QString&) { submit(); };
            title_ = new ui::InputGroup(tr.t("callRoom.guestCreate.title"), titleOptions);
            title_->setObjectName(QStringLiteral("call-room-create-title-group"));
            title_->field()->setObjectName(QStringLiteral("call-room-create-title"));
            column->addWidget(title_);
        }
        error_ = ui::makeModalErrorText({});
        error_->setObjectName(QStringLiteral("call-room-create-error"));
        error_->hide();
        column->addWidget(error_);
        button_ = ui::makePrimaryButton(tr.t(joining() ? "callRoom.guestJoin.join" : "callRoom.create"),
                                        [this] { submit(); });
        button_->setObjectName(QStringLiteral("call-room-create-submit"));
        column->addWidget(new ui::ModalFooter({button_}));
        column->addWidget(legalLine(tr, graph, joining()));
        nameEdited();
        // The name takes the focus once the modal shows (and has taken the focus itself).
        QTimer::singleShot(0, this, [this] { name_->field()->setFocus(); });
    }

private:
    bool joining() const { return !joinCode_.isEmpty(); }

    void nameEdited() {
        if (!title_) return;
        const auto name = guestNameOf(name_->text());
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        if (auto* line = title_->findChild<QLineEdit*>())
            line->setPlaceholderText(tr.t("callRoom.guestCreate.titlePlaceholder",
                                          {{"name", name.value_or(QStringLiteral("…"))}}));
    }

    void setBusy(bool busy) {
        busy_ = busy;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        const QString label = tr.t(joining() ? "callRoom.guestJoin.join" : "callRoom.create");
        button_->setLabel(busy ? label + QStringLiteral("…") : label);
        button_->setEnabled(!busy);
    }

    void showError(const QString& text) {
        error_->setText(text);
        error_->setVisible(!text.isEmpty());
    }

    void submit() {
        if (busy_) return;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        const auto name = guestNameOf(name_->text());
        if (!name) {
            name_->setError(tr.t("guest.register.nameInvalid"));
            nameHint_->hide();
            return;
        }
        name_->setError({});
        nameHint_->show();
        if (joining())
            run([code = joinCode_, n = *name](GuestCallRoomEntry& entry) { return entry.join(code, n); });
        else
            run([n = *name, title = title_->text()](GuestCallRoomEntry& entry) {
                return entry.create(n, title, false);
            });
    }

    using Action = std::function<QCoro::Task<>(GuestCallRoomEntry&)>;

    void run(Action action) {
        setBusy(true);
        showError({});
        state::spawnFor(this)(running(this, std::move(action)), QStringLiteral("callRooms guestCreate"));
    }

    static QCoro::Task<> running(QPointer<CreateDialog> self, Action action) {
        GuestCallRoomEntry entry([self]() -> state::ProviderContainer* {
            return self && !self->graph_.disposed() ? &self->graph_ : nullptr;
        });
        std::exception_ptr failure;
        try {
            co_await action(entry);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (self && self->layer_) self->layer_->close();
            co_return;
        }
        if (const auto refusal = net::apiRefusal(failure)) {
            log().info(QStringLiteral("callRooms.guestCreate.refused status=") + refusal->statusText() +
                       QStringLiteral(" message=") + refusal->message);
            if (refusal->message == QStringLiteral("call_room_guests_off") && self &&
                !self->graph_.disposed())
                self->graph_.read(callRoomGuestsSwitchProvider.notifier()).off();
            if (!self) co_return;
            self->setBusy(false);
            if (refusal->message == QStringLiteral("call_room_exists") && !self->joining()) {
                state::spawnFor(self.data())(stillOpen(self, openRoomOf(refusal->field("room"))),
                                             QStringLiteral("callRooms guestCreate"));
                co_return;
            }
            self->showError(guestCallRoomRefusal(self->graph_.read(i18n::translatorProvider), failure));
            co_return;
        }
        log().warning(QStringLiteral("callRooms.guestCreate.failed: ") + state::errorText(failure));
        if (!self) co_return;
        self->setBusy(false);
        self->showError(self->graph_.read(i18n::translatorProvider).t("callRoom.error.failed"));
    }

    // This device has a room open already: back into it, or a new one in its place.
    static QCoro::Task<> stillOpen(QPointer<CreateDialog> self, OpenRoom room) {
        const auto name = guestNameOf(self->name_->text());
        if (!name) co_return;
        const i18n::Translator tr = self->graph_.read(i18n::translatorProvider);
        ui::ModalOptions options;
        options.width = dialogWidth;
        auto asking = ui::showAppModal<bool>(
            self,
            [tr, room](ui::Layer& layer) -> QWidget* {
                auto* box = new QWidget;
                box->setObjectName(QStringLiteral("call-room-exists"));
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(new ui::ModalHeader(tr.t("callRoom.exists.title", {{"call", room.name}})));
                column->addWidget(new ui::ModalBody(tr.plural("callRoom.exists.body", room.count,
                                                              {{"call", room.name}, {"count", room.count}})));
                std::vector<QWidget*> buttons;
                if (room.code) {
                    auto* go =
                        ui::makeSecondaryButton(tr.t("callRoom.exists.go"), [&layer] { layer.close(false); });
                    go->setObjectName(QStringLiteral("call-room-exists-go"));
                    buttons.push_back(go);
                }
                auto* replace = ui::makePrimaryButton(
                    tr.t("callRoom.exists.replace"), [&layer] { layer.close(true); }, true);
                replace->setObjectName(QStringLiteral("call-room-exists-replace"));
                buttons.push_back(replace);
                column->addWidget(new ui::ModalFooter(buttons));
                return box;
            },
            options);
        const std::optional<bool> answer = co_await std::move(asking);
        if (!answer || !self) co_return;
        if (*answer)
            self->run([n = *name, title = self->title_->text()](GuestCallRoomEntry& entry) {
                return entry.create(n, title, true);
            });
        else if (room.code)
            self->run(
                [n = *name, code = *room.code](GuestCallRoomEntry& entry) { return entry.join(code, n); });
    }

    state::ProviderContainer& graph_;
    QPointer<ui::Layer> layer_;
    QString joinCode_;
    ui::InputGroup* name_ = nullptr;
    ui::InputGroup* title_ = nullptr;
    ui::TextBox* nameHint_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::AppButton* button_ = nullptr;
    bool busy_ = false;
};

}  // namespace

QString guestCallRoomRefusal(const i18n::Translator& tr, const std::exception_ptr& failure) {
    if (const auto refusal = net::apiRefusal(failure)) {
        const QString& m = refusal->message;
        if (m == QStringLiteral("call_room_guests_off")) return tr.t("callRoom.guestCreate.off");
        if (m == QStringLiteral("call_room_guest_name")) return tr.t("guest.register.nameInvalid");
        if (m == QStringLiteral("call_room_guest_entries")) return tr.t("callRoom.guestCreate.entries");
        if (m == QStringLiteral("call_room_too_often")) {
            // A key of its own on purpose: "callRoom.error.tooOften" counts the rooms a member may open in a
            // day, while a guest device is told in how many minutes it may open the next one.
            int minutes = 60;
            if (const Json* v = refusal->field("minutes"); v && v->is_number())
                minutes = int(std::lround(v->get<double>()));
            return tr.plural("callRoom.error.tooOftenWait", minutes, {{"count", minutes}});
        }
        if (m == QStringLiteral("call_room_bad_name")) return tr.t("callRoom.error.badName");
        if (m == QStringLiteral("call_room_link_dead")) return tr.t("callRoom.error.linkDead");
        if (m == QStringLiteral("call_room_closed")) return tr.t("callRoom.error.closed");
        if (m == QStringLiteral("call_room_day")) return tr.t("callRoom.error.day");
        if (m == QStringLiteral("call_room_full")) return tr.t("callRoom.error.full");
    }
    return tr.t("callRoom.error.failed");
}

void openCallRoomCreate(QWidget* context, const QString& joinCode) {
    if (!context) return;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph || graph->disposed()) return;
    ui::ModalOptions options;
    options.width = dialogWidth;
    ui::openAppModal(
        context,
        [graph, joinCode](ui::Layer& layer) -> QWidget* { return new CreateDialog(*graph, layer, joinCode); },
        options);
}

void registerGuestCallRoomCreate() {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::guestCallRoomCreate,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& a) {
            openCallRoomCreate(from, a.id);
        });
}

}  // namespace talemo::calls
