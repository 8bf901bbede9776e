#include "features/servers/dialogs/create_channel_dialog.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/dialogs/server_rights.h"
#include "features/servers/name_rules.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::servers::dialogs {

using M = ServerDialogMetrics;

namespace {

// A kind to choose: icon box, title over hint, radio mark.
class TypeCard : public ui::ChromeButton {
public:
    TypeCard(ui::AppIconName icon, const QString& title, const QString& hint) {
        setMinimumHeight(M::typeCardHeight);
        setRadius(M::typeCardRadius);
        auto* row = contentLayout();
        row->setContentsMargins(M::typeCardSide, M::typeCardTopBottom, M::typeCardSide, M::typeCardTopBottom);
        row->setSpacing(M::typeCardSpacing);
        auto* box = new QWidget;
        box->setFixedSize(M::typeIconBox, M::typeIconBox);
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        icon_ = new ui::AppIcon(icon, M::typeIcon);
        boxLayout->addWidget(icon_, 0, Qt::AlignCenter);
        row->addWidget(box);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(M::titleHintGap);
        texts->addWidget(new ui::TextBox(title, ui::TextStyle::of(M::rowTitle, 500).ink(ui::Ink::text)));
        texts->addWidget(new ui::TextBox(hint, ui::TextStyle::of(M::typeHint).ink(ui::Ink::n400)));
        row->addLayout(texts, 1);
        row->addSpacing(M::typeRadioGap);
        setBackgroundOf([this](const ui::Tokens& t) {
            return selected_ ? std::optional<QColor>(t.surface) : std::nullopt;
        });
        setBorderColorOf([this](const ui::Tokens& t) {
            return selected_ ? t.accent : (state().hovered ? t.step(600) : t.step(800));
        });
    }
    void setSelected(bool selected) {
        selected_ = selected;
        const ui::Tokens& t = ui::tokensOf(this);
        icon_->setColor(selected ? t.text : t.step(400));
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        ChromeButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintClassicRadio(p, QRectF(width() - 12 - 18, (height() - 18) / 2.0, 18, 18), selected_,
                              ui::tokensOf(this));
    }

private:
    ui::AppIcon* icon_;
    bool selected_ = false;
};

class CreateChannelDialog : public DialogView {
public:
    CreateChannelDialog(QWidget* context, ui::Layer& modal, QString serverId, QString type,
                        std::optional<QString> categoryId, bool chooseType)
        : DialogView(context, modal),
          serverId_(std::move(serverId)),
          categoryId_(std::move(categoryId)),
          chooseType_(chooseType),
          type_(std::move(type)) {
        setObjectName(QStringLiteral("create-channel-dialog"));
        titled_ = titledChannelName(type_);
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        watch(net::gatewayConnectionProvider);
        watch(selfRightsDetailProvider);
        header_ = new ui::ModalHeader(title(), subtitle());
        shownSubtitle_ = subtitle();
        column_->addWidget(header_);
        if (chooseType_) {
            for (const char* kind : {"text", "voice", "control"}) {
                const QString k = QString::fromLatin1(kind);
                const ui::AppIconName icon = k == QLatin1String("text")    ? ui::AppIconName::hash
                                             : k == QLatin1String("voice") ? ui::AppIconName::speakerHigh
                                                                           : ui::AppIconName::terminalWindow;
                auto* card =
                    new TypeCard(icon, tr().t(QStringLiteral("channel.kind.") + k),
                                 tr().t(QStringLiteral("channel.kind.") + k + QStringLiteral(".hint")));
                card->setObjectName(QStringLiteral("create-channel-type:") + k);
                card->setOnTap([this, k] { pickType(k); });
                column_->addWidget(card);
                column_->addSpacing(M::typeCardGap);
                cards_.push_back(card);
            }
            column_->addSpacing(M::typeCardGap);
        }
        ui::InputGroup::Options options;
        options.onSubmitted = [this](const QString&) { startSubmit(); };
        options.onChanged = [this](const QString&) { refresh(); };
        emoji_ = makeChannelNameEmojiButton(nullptr, &titled_);
        options.trailing = emoji_;
        name_ = new ui::InputGroup(tr().t(i18n::trKey("channel.create.name")), options);
        line_ = lineOf(name_);
        line_->setObjectName(QStringLiteral("create-channel-name"));
        emoji_->setProperty("line", QVariant::fromValue<QObject*>(line_));
        shapeWhileTyping(line_, [this](const QString& text) { return editChannelName(text, titled_); });
        column_->addWidget(name_);
        roomsGap_ = new QWidget;
        roomsGap_->setFixedHeight(M::roomsGap);
        column_->addWidget(roomsGap_);
        rooms_ = new SwitchRow(tr().t(i18n::trKey("voice.room.entrySwitch")),
                               tr().t(i18n::trKey("voice.room.entrySwitchHint")),
                               QStringLiteral("create-channel-rooms"));
        column_->addWidget(rooms_);
        errorLine_ = new ErrorLine;
        column_->addWidget(errorLine_);
        auto* cancel =
            ui::makeSecondaryButton(tr().t(i18n::trKey("common.cancel")), [this] { closeDialog(); });
        submit_ = ui::makePrimaryButton(tr().t(i18n::trKey("create")), nullptr);
        submit_->setObjectName(QStringLiteral("create-channel-submit"));
        column_->addWidget(new ui::ModalFooter({cancel, submit_}));
        refresh();
    }

protected:
    void refresh() override {
        const QString sub = subtitle();
        if (sub != shownSubtitle_) {
            auto* header = new ui::ModalHeader(title(), sub);
            column_->replaceWidget(header_, header);
            header_->deleteLater();
            header_ = header;
            shownSubtitle_ = sub;
        }
        const bool control = controlOffered();
        for (auto* card : cards_) {
            const QString kind = card->objectName().section(QLatin1Char(':'), 1);
            card->setSelected(kind == type_);
            card->setVisible(kind != QLatin1String("control") || control);
        }
        line_->setPlaceholderText(type_ == QLatin1String("control") ? QStringLiteral("Zazed #1")
                                  : type_ == QLatin1String("voice") ? QStringLiteral("Voice")
                                                                    : QStringLiteral("general"));
        const bool roomsShown = type_ == QLatin1String("voice") && featureServed(container(), "tempRooms");
        roomsGap_->setVisible(roomsShown);
        rooms_->setVisible(roomsShown);
        rooms_->setValue(
            createsRooms_, busy_ ? std::function<void(bool)>() : [this](bool on) {
                createsRooms_ = on;
                refresh();
            });
        errorLine_->setText(error_);
        submit_->setLabel(busy_                               ? QStringLiteral("...")
                          : type_ == QLatin1String("control") ? tr().t(i18n::trKey("control.create.next"))
                                                              : tr().t(i18n::trKey("create")));
        const bool can = !busy_ && !nameToSend().isEmpty();
        submit_->setOnTap(can ? std::function<void()>([this] { startSubmit(); }) : nullptr);
    }

private:
    QString title() const {
        if (chooseType_) return tr().t(i18n::trKey("channel.create"));
        return tr().t(type_ == QLatin1String("voice") ? i18n::trKey("channel.createVoice")
                                                      : i18n::trKey("channel.createText"));
    }
    QString subtitle() const {
        if (!categoryId_) return {};
        const ServerChannelsState channels = read(serverChannelsProvider);
        if (!channels.categories) return {};
        for (const auto& c : *channels.categories) {
            if (c.id == *categoryId_ && c.name && !c.name->isEmpty()) {
                return tr().t(i18n::trKey("channel.inCategory"), {{"category", *c.name}});
            }
        }
        return {};
    }
    bool controlOffered() const {
        if (!featureServed(container(), "control")) return false;
        const DetailPtr detail = read(selfRightsDetailProvider);
        if (!detail || detail->id != serverId_) return false;
        const auto user = read(accounts::authControllerProvider).user;
        return permissions::can(detail.get(), user ? std::optional<QString>(user->id) : std::nullopt,
                                QStringLiteral("manage_control"));
    }
    void pickType(const QString& type) {
        if (type == type_) return;
        type_ = type;
        titled_ = titledChannelName(type_);
        const QString text = line_->text();
        const QString shaped = editChannelName(text, titled_);
        if (shaped != text) {
            line_->selectAll();
            line_->insert(shaped);
        }
        refresh();
    }
    QString nameToSend() const {
        const QString name = normalizeChannelName(line_->text(), titled_);
        if (!name.isEmpty()) return name;
        if (type_ == QLatin1String("voice") && createsRooms_ && rooms_->isVisibleTo(this)) {
            return tr().t(i18n::trKey("voice.room.entryDefaultName"));
        }
        return {};
    }
    void startSubmit() { state::spawnFor(this)(submit(), QStringLiteral("createChannel submit")); }

    QCoro::Task<> submit() {
        const QString name = nameToSend();
        if (name.isEmpty() || busy_) co_return;
        busy_ = true;
        error_.clear();
        refresh();
        QPointer<CreateChannelDialog> self(this);
        state::ProviderContainer* container = &this->container();
        QPointer<QWidget> window(this->window());
        const bool rooms = type_ == QLatin1String("voice") && createsRooms_;
        std::exception_ptr failure;
        std::optional<contracts::ChannelPayload> created;
        auto& channels = container->read(serverChannelsProvider.notifier());
        // The dialog waits for its channel: the wait ends when the dialog closes or the account goes.
        const state::Owner owner(self.data(), channels.aliveToken());
        try {
            auto create =
                state::owned(owner, channels.createChannel(serverId_, name, categoryId_, rooms, type_));
            created = co_await create;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            const QString serverId = serverId_;
            closeDialog();
            // A new control channel goes on to its connection settings.
            if (created->type == QLatin1String("control") && window) {
                shell_slots::openShell(shell_slots::ShellOpener::controlSettings, *container, window,
                                       {.serverId = serverId,
                                        .channelId = created->id,
                                        .section = QStringLiteral("connections")});
            }
            co_return;
        }
        error_ = serverErrorText(tr(), failure);
        busy_ = false;
        refresh();
    }

    QString serverId_;
    std::optional<QString> categoryId_;
    bool chooseType_;
    QString type_;
    bool titled_ = false;
    bool createsRooms_ = false;
    bool busy_ = false;
    QString error_;
    QString shownSubtitle_;
    QVBoxLayout* column_;
    QWidget* header_;
    std::vector<TypeCard*> cards_;
    ui::InputGroup* name_;
    QLineEdit* line_;
    ui::ChromeButton* emoji_;
    QWidget* roomsGap_;
    SwitchRow* rooms_;
    ErrorLine* errorLine_;
    ui::AppButton* submit_;
};

}  // namespace

void insertChannelNameEmoji(QLineEdit* line, const QString& emoji, bool titled) {
    insertShaped(line, emoji, [titled](const QString& text) { return editChannelName(text, titled); });
}

ui::ChromeButton* makeChannelNameEmojiButton(QLineEdit* line, bool* titled) {
    auto* button = new ui::ChromeButton;
    button->setObjectName(QStringLiteral("channel-name-emoji"));
    button->setFixedSize(M::emojiButton, M::emojiButton);
    button->setRadius(M::emojiButtonRadius);
    button->setContentsMargins(0, 0, M::emojiButtonRight, 0);
    auto* icon = new ui::AppIcon(ui::AppIconName::emoji, M::emojiIcon);
    button->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    button->setOnState([button, icon](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(button);
        icon->setColor(s.hovered || s.focused ? t.text : t.step(400));
    });
    if (line) button->setProperty("line", QVariant::fromValue<QObject*>(line));
    button->setOnTap([button, titled] {
        auto* target = qobject_cast<QLineEdit*>(button->property("line").value<QObject*>());
        auto* env = &ui::envOf(button);
        if (!target || !env->container()) return;
        (void)titled;
        shell_slots::openShell(shell_slots::ShellOpener::emojiPanel, *env->container(), button,
                               {.id = QStringLiteral("channel-name")});
    });
    return button;
}

ui::Layer* showCreateChannelDialog(QWidget* context, QString serverId, QString type,
                                   std::optional<QString> categoryId, bool chooseType) {
    return openDialog(
        context, 520, [context, serverId, type, categoryId, chooseType](ui::Layer& modal) -> QWidget* {
            return new CreateChannelDialog(context, modal, serverId, type, categoryId, chooseType);
        });
}

}  // namespace talemo::servers::dialogs
