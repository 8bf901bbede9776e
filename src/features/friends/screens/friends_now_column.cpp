#include "features/friends/screens/friends_now_column.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "features/friends/screens/friends_metrics.h"
#include "features/friends/screens/friends_rules.h"
#include "features/preferences/local_nicknames.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/language_texts.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::friends {

namespace {

using Now = FriendsNowMetrics;

class CardFrame : public QWidget {
public:
    explicit CardFrame(bool featured) : featured_(featured) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(featured_ ? ui::tint(t.accent, 0.45) : t.divider, 1));
        p.setBrush(featured_ ? ui::tint(t.accent, 0.12) : t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Now::cardRadius, Now::cardRadius);
    }

private:
    bool featured_;
};

}  // namespace

QWidget* makeNowCard(const NowVoiceCard& card, bool featured, QWidget* context) {
    const auto& env = ui::envOf(context);
    const auto& nicknames = preferences::LocalNicknames::current();
    const QString language = env.translator() ? env.translator()->language() : QStringLiteral("en");
    struct Face {
        QString id, name, avatarUrl;
    };
    std::vector<Face> faces;
    for (const auto& user : card.seatedFriends) {
        faces.push_back(
            {user.id, localNameOf(user, nicknames),
             env.container() ? net::mediaObjectUrlIn(*env.container(), user.avatarId) : QString()});
    }
    std::stable_sort(faces.begin(), faces.end(), [&](const Face& a, const Face& b) {
        return compareNames(a.name, b.name, language) < 0;
    });

    auto* box = new CardFrame(featured);
    box->setObjectName(QStringLiteral("now-card:") + card.channelId);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(Now::cardSide, Now::cardTopBottom, Now::cardSide, Now::cardTopBottom);
    row->setSpacing(Now::cardSpacing);
    auto* facesBox = new QWidget;
    const int shown = std::min<int>(Now::facesShown, static_cast<int>(faces.size()));
    facesBox->setFixedSize(Now::face + (shown > 1 ? Now::faceStep : 0), Now::face);
    for (int i = 0; i < shown; ++i) {
        ui::AvatarSpec look;
        look.imageUrl = faces[static_cast<std::size_t>(i)].avatarUrl;
        look.name = faces[static_cast<std::size_t>(i)].name;
        look.userId = faces[static_cast<std::size_t>(i)].id;
        look.size = Now::face;
        if (shown > 1) look.letters = 1;
        auto* face = new ui::Avatar(look, facesBox);
        face->setObjectName(QStringLiteral("now-face:") + look.userId);
        face->move(i * Now::faceStep, 0);
    }
    row->addWidget(facesBox, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(Now::textGap);
    QStringList names;
    for (const auto& face : faces) names.append(face.name);
    text->addWidget(
        new ui::TextBox(env.translator() ? nowCardNames(names, *env.translator()) : names.join(", "),
                        ui::TextStyle::of(Now::names, 500).ink(ui::Ink::text).lines(1)));
    auto* channel = new QHBoxLayout;
    channel->setSpacing(Now::channelSpacing);
    if (featured) {
        auto* speaker = new ui::AppIcon(ui::AppIconName::speakerHighFill, Now::speaker);
        speaker->setInk(ui::Ink::accent);
        channel->addWidget(speaker, 0, Qt::AlignVCenter);
    }
    auto* line = new ui::TextBox(
        card.channel.channelName + QStringLiteral(" · ") + card.channel.serverName,
        ui::TextStyle::of(Now::channelText).ink(featured ? ui::Ink::accent : ui::Ink::n400).lines(1));
    line->setObjectName(QStringLiteral("now-card-line:") + card.channelId);
    channel->addWidget(line, 1);
    text->addLayout(channel);
    row->addLayout(text, 1);
    ui::AppButton::Options look;
    look.kind = featured ? ui::AppButtonKind::accentOutline : ui::AppButtonKind::outline;
    look.size = ui::AppButtonSize::small;
    // Joins the channel as a press on its sidebar row does (the context is the column's screen).
    QPointer<QWidget> from(context);
    auto* join = new ui::AppButton(
        env.text(featured ? i18n::trKey("mobile.now.join") : i18n::trKey("mobile.now.sitIn")),
        [from, args = shell_slots::ShellSlotArgs{.serverId = card.channel.serverId,
                                                 .channelId = card.channelId,
                                                 .name = card.channel.channelName}] {
            auto* screen = dynamic_cast<ui::Screen*>(from.data());
            if (screen)
                shell_slots::openShell(shell_slots::ShellOpener::joinVoiceChannel, screen->container(),
                                       screen, args);
        },
        look);
    join->setObjectName(QStringLiteral("now-join:") + card.channelId);
    row->addWidget(join, 0, Qt::AlignVCenter);
    return box;
}

FriendsVoiceColumn::~FriendsVoiceColumn() = default;

FriendsVoiceColumn::FriendsVoiceColumn(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("friends-now"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Now::side, Now::top, Now::side, Now::side);
    column->setSpacing(Now::spacing);
    auto* title = new ui::TextBox({}, ui::TextStyle::of(Now::title, 600).ink(ui::Ink::text).lines(1));
    column->addWidget(title);
    empty_ = new ui::TextBox({}, ui::TextStyle::of(Now::emptyText).ink(ui::Ink::n400));
    empty_->setObjectName(QStringLiteral("friends-now-empty"));
    column->addWidget(empty_);
    cards_ = new QVBoxLayout;
    cards_->setSpacing(Now::cardsSpacing);
    keyed_ = std::make_unique<ui::KeyedRows>(cards_);
    column->addLayout(cards_);
    column->addStretch(1);
    ui::followLanguage(this, [this, title](const i18n::Translator& tr) {
        title->setText(tr.t("friends.voiceNow"));
        empty_->setText(tr.t("friends.voiceNow.empty"));
    });
    watch(voice::friendsNowCardsProvider);
    refresh();
}

void FriendsVoiceColumn::refresh() {
    const auto cards = read(voice::friendsNowCardsProvider);
    empty_->setVisible(cards.empty());
    // A card is made again in another language too.
    const QString language = read(i18n::translatorProvider).language();
    // By channel: a card that changed is made again, the others stay as they are.
    keyed_->begin();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const bool featured = i == 0;
        keyed_->put(QStringLiteral("now-card:") + cards[i].channelId,
                    std::make_tuple(cards[i], featured, language),
                    [&] { return makeNowCard(cards[i], featured, this); });
    }
    keyed_->end();
}

}  // namespace talemo::friends
