#pragma once

// The audit tab of a server's settings: the filters (a group of actions and an actor), then the server's
// audit log by day, one sentence per entry with the actor's face and the time; entries with details fold
// out, and older pages come in as the list nears its end.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <map>
#include <optional>

#include "features/invites/audit_entries.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::invites {

class RoleAuditView : public ui::Screen {
public:
    explicit RoleAuditView(QString serverId, QWidget* parent = nullptr);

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
    QWidget* makeRow(const contracts::ServerAuditEntryPayload& entry);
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
    QVBoxLayout* bodyColumn_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QSet<QString> unfolded_;
    // Pinned message texts by entry id: none while loading, empty when gone.
    std::map<QString, std::optional<QString>> pinned_;
    QString shownFilters_;
    QString shownBody_;
};

}  // namespace talemo::invites
