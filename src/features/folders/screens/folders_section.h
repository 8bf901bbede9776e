#pragma once

// The folders section of the settings: the all-chats row, the user's folders (reordered by their drag
// handles, opened in the folder editor on a tap), a button that makes a new folder, and a hint.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "core/contracts/social.gen.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ui {
class ReorderableList;
class TextBox;
}  // namespace talemo::ui

namespace talemo::folders {

// One line of a folder's rules: its kinds of chat, its picked chats and its filters, joined with " · ".
QString dmFolderSummary(const i18n::Translator& tr, const contracts::DmFolderPayload& folder);

class DmFoldersSection : public ui::Screen {
public:
    explicit DmFoldersSection(QWidget* parent);

protected:
    void refresh() override;

private:
    void reorder(int from, int to);
    ui::TextBox* count_;
    ui::TextBox* yours_;
    ui::TextBox* hint_;
    ui::TextBox* note_ = nullptr;
    ui::TextBox* newLabel_;
    QWidget* allRow_;
    ui::ReorderableList* list_;
    QStringList shownIds_;
    // What each shown row was made from: a row whose folder, summary and place are unchanged is kept.
    struct RowLook {
        contracts::DmFolderPayload folder;
        QString summary;
        bool last = false;
        bool operator==(const RowLook&) const = default;
    };
    struct AllLook {
        QString title, subtitle;
        bool alone = false;
        bool operator==(const AllLook&) const = default;
    };
    std::map<QString, std::pair<QPointer<QWidget>, RowLook>> rows_;
    std::optional<AllLook> allLook_;
};

}  // namespace talemo::folders
