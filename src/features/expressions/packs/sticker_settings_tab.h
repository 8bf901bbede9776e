#pragma once

// The stickers section of the settings: the user's own packs (create, share, edit, delete), the packs of
// others they added (share, archive, remove), the archive on a view of its own, and the sticker and emoji
// preferences.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

#include "core/contracts/sticker.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
struct MenuItem;
class KeyedRows;
class ReorderableList;
class TextBox;
class AppSelectField;
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::settings {
class SettingsToggle;
}  // namespace talemo::settings

namespace talemo::expressions {

class KeyedListRows;

struct StickerSettingsLists {
    std::vector<contracts::StickerPackPayload> own, added, archived;
};
// The tab's three lists from the packs in state order and the signed-in user's id.
StickerSettingsLists stickerSettingsLists(const json::List<contracts::StickerPackPayload>& packs,
                                          const std::optional<QString>& userId);

class StickerSettingsTab : public ui::Screen {
public:
    explicit StickerSettingsTab(QWidget* parent = nullptr);
    ~StickerSettingsTab() override;

    // The packs whose action runs now: each pack is marked on its own.
    const QSet<QString>& busy() const { return busy_; }
    bool archiveShown() const { return archiveShown_; }
    ui::ReorderableList* ownList() const { return ownList_; }
    ui::ReorderableList* addedList() const { return addedList_; }
    // Reports a move of the list's rows (to: the row's index after the move) as the list does.
    void movePack(bool own, int from, int to);

protected:
    void refresh() override;

private:
    enum class Action { archive, restore, uninstall, remove };
    static QCoro::Task<> guardTask(QPointer<StickerSettingsTab> self, QString packId, Action action);
    static QCoro::Task<> deleteTask(QPointer<StickerSettingsTab> self, QString packId);
    static QCoro::Task<> reorderTask(QPointer<StickerSettingsTab> self, QStringList ids);
    static QCoro::Task<> setReactionTask(QPointer<StickerSettingsTab> self, QString emoji);
    void pickDefaultReaction();
    void guard(const QString& packId, Action action);
    void rebuild(const StickerSettingsLists& lists, bool reorder);
    QWidget* packRow(const contracts::StickerPackPayload& pack, bool own, bool reorder);
    // The phone form of a pack row: a tappable card with a more button that opens the row's menu.
    QWidget* phonePackRow(const contracts::StickerPackPayload& pack, const QString& meta,
                          std::vector<ui::MenuItem> entries);
    QWidget* archivedBox(const contracts::StickerPackPayload& pack);
    // The own or added pack `id` as the lists have it now.
    std::optional<contracts::StickerPackPayload> shownPack(const QString& id) const;
    std::optional<QString> userId() const;

    QSet<QString> busy_;
    bool archiveShown_ = false;
    StickerSettingsLists lists_;
    QWidget* loading_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* archive_ = nullptr;
    ui::TextBox* ownHeader_ = nullptr;
    ui::ReorderableList* ownList_ = nullptr;
    QWidget* addedGroup_ = nullptr;
    ui::ReorderableList* addedList_ = nullptr;
    ui::ChromeButton* archiveRow_ = nullptr;
    ui::TextBox* archiveCount_ = nullptr;
    QWidget* archiveBody_ = nullptr;
    QWidget* reactionRow_ = nullptr;
    ui::ChromeButton* reactionCell_ = nullptr;
    QWidget* reactionFace_ = nullptr;
    ui::AppSelectField* suggest_ = nullptr;
    settings::SettingsToggle* raise_ = nullptr;
    settings::SettingsToggle* loop_ = nullptr;
    settings::SettingsToggle* big_ = nullptr;
    std::unique_ptr<KeyedListRows> ownRows_, addedRows_;
    std::unique_ptr<ui::KeyedRows> archivedRows_;
};

}  // namespace talemo::expressions
