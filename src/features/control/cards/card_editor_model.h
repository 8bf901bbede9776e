#pragma once

// The card editor's state and its rules, without widgets: what the editor was opened on, the card's drafts,
// the sample answer with its data and tree, the debounced server preview, who will see the card, when it
// may be saved and the save payload. The editor screen builds itself from it and calls it back; `onChange`
// asks it to rebuild.
//
//   CardEditorModel model(container, controlId, control, target);
//   model.onChange = [&] { rebuild(); };
//   model.start();            // loads the card (or takes the target's sample) right after this turn

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/server.gen.h"
#include "core/i18n/translator.h"
#include "core/json/json_fwd.h"
#include "core/state/alive_token.h"
#include "features/control/cards/card_drafts.h"

namespace talemo::state {
class ProviderContainer;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::control {

// What the editor is opened on: a card id, or a new card with an optional proposed source and sample.
struct CardEditTarget {
    std::optional<QString> cardId{};
    std::optional<QString> connection{};
    std::optional<QString> command{};
    std::optional<QString> sample{};
    bool operator==(const CardEditTarget&) const = default;
};

// One row of the sample's answer tree.
struct CardTreeRow {
    int depth = 0;
    QString path;
    QString label;
    QString value;
    // "text", "flag", "null", "number", "muted": how the value is coloured.
    QString tone;
    // Absent for a leaf; open or closed for a container.
    std::optional<bool> open;
    bool used = false;
    bool toggles = false;
    bool picks = false;
    // The "…" row of a long list: no key and no actions.
    bool more = false;
};

// Who beyond the control's rights sees the card's channel: none (nobody), everybody in the channel, or
// the named roles and, where single members are let in, "certain members".
struct CardSeers {
    bool everybody = false;
    QStringList roles{};
    bool members = false;
};

// The editor's preview requests stop here: one request frame of the gateway holds at most 64 KiB.
inline constexpr int kCardFrameBytes = 64 * 1024;
// Rows of the answer tree, and items shown of one list.
inline constexpr int kCardTreeRows = 400;
inline constexpr int kCardTreeItems = 10;
inline constexpr int kCardMaxFields = 12;
inline constexpr int kCardMaxButtons = 6;

class CardEditorModel {
public:
    CardEditorModel(state::ProviderContainer& container, QString controlId, contracts::ControlPayload control,
                    CardEditTarget target);
    ~CardEditorModel();
    CardEditorModel(const CardEditorModel&) = delete;
    CardEditorModel& operator=(const CardEditorModel&) = delete;

    // The view rebuilds.
    std::function<void()> onChange;
    // A status toast: the text and whether it tells of a success.
    std::function<void(const QString&, bool)> onToast;
    // A save went through: the editor closes.
    std::function<void()> onSaved;

    // Queues the load for right after the current turn.
    void start();

    const QString& controlId() const { return controlId_; }
    const contracts::ControlPayload& control() const { return control_; }
    const CardEditTarget& target() const { return target_; }

    // ---- the state (the sections read it and change it in place, then call edited())
    bool loading = true;
    std::optional<QString> loadError;
    std::optional<QString> id;
    std::optional<std::int64_t> version;
    TextRef name = makeText();
    TextRef command = makeText();
    QString connection = QStringLiteral("rcon");
    std::vector<std::unique_ptr<FieldDraft>> fields;
    int nextField = 1;
    std::optional<QString> channelId;
    int intervalS = 60;
    bool boostWhenOpen = true;
    QString sourceKind = QStringLiteral("command");
    std::optional<QString> scenarioId;
    std::vector<contracts::ControlScenarioSummary> scenarios;
    std::vector<CardButtonDraft> buttons;
    std::optional<contracts::ControlCardSample> sample;
    // The decoded answer, or the values the parse rule took from it.
    std::shared_ptr<const Json> sampleData;
    std::optional<QString> sampleProblem;
    bool fetching = false;
    std::optional<contracts::ControlCardParse> parse;
    std::map<QString, contracts::ControlCardValue> previewValues;
    int previewSeq = 0;
    // The last preview was not asked: the sample does not fit in one request.
    bool previewTooLarge = false;
    bool saving = false;
    QSet<QString> openPaths{QString()};
    // Something was changed since the load (leaving asks first).
    bool dirty = false;

    // A change made by the user: marks the editor dirty and rebuilds; `preview` also schedules a preview.
    void edited(bool preview = false);
    // The editor rebuilds from the state as it is (nothing was changed by the user).
    void changed();

    // ---- source
    QStringList connections() const;
    const contracts::ControlScenarioSummary* scenario() const;
    bool reaches(const contracts::ControlScenarioSummary& s) const;
    static bool manual(const contracts::ControlScenarioSummary& s);
    void setSourceKind(const QString& kind);
    void pickScenario(const std::optional<QString>& id);

    // ---- sample
    void fetch(bool quiet = false);
    void takeSample(contracts::ControlCardSample sample);
    void setParse(std::optional<contracts::ControlCardParse> rule);
    std::vector<CardTreeRow> treeRows() const;
    void toggle(const QString& path);
    // Adds a field bound to the row (a leaf, or a list's container row).
    void pick(const CardTreeRow& row);
    // A sample of an answer text the editor already holds (the console's line).
    static contracts::ControlCardSample sampleOf(const QString& text, std::int64_t nowMs);

    // ---- fields
    void addField(const std::optional<QString>& key = std::nullopt, const QString& path = {},
                  const Json* value = nullptr);
    void removeField(const FieldDraft* draft);
    void setKind(FieldDraft& draft, const QString& kind);
    void moveField(int from, int to);
    bool pathInvalid(const FieldDraft& draft) const;
    bool pathMissing(const FieldDraft& draft) const;
    bool needsButton(const FieldDraft& draft) const;

    // ---- preview
    void schedulePreview();
    void askPreview();
    contracts::ControlCardPayload previewCard(const i18n::Translator& tr) const;
    std::vector<contracts::ChannelPayload> textChannels() const;
    const contracts::ChannelPayload* chosenChannel() const;
    QString audience(const i18n::Translator& tr, const contracts::ChannelPayload& channel) const;
    std::optional<CardSeers> seersBeyondControl(const contracts::ChannelPayload& channel) const;
    // The privacy hit of a field whose strip shows, with who sees it; none when no strip shows.
    struct Privacy {
        QString path;
        QString text;
        CardSeers seers;
    };
    std::optional<Privacy> privacyOf(const FieldDraft& draft) const;
    QString controlName() const;

    // ---- saving
    bool canSave() const;
    Json payload() const;
    void save();

private:
    struct Private;
    QCoro::Task<> load();
    QCoro::Task<> runFetch(bool quiet);
    QCoro::Task<> runPreview();
    QCoro::Task<> runSave();
    // Own buttons that post to the channel follow a channel change of the card (their graphs made again).
    QCoro::Task<> retargetButtons(const i18n::Translator& tr);
    const contracts::ServerDetailPayload* detail() const;
    void treeRowsOf(std::vector<CardTreeRow>& rows, const Json& value, const QString& path,
                    const std::optional<QString>& label, int depth) const;

    state::ProviderContainer& container_;
    QString controlId_;
    contracts::ControlPayload control_;
    CardEditTarget target_;
    std::unique_ptr<state::ClockTimer> previewTimer_;
    state::Lifetime life_;
    std::unique_ptr<Private> d_;
};

// The size of an answer: "512 B", "1.5 KB" in the translator's words.
QString cardSizeText(const i18n::Translator& tr, std::int64_t bytes);
// The local time of an ISO-8601 text as "HH:MM:SS"; "—" when it does not read.
QString cardClockOf(const QString& iso);

}  // namespace talemo::control
