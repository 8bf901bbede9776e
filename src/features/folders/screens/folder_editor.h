#pragma once

// The direct-chat folder editor: a modal that names the folder, picks its emoji, switches its type rules
// and filters, and lists the chats it always or never holds (chosen in a chat picker with search). Nothing
// reaches the folders state before the save; the editor closes with the folder as the server stored it.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/contracts/social.gen.h"

class QWidget;

namespace talemo::folders {

// The folder being edited while the editor is open.
class DmFolderDraft : public QObject {
    Q_OBJECT
public:
    explicit DmFolderDraft(contracts::DmFolderPayload folder, QObject* parent = nullptr);

    // The stored folder with the typed name, trimmed, as its title.
    contracts::DmFolderPayload folder() const;
    const contracts::DmFolderPayload& stored() const { return stored_; }
    // Applies the change to the stored folder; notifies when that makes a difference.
    void change(const std::function<contracts::DmFolderPayload(contracts::DmFolderPayload)>& fn);
    const QString& name() const { return name_; }
    void setName(const QString& name);
    bool savable() const;
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    bool editing() const { return !stored_.id.isEmpty(); }

Q_SIGNALS:
    void changed();

private:
    contracts::DmFolderPayload stored_;
    QString name_;
    bool busy_ = false;
};

// The picked chats and the search text of the phone chat picker while it is open.
class FolderPickDraft : public QObject {
    Q_OBJECT
public:
    FolderPickDraft(QStringList picked, int max, QObject* parent = nullptr)
        : QObject(parent), picked_(std::move(picked)), max_(max) {}
    QStringList& picked() { return picked_; }
    int max() const { return max_; }
    const QString& search() const { return search_; }
    void setSearch(const QString& search) {
        if (search == search_) return;
        search_ = search;
        Q_EMIT changed();
    }
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    QStringList picked_;
    int max_;
    QString search_;
};

// Opens the editor for the folder (none: a new one, holding `withChat` when given); yields the saved
// folder, none when closed without saving. A new folder beyond the folder limit shows the limit instead.
QCoro::Task<std::optional<contracts::DmFolderPayload>> showDmFolderEditor(
    QPointer<QWidget> context, std::optional<contracts::DmFolderPayload> folder,
    std::optional<QString> withChat);

// The chat picker: the ids ticked when its done button is pressed, none when closed otherwise.
QCoro::Task<std::optional<QStringList>> showFolderChatPicker(QPointer<QWidget> context, QStringList start,
                                                             int max, QString title);

// The list without any occurrence of the id.
QStringList withoutId(QStringList ids, const QString& id);

// The folder after the include picker yields `picked`: those are its included chats, pins kept only for
// them, and none of them excluded.
contracts::DmFolderPayload folderWithIncluded(contracts::DmFolderPayload folder, const QStringList& picked);
// The folder after the exclude picker yields `picked`: those are excluded, and neither included nor pinned.
contracts::DmFolderPayload folderWithExcluded(contracts::DmFolderPayload folder, const QStringList& picked);

}  // namespace talemo::folders
