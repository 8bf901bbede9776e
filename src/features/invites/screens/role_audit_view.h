#pragma once

// The audit tab of a server's settings: the filters (a group of actions and an actor), then the server's
// audit log by day, one sentence per entry with the actor's face and the time; entries with details fold
// out, and older pages come in as the list nears its end.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "features/invites/audit_entries.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class ListItem;
class VirtualList;
}  // namespace talemo::ui

namespace talemo::invites {

class AuditListSource;

// The phone shell's full page of one server's audit log (route "server-audit"); completes when it is closed.
QCoro::Task<> showServerAuditScreen(QWidget* context, QString serverId, QString serverName);

class RoleAuditView : public ui::Screen {
public:
    explicit RoleAuditView(QString serverId, QWidget* parent = nullptr);
    ~RoleAuditView() override;

    // The painted list of the entries (tests).
    ui::VirtualList* list() const { return list_; }

protected:
    void refresh() override;

private:
    // Asks for the next page when the end of the list is less than 240 away; not after a failure unless a
    // scroll asked.
    void maybeMore(bool fromScroll);
    void refilter(std::function<QCoro::Task<>()> action);
    QString personName(const std::optional<QString>& userId) const;
    void fillFilters();
    void fillBody();
    void fillList(const QString& shown);
    std::unique_ptr<ui::ListItem> makeItem(const QString& key);
    void toggle(const QString& key);
    static QCoro::Task<> pickGroup(QPointer<RoleAuditView> self, QRectF anchor);
    static QCoro::Task<> pickActor(QPointer<RoleAuditView> self, QRectF anchor);
    static QCoro::Task<> loadPinned(QPointer<RoleAuditView> self, QString entryId, QString conversationId,
                                    QString messageId);

    QString serverId_;
    QVBoxLayout* column_ = nullptr;
    QWidget* filters_ = nullptr;
    QVBoxLayout* filtersColumn_ = nullptr;
    QWidget* failedLine_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* other_ = nullptr;  // the blank and empty states
    QVBoxLayout* otherColumn_ = nullptr;
    ui::VirtualList* list_ = nullptr;
    std::unique_ptr<AuditListSource> source_;
    QSet<QString> unfolded_;
    // Pinned message texts by entry id: none while loading, empty when gone.
    std::map<QString, std::optional<QString>> pinned_;
    QString shownFilters_;
    QString shownBody_;
    std::unordered_map<QString, QString> shownLooks_;
};

}  // namespace talemo::invites
