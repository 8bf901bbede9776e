#include "core/contracts/voice_record_state.h"

namespace talemo::contracts {
namespace {

std::size_t hashOfDuration(const std::optional<std::chrono::milliseconds>& value) {
    return json::hashOf(value ? std::optional<std::int64_t>(value->count()) : std::nullopt);
}

}  // namespace

VoiceRecordState VoiceRecordState::copyWith(const Changes& c) const {
    VoiceRecordState copy = *this;
    c.phase.applyTo(copy.phase);
    c.elapsed.applyTo(copy.elapsed);
    c.bars.applyTo(copy.bars);
    c.away.applyTo(copy.away);
    c.nearLimit.applyTo(copy.nearLimit);
    c.path.applyTo(copy.path);
    c.duration.applyTo(copy.duration);
    c.envelope.applyTo(copy.envelope);
    c.notice.applyTo(copy.notice);
    c.noticeSeq.applyTo(copy.noticeSeq);
    c.confirmed.applyTo(copy.confirmed);
    c.live.applyTo(copy.live);
    c.silence.applyTo(copy.silence);
    return copy;
}

std::size_t VoiceRecordState::hash() const {
    std::size_t h = json::Hasher(json::typeSeed("VoiceRecordState"))
                        .add(phase)
                        .add(kind)
                        .add(conversationId)
                        .add(static_cast<std::int64_t>(elapsed.count()))
                        .add(bars)
                        .add(away)
                        .add(nearLimit)
                        .add(path)
                        .value();
    h = json::hashCombine(h, hashOfDuration(duration));
    return json::Hasher(h)
        .add(envelope)
        .add(notice)
        .add(noticeSeq)
        .add(confirmed)
        .add(live)
        .add(silence)
        .value();
}

}  // namespace talemo::contracts
