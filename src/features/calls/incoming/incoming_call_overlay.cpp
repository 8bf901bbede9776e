#include "features/calls/incoming/incoming_call_overlay.h"

#include "features/calls/incoming/incoming_call_phone.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/incoming/incoming_call_metrics.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/screens/settings_frame.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/capsule.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {

using CardM = IncomingCardMetrics;

const logging::Logger& callLog() {
    return logging::AppLogger::root();
}

QString avatarUrlFor(state::ProviderContainer& graph, const std::optional<QString>& avatarId) {
    if (!avatarId || avatarId->isEmpty()) return {};
    try {
        const auto rest = graph.read(accounts::sharedRestClientProvider);
        if (rest) return rest->mediaObjectUrl(*avatarId).value_or(QString());
    } catch (const std::exception&) {
    }
    return {};
}

// The caller's avatar inside a glowing accent halo that breathes out once every 1600 ms.
class HaloAvatar : public QWidget {
public:
    HaloAvatar(ui::AvatarSpec spec, QWidget* parent) : QWidget(parent) {
        setFixedSize(int(spec.size) + 2 * CardM::halo, int(spec.size) + 2 * CardM::halo);
        avatar_ = new ui::Avatar(std::move(spec), this);
        avatar_->setObjectName(QStringLiteral("call-incoming-avatar"));
        avatar_->move(CardM::halo, CardM::halo);
        halo_ = new ui::MglowHalo(avatar_, ui::tokensOf(parent).accent, CardM::haloSpread,
                                  std::chrono::milliseconds(CardM::haloPeriodMs));
        halo_->setActive(true);
    }
    const ui::MglowHalo* halo() const { return halo_; }

private:
    ui::Avatar* avatar_;
    ui::MglowHalo* halo_;
};

// The small round dot between the reply toggle and accepting with the camera.
class CardDot : public QWidget {
public:
    explicit CardDot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("call-incoming-dot"));
        setFixedSize(CardM::dot, CardM::dot);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).step(400));
        p.drawEllipse(QRectF(rect()));
    }
};

ui::ChromeButton* answerButton(const QString& key, ui::AppIconName icon, const QString& label, bool primary,
                               QWidget* parent) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setRadius(CardM::answerRadius);
    button->setMinimumHeight(CardM::answerHeight);
    button->setTooltip(label);
    auto* row = button->contentLayout();
    row->setContentsMargins(CardM::answerSide, 0, CardM::answerSide, 0);
    row->setSpacing(CardM::answerIconGap);
    auto* glyph = new ui::AppIcon(icon, CardM::answerIcon, std::nullopt, button);
    glyph->setFixedSize(CardM::answerIcon, CardM::answerIcon);
    auto* text =
        new ui::TextBox(label, ui::TextStyle::of(CardM::answerText, primary ? 500 : 400).lines(1), button);
    text->setObjectName(key + QStringLiteral("-label"));
    row->addStretch(1);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (primary) {
        button->setFeedback(ui::ChromeFeedback::overlay);
        button->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    } else {
        button->setBackgroundOf(
            [](const ui::Tokens& t) { return std::optional<QColor>(ui::over(t.danger, t.surface, 0.16)); });
        button->setBorderColorOf(
            [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.danger, 0.45)); });
    }
    button->setOnState([button, glyph, text, primary](const ui::ChromeState&) {
        const ui::Tokens& t = ui::tokensOf(button);
        const QColor ink = primary ? QColor(Qt::white) : t.dangerInk;
        glyph->setColor(ink);
        text->setStyle(text->style().ink(ink));
    });
    return button;
}

ui::ChromeButton* textButton(const QString& key, ui::AppIconName icon, const QString& label,
                             QWidget* parent) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setRadius(CardM::textButtonRadius);
    button->setMinimumHeight(CardM::textButtonHeight);
    auto* row = button->contentLayout();
    row->setContentsMargins(CardM::textButtonSide, 0, CardM::textButtonSide, 0);
    row->setSpacing(CardM::textButtonIconGap);
    auto* glyph = new ui::AppIcon(icon, CardM::textButtonIcon, std::nullopt, button);
    glyph->setFixedSize(CardM::textButtonIcon, CardM::textButtonIcon);
    auto* text = new ui::TextBox(label, ui::TextStyle::of(CardM::textButtonText).lines(1), button);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    button->setOnState([button, glyph, text](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(button);
        const QColor ink = s.active || (s.enabled && (s.hovered || s.pressed)) ? t.text : t.step(400);
        glyph->setColor(ink);
        text->setStyle(text->style().ink(ink));
    });
    return button;
}

// The backdrop behind the card: the window's ground dimmed, taking every tap and doing nothing with it.
class IncomingScrim : public QWidget {
public:
    explicit IncomingScrim(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("call-incoming-scrim"));
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tint(ui::tokensOf(this).bg, CardM::scrimShare));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
};

}  // namespace

// The card in the middle of the window.
class IncomingCallCard : public QWidget {
public:
    explicit IncomingCallCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("call-incoming-card"));
        setFixedWidth(CardM::width);
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(CardM::paddingSide, CardM::paddingTop, CardM::paddingSide,
                                    CardM::paddingBottom);
        column_->setSpacing(CardM::spacing);
    }
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CardM::radius, CardM::radius);
        p.fillPath(path, t.surface);
        p.setPen(QPen(t.panelShadow.ring.isValid() ? t.panelShadow.ring : t.divider, 1));
        p.drawPath(path);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    QVBoxLayout* column_;
};

IncomingCallOverlay::IncomingCallOverlay(state::ProviderContainer& graph, QWidget* parent)
    : QWidget(parent), graph_(graph) {
    setObjectName(QStringLiteral("IncomingCallOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    scrim_ = new IncomingScrim(this);
    // The frame shows its layers: without a call this one lets every press through to the window below.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    subscription_ = graph_.listen(
        state::select(voice::voiceControllerProvider,
                      [](const voice::VoiceUiState& s) { return s.incomingCall; }),
        [this](const std::optional<voice::IncomingCall>*, const std::optional<voice::IncomingCall>& next) {
            follow(next);
        },
        true);
    translator_ = graph_.listen(i18n::translatorProvider, [this](const auto*, const auto&) {
        if (call_) rebuild();
    });
}

IncomingCallOverlay::~IncomingCallOverlay() {
    subscription_.close();
    translator_.close();
    if (coverTold_) {
        state::ProviderContainer* graph = &graph_;
        state::scheduleMicrotask([graph] {
            if (graph->disposed()) return;
            graph->read(shell_slots::incomingRingCoverProvider.notifier()).set(false);
        });
    }
}

void IncomingCallOverlay::follow(const std::optional<voice::IncomingCall>& call) {
    if (call == call_) return;
    const bool was = call_.has_value();
    call_ = call;
    // Another call or none: the reply starts empty and the replies closed.
    replyText_.clear();
    repliesOpen_ = false;
    if (call_ && !was) restoreFocus_ = QApplication::focusWidget();
    tellHeader(call_.has_value() && !phoneShell());
    rebuild();
    if (!call_ && restoreFocus_) {
        QPointer<QWidget> back = restoreFocus_;
        restoreFocus_.clear();
        QMetaObject::invokeMethod(
            this,
            [back] {
                if (back && back->isVisible()) back->setFocus();
            },
            Qt::QueuedConnection);
    }
}

void IncomingCallOverlay::tellHeader(bool value) {
    if (value == coverTold_) return;
    coverTold_ = value;
    if (coverPending_) return;
    coverPending_ = true;
    // After the frame: the cover is never written while a screen builds.
    QPointer<IncomingCallOverlay> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->coverPending_ = false;
            if (self->graph_.disposed()) return;
            self->graph_.read(shell_slots::incomingRingCoverProvider.notifier()).set(self->coverTold_);
        },
        Qt::QueuedConnection);
}

void IncomingCallOverlay::dropPhone() {
    delete ring_;
    ring_ = nullptr;
    delete sheet_;
    sheet_ = nullptr;
    phoneCall_.reset();
}

void IncomingCallOverlay::rebuildPhone() {
    const voice::IncomingCall call = *call_;
    if (!ring_ || phoneCall_ != call_) {
        dropPhone();
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        QPointer<IncomingCallOverlay> self(this);
        state::ProviderContainer* graph = &graph_;
        PhoneRingActions actions;
        actions.decline = [graph] {
            auto& voice = graph->read(voice::voiceControllerProvider.notifier());
            state::spawnFor(voice.aliveToken())(voice.declineIncomingCall(),
                                                QStringLiteral("incoming call decline"));
        };
        actions.accept = [self, call] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->accept(call, false), QStringLiteral("incoming call accept"));
            }
        };
        if (call.video)
            actions.acceptVideo = [self, call] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(self->accept(call, true),
                                           QStringLiteral("incoming call accept video"));
                }
            };
        actions.reply = [self] {
            if (self) self->toggleReplies();
        };
        ring_ = new PhoneRing(call, avatarUrlFor(graph_, call.avatarId), tr, actions, this);
        PhoneReplyList list;
        list.templates = {tr.t("call.reply.t1"), tr.t("call.reply.t2"), tr.t("call.reply.t3")};
        list.hint = tr.t("call.reply.custom");
        list.sendLabel = tr.t("call.reply.send");
        list.text = replyText_;
        list.onText = [self](const QString& t) {
            if (self) self->replyText_ = t;
        };
        list.onSubmit = [self, call](const QString& text) {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->reply(call, text), QStringLiteral("incoming call reply"));
            }
        };
        sheet_ = new PhoneReplySheet(
            std::move(list),
            [self] {
                if (!self || !self->repliesOpen_) return;
                self->repliesOpen_ = false;
                self->rebuild();
            },
            this);
        phoneCall_ = call_;
    }
    if (parentWidget()) setGeometry(parentWidget()->rect());
    ring_->setGeometry(rect());
    sheet_->setGeometry(rect());
    ring_->show();
    sheet_->raise();
    sheet_->setOpen(repliesOpen_);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    show();
    raise();
}

void IncomingCallOverlay::rebuild() {
    delete card_;
    card_ = nullptr;
    if (!call_) {
        dropPhone();
        scrim_->hide();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        hide();
        goHome();
        return;
    }
    lift();
    if (phoneShell()) {
        // The phone ring fills the screen itself.
        scrim_->hide();
        rebuildPhone();
        return;
    }
    dropPhone();
    const voice::IncomingCall call = *call_;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    card_ = new IncomingCallCard(this);
    auto* column = card_->column();

    ui::AvatarSpec spec;
    spec.size = CardM::avatar;
    spec.name = call.displayName.value_or(call.userId);
    spec.userId = call.userId;
    spec.imageUrl = avatarUrlFor(graph_, call.avatarId);
    column->addWidget(new HaloAvatar(spec, card_), 0, Qt::AlignHCenter);

    auto* nameRow = new QWidget(card_);
    auto* nameBox = new QHBoxLayout(nameRow);
    nameBox->setContentsMargins(0, CardM::nameTop, 0, 0);
    nameBox->setSpacing(0);
    nameBox->addStretch(1);
    auto* name = new ui::TextBox(
        spec.name, ui::TextStyle::of(CardM::nameText, 500).lines(1).ink(ui::Ink::text), nameRow);
    name->setObjectName(QStringLiteral("call-incoming-name"));
    nameBox->addWidget(name, 0, Qt::AlignBaseline);
    if (call.discriminator) {
        auto* tag =
            new ui::TextBox(QStringLiteral(" #") + *call.discriminator,
                            ui::TextStyle::of(CardM::discriminatorText).lines(1).ink(ui::Ink::n400), nameRow);
        tag->setObjectName(QStringLiteral("call-incoming-discriminator"));
        nameBox->addWidget(tag, 0, Qt::AlignBaseline);
    }
    nameBox->addStretch(1);
    column->addWidget(nameRow);

    ui::TextStyle kindStyle = ui::TextStyle::of(CardM::kindText).lines(1).ink(ui::Ink::n300);
    kindStyle.align = Qt::AlignHCenter;
    auto* kind = new ui::TextBox(call.video ? tr.t("call.incoming.video") : tr.t("call.incoming.voice"),
                                 kindStyle, card_);
    kind->setObjectName(QStringLiteral("call-incoming-kind"));
    column->addWidget(kind);

    QPointer<IncomingCallOverlay> self(this);
    state::ProviderContainer* graph = &graph_;
    auto* answers = new QWidget(card_);
    auto* answerRow = new QHBoxLayout(answers);
    answerRow->setContentsMargins(0, CardM::answersTop, 0, 0);
    answerRow->setSpacing(CardM::answersSpacing);
    auto* decline = answerButton(QStringLiteral("call-decline"), ui::AppIconName::signOut,
                                 tr.t("call.incoming.decline"), false, answers);
    decline->setOnTap([graph] {
        auto& voice = graph->read(voice::voiceControllerProvider.notifier());
        state::spawnFor(voice.aliveToken())(voice.declineIncomingCall(),
                                            QStringLiteral("incoming call decline"));
    });
    auto* accept = answerButton(QStringLiteral("call-accept"), ui::AppIconName::phoneFill,
                                tr.t("call.incoming.accept"), true, answers);
    accept->setOnTap([self, call] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(self->accept(call, false), QStringLiteral("incoming call accept"));
        }
    });
    answerRow->addWidget(decline, 1);
    answerRow->addWidget(accept, 1);
    column->addWidget(answers);

    auto* extras = new QWidget(card_);
    extras->setMinimumHeight(CardM::extrasHeight);
    auto* extraRow = new QHBoxLayout(extras);
    extraRow->setContentsMargins(0, CardM::extrasTop, 0, 0);
    extraRow->setSpacing(CardM::extrasSpacing);
    extraRow->addStretch(1);
    auto* toggle = textButton(QStringLiteral("call-reply-toggle"), ui::AppIconName::chatText,
                              tr.t("call.reply.toggle"), extras);
    toggle->setActive(repliesOpen_);
    toggle->setOnTap([self] {
        if (self) self->toggleReplies();
    });
    extraRow->addWidget(toggle);
    // Accepting with the camera is offered whatever the caller started, unless the device list holds no
    // camera.
    if (!noCameraListed(graph_)) {
        extraRow->addWidget(new CardDot(extras), 0, Qt::AlignVCenter);
        auto* video = textButton(QStringLiteral("call-accept-video"), ui::AppIconName::videoCamera,
                                 tr.t("call.incoming.acceptVideo"), extras);
        video->setOnTap([self, call] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->accept(call, true),
                                       QStringLiteral("incoming call accept video"));
            }
        });
        extraRow->addWidget(video);
    }
    extraRow->addStretch(1);
    column->addWidget(extras);

    if (repliesOpen_) {
        auto* replies = new QWidget(card_);
        replies->setObjectName(QStringLiteral("call-replies"));
        auto* list = new QVBoxLayout(replies);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(CardM::repliesSpacing);
        const char* templates[] = {i18n::trKey("call.reply.t1"), i18n::trKey("call.reply.t2"),
                                   i18n::trKey("call.reply.t3")};
        for (int i = 0; i < 3; ++i) {
            const QString text = tr.t(templates[i]);
            auto* row = new ui::ChromeButton(replies);
            row->setObjectName(QStringLiteral("call-reply-template-") + QString::number(i));
            row->setRadius(CardM::templateRadius);
            row->setMinimumHeight(CardM::templateHeight);
            row->contentLayout()->setContentsMargins(CardM::templateSide, 0, CardM::templateSide, 0);
            auto* label = new ui::TextBox(
                text, ui::TextStyle::of(CardM::templateText).lines(CardM::templateLines).ink(ui::Ink::n200),
                row);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
            row->setOnTap([self, call, text] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(self->reply(call, text), QStringLiteral("incoming call reply"));
                }
            });
            list->addWidget(row);
        }
        // The composer's capsule in its compact form around the field and its send button, in its focused
        // look while the field has the focus.
        auto* capsule = new ui::Capsule(replies);
        capsule->setObjectName(QStringLiteral("call-reply-capsule"));
        capsule->setMinimumHeight(CardM::capsuleHeight);
        capsule->setTopInset(CardM::capsuleTop);
        auto* capsuleRow = new QHBoxLayout(capsule);
        capsuleRow->setContentsMargins(CardM::capsuleLeft, CardM::capsuleTop, CardM::capsuleRight, 0);
        capsuleRow->setSpacing(CardM::capsuleSpacing);
        auto* field = new QLineEdit(capsule);
        field->setObjectName(QStringLiteral("call-reply-field"));
        field->setPlaceholderText(tr.t("call.reply.custom"));
        field->setFrame(false);
        {
            const ui::Tokens& t = ui::tokensOf(this);
            field->setStyleSheet(
                QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                    .arg(t.text.name()));
        }
        field->setText(replyText_);
        capsule->setField(field);
        QFont font = field->font();
        font.setPixelSize(CardM::fieldText);
        field->setFont(font);
        QObject::connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { replyText_ = t; });
        QObject::connect(field, &QLineEdit::returnPressed, this, [self, call, field] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->reply(call, field->text()),
                                       QStringLiteral("incoming call reply"));
            }
        });
        capsuleRow->addWidget(field, 1);
        auto* send = new ui::ChromeButton(capsule);
        send->setObjectName(QStringLiteral("call-reply-send"));
        send->setCircle(true);
        send->setFixedSize(CardM::send, CardM::send);
        send->setTooltip(tr.t("call.reply.send"));
        send->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
        auto* sendGlyph = new ui::AppIcon(ui::AppIconName::arrowUp, CardM::sendIcon, QColor(Qt::white), send);
        sendGlyph->setFixedSize(CardM::sendIcon, CardM::sendIcon);
        send->contentLayout()->addWidget(sendGlyph, 0, Qt::AlignCenter);
        send->setOnTap([self, call, field] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->reply(call, field->text()),
                                       QStringLiteral("incoming call reply"));
            }
        });
        capsuleRow->addWidget(send);
        list->addWidget(capsule);
        column->addWidget(replies);
    }

    card_->adjustSize();
    if (parentWidget()) setGeometry(parentWidget()->rect());
    placeCard();
    scrim_->show();
    scrim_->lower();
    card_->show();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    show();
    raise();
    // The focus moves into the card once it is shown.
    QPointer<IncomingCallCard> cardGuard(card_);
    QMetaObject::invokeMethod(
        this,
        [cardGuard, self] {
            if (!cardGuard || !self) return;
            if (auto* field = cardGuard->findChild<QLineEdit*>(QStringLiteral("call-reply-field")))
                field->setFocus();
            else
                self->setFocus();
        },
        Qt::QueuedConnection);
}

void IncomingCallOverlay::placeCard() {
    if (ring_) ring_->setGeometry(rect());
    if (sheet_) sheet_->setGeometry(rect());
    scrim_->setGeometry(rect());
    if (!card_) return;
    const int w = CardM::width;
    const int h = card_->heightForWidth(w) > 0 ? card_->heightForWidth(w) : card_->sizeHint().height();
    // The card scrolls (without scroll bars) in the space below the top's 72 and above the bottom's 16
    // when the window is too short for it.
    const int overflow = std::max(0, CardM::top + h + CardM::margin - height());
    scroll_ = std::clamp(scroll_, 0, overflow);
    const int x = std::max(CardM::margin, (width() - w) / 2);
    card_->setGeometry(x, CardM::top - scroll_, w, h);
}

void IncomingCallOverlay::toggleReplies() {
    repliesOpen_ = !repliesOpen_;
    rebuild();
}

QCoro::Task<> IncomingCallOverlay::reply(voice::IncomingCall call, QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) co_return;
    QPointer<IncomingCallOverlay> self(this);
    state::ProviderContainer* graph = &graph_;
    // The reply belongs to the account, not to this overlay: it goes out even when the overlay is gone by
    // the time the decline is answered, as long as the account's messages controller still lives.
    auto& messages = graph->read(conversations::messagesControllerProvider.notifier());
    const auto alive = messages.aliveToken();
    callLog().info(QStringLiteral("call.reply.message ") + call.conversationId);
    // The caller stops ringing first; the reply follows through the outbox, whose acknowledgement may take
    // long (or never come while offline).
    auto decline =
        state::owned(alive, graph->read(voice::voiceControllerProvider.notifier()).declineIncomingCall());
    co_await decline;
    if (self) {
        repliesOpen_ = false;
        replyText_.clear();
        if (card_ || ring_) rebuild();
    }
    try {
        auto send = state::owned(alive, messages.sendMessageTo(call.conversationId, trimmed));
        co_await send;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        callLog().warning(QStringLiteral("call.reply.failed: ") + state::errorText(std::current_exception()));
    }
}

QCoro::Task<> IncomingCallOverlay::accept(voice::IncomingCall call, bool withVideo) {
    QPointer<IncomingCallOverlay> self(this);
    state::ProviderContainer* graph = &graph_;
    // The form factor at the time of the tap decides where the answered call goes.
    const bool phone = phoneShell();
    // What follows shows the answered call from this overlay, in this account's graph.
    auto& voice = graph->read(voice::voiceControllerProvider.notifier());
    auto accepting =
        state::owned(state::Owner(this, voice.aliveToken()), voice.acceptIncomingCall(withVideo));
    co_await accepting;
    const auto surface = graph->read(voice::voiceControllerProvider).active;
    if (!surface || surface->id != call.conversationId || surface->kind != voice::VoiceSurfaceKind::call)
        co_return;
    if (phone) {
        // The phone shell shows the answered call on its full page.
        shell_slots::ShellSlotArgs args;
        args.conversationId = call.conversationId;
        args.name = call.displayName.value_or(call.userId);
        shell_slots::openShell(shell_slots::ShellOpener::phoneCallScreen, *graph, self, args);
        co_return;
    }
    // The answered call is shown above the settings: they close first, with the dialogs opened over them.
    graph->read(settings::settingsRouteProvider.notifier()).close();
    if (graph->read(preferences::settingsControllerProvider).openCallWindow)
        graph->read(view::viewControllerProvider.notifier()).selectDm(call.conversationId);
}

// ---- above the window's layers

namespace {

// Left in the overlay's own place while it is lifted into the window: when that place goes (the account's
// view is replaced), the overlay goes with it.
class OverlayAnchor : public QObject {
public:
    OverlayAnchor(QWidget* overlay, QObject* home) : QObject(home), overlay_(overlay) {}
    ~OverlayAnchor() override {
        if (overlay_ && overlay_->parent() != parent()) delete overlay_.data();
    }

private:
    QPointer<QWidget> overlay_;
};

}  // namespace

bool IncomingCallOverlay::phoneShell() const {
    return platform::isMobileShell(home_ ? home_.data() : static_cast<const QWidget*>(this));
}

void IncomingCallOverlay::lift() {
    QWidget* home = home_ ? home_.data() : parentWidget();
    if (!home) return;
    QWidget* win = home->window();
    ui::Env* env = ui::findEnv(win);
    if (!env || env->window() != win) return;
    if (home != win && parentWidget() != win) {
        // Menus and modals stand in the window's layer stack above the whole view: a ringing call stands
        // above them, with the window's focus open to it.
        if (!home_) {
            home_ = home;
            new OverlayAnchor(this, home);
        }
        setParent(win);
        win->installEventFilter(this);
    }
    if (!above_) {
        env->layers().addAbove(this);
        above_ = true;
    }
    setGeometry(win->rect());
    raise();
}

void IncomingCallOverlay::goHome() {
    if (!home_ || parentWidget() == home_) return;
    if (QWidget* win = window()) win->removeEventFilter(this);
    setParent(home_);
    above_ = false;
    setGeometry(home_->rect());
}

bool IncomingCallOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == parentWidget() && home_)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool IncomingCallOverlay::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
            placeCard();
            break;
        case QEvent::Wheel:
            // A wheel over the card or the backdrop scrolls a card taller than the window's room.
            if (card_) {
                scroll_ -= static_cast<QWheelEvent*>(event)->angleDelta().y() / 2;
                placeCard();
            }
            event->accept();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The backdrop takes taps and does nothing with them.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            // Escape neither declines the call nor reaches the chat behind the card.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

QWidget* makeIncomingCallOverlay(state::ProviderContainer& graph, QWidget* parent) {
    auto* overlay = new IncomingCallOverlay(graph, parent);
    return overlay;
}

}  // namespace talemo::calls
