#pragma once

// The rights block: per role or member that overwrites rights, one row per permission key with three
// choices (deny, inherit, allow). Everything it shows comes in as inputs, so channel rights and other
// rights screens share it; edits go into the caller's draft and the block sends nothing.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/i18n/translator.h"
#include "features/servers/dialogs/server_rights.h"

class QVBoxLayout;

namespace talemo::ui {
class KeyedRows;
}

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::servers::dialogs {

class AccessAddField;
class MemberAddField;

struct RightsPreset {
    QString id;
    QString title;
    QSet<QString> allow;
};

struct RightsGroup {
    std::optional<QString> caption;
    QStringList keys;
};

struct RightsBlockInputs {
    std::vector<RightsPreset> presets{};
    std::shared_ptr<const contracts::ServerDetailPayload> detail{};
    permissions::StoredOverwrites stored{};
    std::vector<RightsGroup> groups{};
    std::function<QString(const QString&)> labelOf{};
    std::function<std::optional<QString>(const QString&)> hintOf{};  // none: no hints
    QSet<QString> held{};
    QString title{};
    QString hint{};
    permissions::ChannelRightsDraft* draft = nullptr;
    QSet<QString> lookedUp{};
    bool enabled = true;
    std::function<void()> onChanged{};
    std::optional<QString> impliedKey{};
};

class RightsBlock : public QWidget {
public:
    RightsBlock(state::ProviderContainer& container, i18n::Translator tr, QWidget* parent = nullptr);
    ~RightsBlock() override;
    // Rebuilds the targets from the inputs (the member search keeps its text and focus).
    void update(RightsBlockInputs inputs);
    const std::optional<permissions::RightsTarget>& expanded() const { return expanded_; }

private:
    QStringList keys() const;
    bool mayGrant(const QString& key) const;
    bool editable(const permissions::RightsTarget& target) const;
    void change(const std::function<void(permissions::ChannelRightsDraft&)>& edit);
    void setEffect(const permissions::RightsTarget& target, const QString& key,
                   const std::optional<QString>& effect);
    void applyPreset(const permissions::RightsTarget& target, const RightsPreset& preset);
    void clearTarget(const permissions::RightsTarget& target);
    void rebuild();
    QWidget* makeHeader(const permissions::RightsTarget& target);
    QWidget* makeRows(const permissions::RightsTarget& target);
    QWidget* makeRow(const permissions::RightsTarget& target, const QString& key, bool canEdit);
    QString nameOf(const permissions::RightsTarget& target) const;
    QWidget* leadingOf(const permissions::RightsTarget& target) const;
    // What a target's header and its open rows show, compared to tell which of them to make again.
    struct HeaderLook;
    struct RowsLook;
    HeaderLook headerLook(const permissions::RightsTarget& target) const;
    RowsLook rowsLook(const permissions::RightsTarget& target) const;

    state::ProviderContainer* container_;
    i18n::Translator tr_;
    RightsBlockInputs inputs_;
    std::optional<permissions::RightsTarget> expanded_;
    QWidget* targets_;
    QVBoxLayout* targetsLayout_;
    // The headers and open rows by key: a change remakes only the targets whose look changed.
    std::unique_ptr<ui::KeyedRows> targetRows_;
    AccessAddField* addRole_;
    MemberAddField* addMember_;
    QWidget* hintBox_;
    QWidget* titleBox_;
};

// The channel's permission groups: voice keys for a voice channel, message keys for a text channel or a
// channel with a chat (voice first).
std::vector<RightsGroup> channelRightGroups(const i18n::Translator& tr,
                                            const contracts::ChannelPayload& channel);

}  // namespace talemo::servers::dialogs
