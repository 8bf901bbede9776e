#pragma once

// The call area of a direct conversation, above its messages: while the user is in this conversation's
// call, the expanded stage (people or video, the call clock, the round call buttons) or its collapsed
// 40-pixel strip; while a call goes on there without the user, a strip that offers to join it; otherwise
// nothing (zero height). It keeps no call state: every value comes from the voice controller, every action
// goes to it.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/voice/ui_state/dm_calls.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class TextBox;
}

namespace talemo::calls {

class LiveClock;

// What the stage shows.
enum class DmStageForm { none, expanded, collapsed, ongoing };

// The values one build of the stage derives from the voice state.
struct DmStageView {
    DmStageForm form = DmStageForm::none;
    bool inThisCall = false;
    std::vector<contracts::VoiceParticipant> roster = {};
    // The people of the conversation's running call as the direct calls know them (the ongoing strip).
    std::vector<contracts::VoiceParticipant> running = {};
    std::vector<contracts::VoiceParticipant> others = {};
    std::optional<contracts::VoiceParticipant> selfParticipant = std::nullopt;
    std::optional<voice::OutgoingRingState> ring = std::nullopt;  // none once anybody else is in the call
    bool videoLayout = false;
    bool videoCall = false;
    std::optional<QString> popoutTarget = std::nullopt;
    bool operator==(const DmStageView&) const = default;
};
DmStageView dmStageViewOf(const voice::VoiceUiState& s, const QString& conversationId,
                          const std::optional<QString>& selfId, bool collapsed,
                          const voice::DmCallsState& calls);

// The stage's clock line: the title, and from the connected moment on " · " and the running duration.
class DmStageClock : public QWidget {
public:
    explicit DmStageClock(QString key, qreal size, bool withTitle, QWidget* parent = nullptr);
    ~DmStageClock() override;
    // The start of the count on the monotonic clock (the connected moment); none shows the title alone.
    void set(QString title, std::optional<std::int64_t> sinceMonoMs);
    QString text() const;

private:
    QString title_;
    std::optional<std::int64_t> since_;
    bool withTitle_;
    ui::TextBox* plain_;
    LiveClock* clock_;
};

class DmCallStage : public ui::Screen {
public:
    DmCallStage(QString conversationId, contracts::UserPayload peer, bool fill, QWidget* parent = nullptr);
    ~DmCallStage() override;
    DmStageForm form() const { return view_.form; }
    bool fill() const { return fill_; }
    // Fill on: the stage owns the whole chat column (its host hides the messages) and takes all its height.
    void setFill(bool fill);
    // Told after every change of what the stage shows (the host places it as a column or a slot).
    void setOnForm(std::function<void(DmStageForm)> onForm) { onForm_ = std::move(onForm); }

protected:
    void refresh() override;

private:
    void rebuild(const voice::VoiceUiState& s, const DmStageView& view);
    QWidget* makeExpanded(const voice::VoiceUiState& s, const DmStageView& view);
    QWidget* makeCollapsed(const voice::VoiceUiState& s);
    QWidget* makeOngoing(const DmStageView& view);
    QWidget* makePeople(const voice::VoiceUiState& s, const DmStageView& view);
    QWidget* makeCircles(const voice::VoiceUiState& s, bool ringActive);
    // The phone shell's forms of the same three views.
    QWidget* makePhoneActive(const voice::VoiceUiState& s, const DmStageView& view);
    QWidget* makePhoneCollapsed(const voice::VoiceUiState& s);
    QWidget* makePhoneOngoing(const DmStageView& view);
    QWidget* makePhonePeople(const voice::VoiceUiState& s, const DmStageView& view);
    QWidget* makePhonePill(const voice::VoiceUiState& s, bool ringActive);
    void addVideoLayout(QWidget* stage, QVBoxLayout* column);
    QWidget* cameraButton(QWidget* parent, bool cameraOn, int size, int iconSize, bool circle);
    void toggleCallShare(bool live);
    std::optional<std::int64_t> connectedAt() const;

    QString conversationId_;
    contracts::UserPayload peer_;
    bool fill_;
    std::function<void(DmStageForm)> onForm_;
    DmStageView view_;
    QString shownKey_;
    QWidget* content_ = nullptr;
    DmStageClock* clock_ = nullptr;
    DmStageClock* stripClock_ = nullptr;
    bool hydrated_ = false;
};

}  // namespace talemo::calls
