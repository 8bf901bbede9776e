#pragma once

// The editor of the signed-in user's public profile: the "about" text and the profile links, in an order
// the user arranges by dragging. It has no save button of its own: its host places one at the end of the
// bottom line, asks for a validated patch, sends it and hands the server's answer back. What the user typed
// outlives the editor in the account graph's profile draft for as long as something holds that draft (the
// settings screen while it is open, the editor's dialog while it is shown).

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/privacy.gen.h"
#include "core/contracts/profile.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;
class QVBoxLayout;

namespace talemo::ui {
class AppButton;
class InputGroup;
class Layer;
class ReorderableList;
class TextBox;
}  // namespace talemo::ui

namespace talemo::accounts {

// The unsaved editor state; none when the editor is untouched. Compared by identity.
using ProfileDraftState = std::shared_ptr<const contracts::ProfileDraft>;

class AccountProfileDraft : public state::Notifier<ProfileDraftState> {
public:
    ProfileDraftState build() override { return nullptr; }
    void set(ProfileDraftState draft) { setState(std::move(draft)); }
};
// Disposed when nothing listens: the draft lives exactly as long as its holders.
extern const state::NotifierProvider<AccountProfileDraft> accountProfileDraftProvider;

// Holds the draft of the graph while `owner` lives (the settings screen calls it for itself).
void holdProfileDraft(state::ProviderContainer& graph, QObject* owner);

// Who may see the user's profile links: the privacy settings' level, none while they are not loaded.
extern const state::Provider<std::optional<contracts::PrivacyLevel>> profileLinksPrivacyProvider;

// What a save sends: the about text (or its clearing) and the whole list of links, each only when changed.
struct ProfilePatch {
    std::optional<QString> about;
    bool clearAbout = false;
    std::optional<std::vector<contracts::ProfileLinkPayload>> links;
    bool hasChange() const { return about.has_value() || clearAbout || links.has_value(); }
    bool operator==(const ProfilePatch&) const = default;
};

class LinkEditRow;

class ProfileEditor : public ui::Screen {
public:
    static constexpr int maxLinks = 7;

    struct Options {
        bool touch = false;                   // the phone shell's larger rows
        std::function<void()> layoutChanged;  // the editor's height changed (rows, errors, first fill)
    };
    // `trailing`: the host's save button, placed at the end of the bottom line. The editor binds to the
    // graph when first shown, so it may be made before its dialog is in a window.
    ProfileEditor(QString userId, QWidget* trailing, Options options, QWidget* parent = nullptr);
    ~ProfileEditor() override;

    // The validated patch; none when a link is invalid (its row then shows why). Without a profile: the
    // empty patch.
    std::optional<ProfilePatch> patch();
    // After a successful save, with the profile the server answered.
    void saved(const contracts::UserProfilePayload& profile);

    bool filled() const { return seed_.has_value(); }
    // True without a profile, or while the about text and the links equal the profile's.
    bool untouched() const;
    // The about text as sent: "\r\n" as "\n", trailing blanks removed.
    QString aboutText() const;
    std::vector<contracts::ProfileLinkPayload> normalizedLinks() const;

protected:
    void refresh() override;
    void showEvent(QShowEvent*) override;

private:
    struct Row {
        contracts::ProfileLinkService service;
        QString text;
        QString error;
        QPointer<LinkEditRow> widget;
    };
    void fill(const contracts::UserProfilePayload& profile, const ProfileDraftState& draft);
    void keepDraft();
    void rebuildRows();
    void linkChanged(contracts::ProfileLinkService service, const QString& text);
    void removeRow(contracts::ProfileLinkService service);
    void moveRow(int from, int to);
    QCoro::Task<> addLink();
    void updateCount();
    void changed();
    Row* rowOf(contracts::ProfileLinkService service);

    QString userId_;
    Options options_;
    bool bound_ = false;
    bool filling_ = false;
    std::optional<contracts::UserProfilePayload> seed_;
    std::vector<Row> rows_;
    QWidget* content_;
    ui::InputGroup* about_;
    ui::ReorderableList* list_;
    ui::AppButton* add_;
    class SeenBy* seen_;
};

// The profile editor in a dialog ("profile-editor-dialog") with its save button ("profile-save") and the
// inline line of a failed save ("profile-save-error"). Returns its layer.
ui::Layer* openProfileEditor(QWidget* from);

}  // namespace talemo::accounts
