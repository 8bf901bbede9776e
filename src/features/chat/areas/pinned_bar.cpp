#include "features/chat/areas/pinned_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/chat/areas/chat_area_metrics.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_kind.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "shared/card_format/card_format.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {

// The card form's 8 px lamp: green while the card is live and its source answers, amber while its control is
// held, muted otherwise.
class CardLamp : public QWidget {
public:
    enum class Tone { online, held, waiting, off };
    explicit CardLamp(QWidget* parent) : QWidget(parent) {
        setFixedSize(PinnedBarMetrics::liveDot, PinnedBarMetrics::liveDot);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTone(Tone tone) {
        if (tone_ == tone) return;
        tone_ = tone;
        update();
    }
    static Tone toneOf(const contracts::ControlCardPayload& card) {
        if (card.controlState == QStringLiteral("held")) return Tone::held;
        if (!card_format::cardLive(card)) return Tone::off;
        if (card.refreshing || card.state == QStringLiteral("first")) return Tone::waiting;
        if (card.state == QStringLiteral("down") || card.state == QStringLiteral("bad")) return Tone::off;
        return Tone::online;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(tone_ == Tone::online    ? t.online
                   : tone_ == Tone::held    ? t.afk
                   : tone_ == Tone::waiting ? ui::inkOf(t, ui::Ink::n400)
                                            : ui::inkOf(t, ui::Ink::n500));
        p.drawEllipse(QRectF(rect()));
    }

private:
    Tone tone_ = Tone::off;
};

}  // namespace

const std::vector<conversations::UiMessage>& pinsOf(const conversations::MessagesState& state,
                                                    bool directChat) {
    return directChat ? state.dmPins : state.channelPins;
}

PinNames pinNamesOf(state::ProviderContainer& container, bool directChat) {
    PinNames names;
    names.detail = container.read(servers::activeServerDetailProvider);
    names.displayNames = container.read(servers::serverDisplayNamesProvider);
    names.nicknames = preferences::LocalNicknames::current();
    names.directChat = directChat;
    return names;
}

PinnedBar::PinnedBar(QString conversationId, bool directChat, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), directChat_(directChat) {
    setObjectName(QStringLiteral("pinned-bar-host"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 1);
    button_ = new ui::ChromeButton(this);
    button_->setObjectName(QStringLiteral("pinned-bar"));
    button_->setRadius(0);
    button_->setFeedback(ui::ChromeFeedback::underlay);
    button_->setOnTap([this] { tap(); });
    auto* row = button_->contentLayout();
    using M = PinnedBarMetrics;
    row->setContentsMargins(M::side, 0, M::side, 0);
    row->setSpacing(M::spacing);
    icon_ = new ui::AppIcon(ui::AppIconName::pushPinFill, M::icon, std::nullopt, button_);
    icon_->setInk(ui::Ink::accent);
    icon_->setFixedSize(M::icon, M::icon);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    label_ = new ui::TextBox({}, ui::TextStyle::of(M::labelText).lines(1).ink(ui::Ink::n400), button_);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    auto* dot = new CardLamp(button_);
    dot_ = dot;
    dot_->hide();
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addSpacing(M::dotPull);
    // The previews show their emoji as pictures of the emoji set.
    cardText_ = new ui::ChannelNameText(
        {}, ui::TextStyle::of(M::previewText, 600).lines(1).ink(ui::Ink::text), button_);
    cardText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cardText_->hide();
    row->addWidget(cardText_, 1, Qt::AlignVCenter);
    text_ =
        new ui::ChannelNameText({}, ui::TextStyle::of(M::previewText).lines(1).ink(ui::Ink::text), button_);
    text_->setObjectName(QStringLiteral("pinned-bar-text"));
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    index_ = new ui::TextBox({}, ui::TextStyle::of(M::indexText).lines(1).ink(ui::Ink::n400), button_);
    index_->setObjectName(QStringLiteral("pinned-bar-index"));
    row->addWidget(index_, 0, Qt::AlignVCenter);
    box->addWidget(button_);

    const bool dm = directChat_;
    watch(state::select(conversations::messagesControllerProvider,
                        [dm](const conversations::MessagesState& s) { return pinsOf(s, dm); }));
    watch(i18n::translatorProvider);
    watch(servers::serverDisplayNamesProvider);
    // A direct chat's pins name the peer by the nickname given here, and follow it.
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));
    refresh();
}

void PinnedBar::setRoom(bool room) {
    if (room == room_) return;
    room_ = room;
    refresh();
}

void PinnedBar::refresh() {
    const conversations::MessagesState now = read(conversations::messagesControllerProvider);
    const auto& pins = pinsOf(now, directChat_);
    const std::optional<int> index = walk_.choose(pins);
    count_ = static_cast<int>(pins.size());
    if (!index || !room_) {
        shownId_.reset();
        button_->hide();
        setFixedHeight(0);
        hide();
        return;
    }
    const conversations::UiMessage& pin = pins[static_cast<std::size_t>(*index)];
    shownId_ = pin.id;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const PinNames names = pinNamesOf(container(), directChat_);
    label_->setText(tr.t("pinned.label"));
    // A pinned control card shows as the card: its live dot and its name (the card's header values are
    // not drawn here: without them the form names the card).
    const bool card = pin.kind == conversations::message_kind::card && pin.card();
    // The phone's strip: 44 high, a 15 px pin, the label in the lighter accent before the preview, no
    // author and no number; a card there has no label.
    const bool phone = platform::isMobileShell(this);
    using M = PinnedBarMetrics;
    const int icon = phone ? M::phoneIcon : M::icon;
    icon_->setSize(icon);
    icon_->setFixedSize(icon, icon);
    label_->setStyle(ui::TextStyle::of(phone ? M::phoneLabelText : M::labelText)
                         .lines(1)
                         .ink(phone ? ui::Ink::accent : ui::Ink::n400));
    label_->setVisible(!(phone && card));
    setObjectName(card ? QStringLiteral("pinned-bar-card:") + pin.card()->id
                       : QStringLiteral("pinned-bar-host"));
    dot_->setVisible(card);
    cardText_->setVisible(card);
    text_->setVisible(!card);
    cardTick_.reset();
    if (card) {
        const contracts::ControlCardPayload& c = *pin.card();
        static_cast<CardLamp*>(dot_)->setTone(CardLamp::toneOf(c));
        cardText_->setObjectName(QStringLiteral("pinned-bar-card-text:") + c.id);
        // The card's name and its header values ("Players · 5/24 · restart in 3:05"), redrawn on the card's
        // clock so that relative times move.
        const std::int64_t now = ui::kitClock().wallNowMs();
        QStringList parts{c.name};
        parts << card_format::cardHeaderParts(c, tr, now);
        cardText_->setText(parts.join(QStringLiteral(" · ")));
        QPointer<PinnedBar> self(this);
        cardTick_ = ui::kitClock().createTimer([self] {
            if (self) self->refresh();
        });
        cardTick_->start(card_format::cardTickEvery(c, now), false);
    } else if (phone) {
        text_->setText(pinPreviewText(pin, names, tr));
    } else {
        text_->setText(pinAuthorName(pin, names) + QStringLiteral(": ") + pinPreviewText(pin, names, tr));
    }
    const std::optional<int> position = pinPosition(*index, count_);
    index_->setVisible(position.has_value() && (card || !phone));
    index_->setText(position ? QStringLiteral("#") + QString::number(*position) : QString());
    phone_ = phone;
    setFixedHeight(phone ? M::phoneHeight : M::height);
    button_->show();
    show();
    update();
}

void PinnedBar::tap() {
    if (!shownId_) return;
    auto& controller = container().read(conversations::messagesControllerProvider.notifier());
    state::spawnFor(this)(controller.jumpToMessage(conversationId_, *shownId_),
                          QStringLiteral("pinned jump"));
    walk_.advance(count_);
    refresh();
}

void PinnedBar::paintEvent(QPaintEvent*) {
    if (!shownId_) return;
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    // The phone's strip has no ground of its own, the desktop's a faint accent one.
    if (!phone_) p.fillRect(rect(), ui::over(t.accent, t.bg, PinnedBarMetrics::tint));
    p.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
}

}  // namespace talemo::chat
