#include "features/safes/screens/dm_call_return_row.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/voice_switch.h"
#include "features/preferences/local_name.h"
#include "features/preferences/settings_controller.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "features/shell/phone/phone_shell_metrics.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/ui_scale.h"

namespace talemo::safes {

namespace {

// The row keeps the voice bar's measures (the strip, the 30 avatar, the 12 phone icon of the second line);
// its own are the return button's.
struct ReturnButtonMetrics {
    static constexpr int height = 34;
    static constexpr double radius = 8;
    static constexpr int side = 12;
    static constexpr int gap = 6;
    static constexpr int icon = 14;
    static constexpr double text = 13.5;
    static constexpr double tint = 0.12;
};
using M = shell::MobileVoiceBarMetrics;
using B = ReturnButtonMetrics;

}  // namespace

state::Plug<QWidget*(const QString& conversationId, const contracts::UserPayload& user, QWidget* parent)>
    safeDockStripMaker;

std::optional<std::int64_t> dmCallRosterSince(const voice::DmCallsState& calls,
                                              const QString& conversationId) {
    const auto entry = calls.find(conversationId);
    if (entry == calls.end()) return std::nullopt;
    std::optional<std::int64_t> earliest;
    for (const auto& person : entry->second) {
        if (!person.joinedAt) continue;
        const QDateTime at = QDateTime::fromString(*person.joinedAt, Qt::ISODateWithMs);
        if (!at.isValid()) continue;
        const std::int64_t ms = at.toMSecsSinceEpoch();
        if (!earliest || ms < *earliest) earliest = ms;
    }
    return earliest;
}

DmCallReturnRow::DmCallReturnRow(QString conversationId, contracts::UserPayload peer, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), peer_(std::move(peer)) {
    const ui::Tokens& t = ui::tokensOf(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(M::side, 0, M::right, 0);
    line->setSpacing(M::spacing);

    const QString name = preferences::localNameOf(*this, peer_.id, peer_.username);
    ui::AvatarSpec look;
    look.size = M::avatar;
    look.name = name;
    look.userId = peer_.id;
    look.imageUrl = net::mediaObjectUrlIn(container(), peer_.avatarId);
    auto* avatar = new ui::Avatar(look, row);
    avatar->setObjectName(QStringLiteral("dm-call-return-avatar"));
    avatar->setFixedSize(M::avatar, M::avatar);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(avatar, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::lineGap);
    texts->addStretch();
    title_ = new ui::TextBox(name, ui::TextStyle::of(M::title, 500).lines(1).ink(ui::Ink::text), row);
    title_->setObjectName(QStringLiteral("dm-call-return-name"));
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title_);
    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(M::lineSpacing);
    auto* phone = new ui::AppIcon(ui::AppIconName::phoneFill, M::lineIcon, t.online, row);
    phone->setFixedSize(M::lineIcon, M::lineIcon);
    second->addWidget(phone, 0, Qt::AlignVCenter);
    const auto lineStyle = ui::TextStyle::of(M::lineText).lines(1).ink(t.online);
    ongoing_ = new ui::TextBox(tr.t("call.stage.ongoing"), lineStyle, row);
    ongoing_->setObjectName(QStringLiteral("dm-call-return-ongoing"));
    second->addWidget(ongoing_, 0, Qt::AlignVCenter);
    clock_ = new calls::LiveClock(lineStyle, row);
    clock_->setObjectName(QStringLiteral("dm-call-return-duration"));
    const QString pattern = tr.t("mobile.voiceBar.call");
    clock_->setBuilder([pattern](const QString& duration) {
        QString text = pattern;
        return text.replace(QStringLiteral("{duration}"), duration);
    });
    second->addWidget(clock_, 0, Qt::AlignVCenter);
    second->addStretch();
    texts->addLayout(second);
    texts->addStretch();
    line->addLayout(texts, 1);

    auto* back = new ui::ChromeButton(row);
    back->setObjectName(QStringLiteral("mobile-voice-bar-return"));
    back->setRadius(B::radius);
    back->setFeedback(ui::ChromeFeedback::overlay);
    back->setFixedHeight(B::height);
    back->setBackgroundOf(
        [](const ui::Tokens& k) { return std::optional<QColor>(ui::tint(k.accent, B::tint)); });
    back->setBorderColorOf([](const ui::Tokens& k) { return std::optional<QColor>(k.accent); });
    back->contentLayout()->setContentsMargins(B::side, 0, B::side, 0);
    back->contentLayout()->setSpacing(B::gap);
    auto* backIcon = new ui::AppIcon(ui::AppIconName::phoneFill, B::icon, t.accent, back);
    backIcon->setFixedSize(B::icon, B::icon);
    back->contentLayout()->addWidget(backIcon, 0, Qt::AlignVCenter);
    backLabel_ =
        new ui::TextBox(tr.t("call.return"), ui::TextStyle::of(B::text, 600).lines(1).ink(t.accent), back);
    backLabel_->setObjectName(QStringLiteral("dm-call-return-label"));
    back->contentLayout()->addWidget(backLabel_, 0, Qt::AlignVCenter);
    const QString conversation = conversationId_;
    const QString peerName = peer_.username;
    QPointer<QWidget> context(this);
    back->setOnTap([context, conversation, peerName] {
        // The start may rebuild this row, and this callback with it: the owner is read first.
        const state::Owner owner(context.data());
        state::spawnFor(owner)(calls::requestStartDmCall(context, conversation, peerName, false),
                               QStringLiteral("return to dm call"));
    });
    line->addWidget(back, 0, Qt::AlignVCenter);

    auto* strip = new shell::DockedStrip(row, M::height, this);
    strip->setObjectName(QStringLiteral("dm-call-return-row"));
    outer->addWidget(strip);

    watch(voice::dmCallConnectedProvider);
    const QString id = conversationId_;
    watch(state::select(voice::dmCallsProvider,
                        [id](const voice::DmCallsState& calls) { return dmCallRosterSince(calls, id); }));
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.uiScale; }));
    refresh();
}

void DmCallReturnRow::scaleTexts() {
    const double factor =
        ui::UiScale::textFactorWithin(kTextScaleCap, read(preferences::settingsControllerProvider).uiScale);
    if (factor == textFactor_) return;
    textFactor_ = factor;
    const auto sized = [factor](ui::TextBox* box, qreal size) {
        ui::TextStyle style = box->style();
        style.size = size * factor;
        box->setStyle(style);
    };
    sized(title_, M::title);
    sized(ongoing_, M::lineText);
    sized(clock_, M::lineText);
    sized(backLabel_, B::text);
}

DmCallReturnRow::~DmCallReturnRow() = default;

void DmCallReturnRow::refresh() {
    scaleTexts();
    // The user's own connected moment in this call when known, else the earliest join of the people there.
    const auto connected = read(voice::dmCallConnectedProvider);
    std::optional<std::int64_t> wallSince;
    bool monotonic = false;
    if (connected && connected->channelId == conversationId_) {
        clock_->setSince(std::chrono::milliseconds(connected->connectedAtMonoMs));
        monotonic = true;
    } else {
        wallSince = dmCallRosterSince(read(voice::dmCallsProvider), conversationId_);
        if (wallSince) clock_->setSinceWallMs(*wallSince);
    }
    const bool timed = monotonic || wallSince.has_value();
    ongoing_->setVisible(!timed);
    clock_->setVisible(timed);
    if (timed) clock_->render();
}

}  // namespace talemo::safes
