#include "features/chat/list/rows/message_row_item.h"

#include <algorithm>

#include "core/state/clock.h"
#include "core/theme/color.h"
#include "features/chat/list/rows/call_row_item.h"
#include "features/chat/list/rows/card_row_item.h"
#include "features/chat/list/rows/notice_row_item.h"
#include "features/chat/list/rows/ordinary_row_item.h"
#include "features/conversations/data/message_kind.h"
#include "shared/markdown/message_tokens.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

BubbleDecoration BubbleDecoration::lerp(const BubbleDecoration& a, const BubbleDecoration& b, double t) {
    BubbleDecoration d;
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    d.fill = theme::lerpQColor(a.fill, b.fill, t);
    for (int i = 0; i < 4; ++i) d.radii[i] = mix(a.radii[i], b.radii[i]);
    d.ring = mix(a.ring, b.ring);
    return d;
}

BubbleDecoration decorationOf(const BubbleLook& look, const ui::Tokens& tokens) {
    const BubbleInks k = BubbleInks::of(tokens);
    const QColor normal = look.mine ? k.ownFill : k.peerFill;
    BubbleDecoration d;
    d.fill = look.failed ? ui::tint(normal, 0.55) : normal;
    d.radii[0] = look.corners.topLeft;
    d.radii[1] = look.corners.topRight;
    d.radii[2] = look.corners.bottomLeft;
    d.radii[3] = look.corners.bottomRight;
    d.ring = look.ring ? 1.0 : 0.0;
    return d;
}

double BubbleFades::progress(const Entry& e) const {
    const qint64 now = ui::kitClock().monotonicNow().count();
    const double t = std::clamp(double(now - e.startMs) / kDurationMs, 0.0, 1.0);
    return ui::curves::easeOut.valueAt(t);
}

void BubbleFades::note(const QString& key, const BubbleLook& look) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        entries_.emplace(key, Entry{look, std::nullopt, 0});
        return;
    }
    Entry& e = it->second;
    if (e.look == look) return;
    if (ui::reducedMotion() || !tokens_) {
        e = Entry{look, std::nullopt, 0};
        fading_.erase(key);
        return;
    }
    const ui::Tokens& tokens = tokens_();
    const BubbleDecoration old = decorationOf(e.look, tokens);
    const BubbleDecoration from =
        e.from && progress(e) < 1.0 ? BubbleDecoration::lerp(*e.from, old, progress(e)) : old;
    e = Entry{look, from, ui::kitClock().monotonicNow().count()};
    fading_.insert(key);
    if (onStart_) onStart_();
}

BubbleDecoration BubbleFades::shown(const QString& key, const BubbleLook& look,
                                    const ui::Tokens& tokens) const {
    const BubbleDecoration own = decorationOf(look, tokens);
    auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.from || !(it->second.look == look)) return own;
    const double t = progress(it->second);
    return t >= 1.0 ? own : BubbleDecoration::lerp(*it->second.from, own, t);
}

namespace {
QString chipFadeKey(const QString& rowKey, const QString& emoji) {
    return rowKey + QLatin1Char('\n') + emoji;
}
}  // namespace

double BubbleFades::chipProgress(const Chip& c) const {
    const qint64 now = ui::kitClock().monotonicNow().count();
    const double t = std::clamp(double(now - c.startMs) / kDurationMs, 0.0, 1.0);
    return ui::curves::easeOut.valueAt(t);
}

void BubbleFades::noteChip(const QString& rowKey, const QString& emoji, bool reacted) {
    const QString key = chipFadeKey(rowKey, emoji);
    auto it = chips_.find(key);
    if (it == chips_.end()) {
        chips_.emplace(key, Chip{rowKey, reacted, reacted ? 1.0 : 0.0, 0});
        return;
    }
    Chip& c = it->second;
    if (c.reacted == reacted) return;
    const double shown = chipLevel(rowKey, emoji, c.reacted);
    c.reacted = reacted;
    if (ui::reducedMotion()) {
        c.from = reacted ? 1.0 : 0.0;
        c.startMs = 0;
        chipsFading_.erase(key);
        return;
    }
    c.from = shown;
    c.startMs = ui::kitClock().monotonicNow().count();
    chipsFading_.insert(key);
    if (onStart_) onStart_();
}

double BubbleFades::chipLevel(const QString& rowKey, const QString& emoji, bool reacted) const {
    const double own = reacted ? 1.0 : 0.0;
    const auto it = chips_.find(chipFadeKey(rowKey, emoji));
    if (it == chips_.end() || it->second.reacted != reacted || !chipsFading_.count(it->first)) return own;
    const double t = chipProgress(it->second);
    return it->second.from + (own - it->second.from) * t;
}

void BubbleFades::retain(const std::function<bool(const QString& rowKey)>& kept) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (kept(it->first)) {
            ++it;
            continue;
        }
        fading_.erase(it->first);
        it = entries_.erase(it);
    }
    for (auto it = chips_.begin(); it != chips_.end();) {
        if (kept(it->second.rowKey)) {
            ++it;
            continue;
        }
        chipsFading_.erase(it->first);
        it = chips_.erase(it);
    }
}

std::vector<QString> BubbleFades::running() {
    std::vector<QString> keys;
    for (auto f = chipsFading_.begin(); f != chipsFading_.end();) {
        auto it = chips_.find(*f);
        if (it == chips_.end() || chipProgress(it->second) >= 1.0) {
            f = chipsFading_.erase(f);
            continue;
        }
        if (std::find(keys.begin(), keys.end(), it->second.rowKey) == keys.end())
            keys.push_back(it->second.rowKey);
        ++f;
    }
    for (auto f = fading_.begin(); f != fading_.end();) {
        auto it = entries_.find(*f);
        if (it == entries_.end() || !it->second.from || progress(it->second) >= 1.0) {
            if (it != entries_.end()) it->second.from.reset();
            f = fading_.erase(f);
            continue;
        }
        keys.push_back(*f);
        ++f;
    }
    return keys;
}

bool sameRowInputs(const MessageRowEnv& a, const MessageRowEnv& b) {
    return a.myUserId == b.myUserId && a.language == b.language && a.feed == b.feed && a.phone == b.phone &&
           a.serverId == b.serverId && a.tr == b.tr && a.userNames == b.userNames &&
           a.deletedPeople == b.deletedPeople && a.roleNames == b.roleNames && a.roleColors == b.roleColors &&
           a.channelNames == b.channelNames && a.myRoleIds == b.myRoleIds &&
           a.defaultRoleId == b.defaultRoleId && a.authorColors == b.authorColors &&
           a.selecting == b.selecting && a.bigEmoji == b.bigEmoji && a.gifCards == b.gifCards;
}

OpenRoute attachmentOpenRoute(const QString& url) {
    // A path on the REST endpoint, but not a host-relative "//host/..." address.
    if (!url.startsWith(QStringLiteral("//")) && markdown::isTrustedAppLink(url)) return OpenRoute::openNow;
    switch (markdown::classifyExternalLink(url)) {
        case markdown::ExternalLink::open:
            return OpenRoute::confirmFirst;
        case markdown::ExternalLink::inside:
        case markdown::ExternalLink::refused:
            return OpenRoute::refused;
    }
    return OpenRoute::refused;
}

std::unique_ptr<MessageListItem> makeMessageRowItem(const MessageRow& row,
                                                    const conversations::UiMessage& message,
                                                    const MessageBubbleSpec& spec,
                                                    std::shared_ptr<const MessageRowEnv> env) {
    namespace kind = conversations::message_kind;
    if (!env) env = std::make_shared<const MessageRowEnv>();
    // Each kind of message has its item class on the bubble frame; a card message without its card
    // record shows as an ordinary one.
    if (message.kind == kind::card && message.card())
        return std::make_unique<CardRowItem>(row, message, spec, std::move(env));
    if (message.kind == kind::call) return std::make_unique<CallRowItem>(row, message, spec, std::move(env));
    if (message.kind == kind::notice)
        return std::make_unique<NoticeRowItem>(row, message, spec, std::move(env));
    return std::make_unique<OrdinaryRowItem>(row, message, spec, std::move(env));
}

}  // namespace talemo::chat
