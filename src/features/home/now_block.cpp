#include "features/home/now_block.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <tuple>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/home/home_sidebar_metrics.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/language_texts.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::home {

bool nowBlockShows(state::ProviderContainer& container) {
    if (container.read(view::viewControllerProvider).view == view::AppView::homeFriends) return false;
    return !container.read(voice::nowVoiceCardsProvider).empty();
}

namespace {

using Now = NowBlockMetrics;

ui::AppButton::Options joinOptions(bool highlighted) {
    ui::AppButton::Options options;
    options.kind = highlighted ? ui::AppButtonKind::primary : ui::AppButtonKind::outline;
    options.size = ui::AppButtonSize::small;
    options.fontSize = Now::joinText;
    options.sidePadding = Now::joinSide;
    return options;
}

// One channel where friends talk: up to two overlapping faces, their names, the channel and server, and
// the join button.
QWidget* nowCard(const friends::NowVoiceCard& card, bool highlighted, const ui::Env& env,
                 ui::Screen* screen) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("now-card:") + card.channelId);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(Now::cardSide, Now::cardTopBottom, Now::cardSide, Now::cardTopBottom);
    row->setSpacing(Now::cardSpacing);
    auto* faces = new QWidget;
    const int shownFaces = std::min<int>(Now::facesShown, static_cast<int>(card.seatedFriends.size()));
    faces->setFixedSize(Now::face + (shownFaces > 1 ? Now::faceStep : 0), Now::face);
    for (int i = 0; i < shownFaces; ++i) {
        const auto& user = card.seatedFriends[static_cast<std::size_t>(i)];
        ui::AvatarSpec look;
        look.imageUrl = screen ? net::mediaObjectUrlIn(screen->container(), user.avatarId) : QString();
        look.name = ui::Avatar::letterName(user.displayName, user.username);
        look.userId = user.id;
        look.size = Now::face;
        auto* face = new ui::Avatar(look, faces);
        face->move(i * Now::faceStep, 0);
    }
    row->addWidget(faces, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(Now::textGap);
    QStringList names;
    for (const auto& user : card.seatedFriends) names.append(user.username);
    text->addWidget(new ui::TextBox(names.join(QStringLiteral(", ")),
                                    ui::TextStyle::of(Now::names, 500).ink(ui::Ink::text).lines(1)));
    text->addWidget(
        new ui::TextBox(card.channel.channelName + QStringLiteral(" · ") + card.channel.serverName,
                        ui::TextStyle::of(Now::channel).ink(ui::Ink::n400).lines(1)));
    row->addLayout(text, 1);
    // Joins the channel as a press on its sidebar row does.
    QPointer<ui::Screen> from(screen);
    auto* join = new ui::AppButton(
        env.text(highlighted ? i18n::trKey("mobile.now.join") : i18n::trKey("mobile.now.sitIn")),
        [from, args = shell_slots::ShellSlotArgs{.serverId = card.channel.serverId,
                                                 .channelId = card.channelId,
                                                 .name = card.channel.channelName}] {
            if (from)
                shell_slots::openShell(shell_slots::ShellOpener::joinVoiceChannel, from->container(), from,
                                       args);
        },
        joinOptions(highlighted));
    join->setObjectName(QStringLiteral("now-block-join:") + card.channelId);
    join->setMinimumHeight(Now::joinHeight);
    row->addWidget(join, 0, Qt::AlignVCenter);
    return box;
}

}  // namespace

NowBlock::NowBlock(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("now-block"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Now::side, Now::top, Now::side, Now::bottom);
    column->setSpacing(0);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(Now::headingSpacing);
    auto* title = new ui::TextBox({}, ui::TextStyle::of(Now::title, 600)
                                          .spacing(Now::titleLetterSpacing)
                                          .caps()
                                          .ink(ui::Ink::n300)
                                          .lines(1));
    heading->addWidget(title, 0, Qt::AlignBaseline);
    auto* subtitle = new ui::TextBox({}, ui::TextStyle::of(Now::subtitle).ink(ui::Ink::n400).lines(1));
    heading->addWidget(subtitle, 1, Qt::AlignBaseline);
    column->addLayout(heading);
    cards_ = new QVBoxLayout;
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(0);
    keyed_ = std::make_unique<ui::KeyedRows>(cards_);
    column->addLayout(cards_);
    column->addSpacing(Now::chatsLabelAbove);
    auto* label = new ui::TextBox({}, ui::TextStyle::of(HomeSidebarMetrics::sectionLabel, 600,
                                                        HomeSidebarMetrics::sectionLabelLineHeight)
                                          .spacing(HomeSidebarMetrics::sectionLabelLetterSpacing)
                                          .caps()
                                          .ink(ui::Ink::n400)
                                          .lines(1));
    label->setObjectName(QStringLiteral("now-block-chats"));
    label->setMinimumHeight(Now::chatsLabelHeight);
    column->addWidget(label);
    ui::followLanguage(this, [title, subtitle, label](const i18n::Translator& tr) {
        title->setText(tr.t("mobile.now.title"));
        subtitle->setText(tr.t("mobile.now.subtitle"));
        label->setText(tr.t("mobile.chats.section"));
    });
    watch(voice::nowVoiceCardsProvider);
    watch(state::select(view::viewControllerProvider, [](const view::ViewState& s) { return s.view; }));
    refresh();
}

NowBlock::~NowBlock() = default;

void NowBlock::refresh() {
    const bool shows = nowBlockShows(container());
    setVisible(shows);
    const auto cards = shows ? read(voice::nowVoiceCardsProvider) : std::vector<friends::NowVoiceCard>();
    // By channel: a card that changed is made again, the others stay as they are.
    const auto& env = ui::envOf(this);
    // A card is made again in another language too.
    const QString language = read(i18n::translatorProvider).language();
    keyed_->begin();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const bool featured = i == 0;
        keyed_->put(QStringLiteral("now-card:") + cards[i].channelId,
                    std::make_tuple(cards[i], featured, language), [&] {
                        // 6 above each card.
                        auto* slot = new QWidget;
                        auto* column = new QVBoxLayout(slot);
                        column->setContentsMargins(0, Now::cardAbove, 0, 0);
                        column->setSpacing(0);
                        column->addWidget(nowCard(cards[i], featured, env, this));
                        return slot;
                    });
    }
    keyed_->end();
}

SidebarVoiceRecord sidebarVoiceRecord(const voice::VoiceUiState& state, const std::optional<QString>& ownId) {
    SidebarVoiceRecord r;
    r.inVoice = state.active.has_value();
    r.muted = state.muted || state.listenOnly;
    r.deafened = state.deafened;
    r.speaking = ownId && state.isSpeaking(*ownId);
    return r;
}

bool sidebarVoiceWide(int width) {
    return width + 1 >= HomeSidebarMetrics::voiceWideFrom;
}

state::Plug<QWidget*(QWidget* parent)> sidebarVoicePanelMaker;

SidebarVoiceSlot::SidebarVoiceSlot(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("sidebar-voice-slot"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    watch(voice::voiceControllerProvider);
    watch(state::select(accounts::authControllerProvider,
                        [](const accounts::AuthState& s) { return s.user ? s.user->id : QString(); }));
    refresh();
}

void SidebarVoiceSlot::refresh() {
    const auto auth = read(accounts::authControllerProvider);
    record_ = sidebarVoiceRecord(read(voice::voiceControllerProvider),
                                 auth.user ? std::optional<QString>(auth.user->id) : std::nullopt);
    auto& graph = container();
    // Without a voice session the resume card (empty while there is nothing to rejoin) sits above the
    // panel; in a session the call screens' voice panel hosts the user panel.
    if (!resume_) {
        resume_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::voiceResumeCard, graph, {}, this);
        column_->addWidget(resume_);
    }
    resume_->setVisible(!record_.inVoice);
    if (!voicePanel_ && sidebarVoicePanelMaker) {
        voicePanel_ = sidebarVoicePanelMaker(this);
        column_->addWidget(voicePanel_);
    }
    if (!panel_) {
        panel_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::userPanel, graph, {}, this);
        column_->addWidget(panel_);
    }
    // In a session the voice panel frames the user panel in its card; otherwise it stands here.
    QWidget* card =
        voicePanel_ ? voicePanel_->findChild<QWidget*>(QStringLiteral("voice-panel-user-card")) : nullptr;
    if (record_.inVoice && card && card->layout()) {
        if (panel_->parentWidget() != card) card->layout()->addWidget(panel_);
    } else if (panel_->parentWidget() != this) {
        column_->addWidget(panel_);
    }
    panel_->show();
    panel_->setProperty("inVoice", record_.inVoice);
    panel_->setProperty("muted", record_.muted);
    panel_->setProperty("deafened", record_.deafened);
    panel_->setProperty("speaking", record_.speaking);
    panel_->setProperty("wide", wide_);
}

void SidebarVoiceSlot::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    const bool wide = sidebarVoiceWide(width());
    if (wide != wide_) {
        wide_ = wide;
        if (panel_) panel_->setProperty("wide", wide_);
    }
}

}  // namespace talemo::home
