#pragma once

// What draws a server's invites: the texts of one invite, the desktop table (its head, rows
// built only while scrolled into view), the flag pills and the phone row. They keep no state: every action
// is the tab's.

#include <QDateTime>
#include <QHash>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/contracts/invite.gen.h"
#include "core/contracts/server.gen.h"
#include "core/i18n/translator.h"
#include "shared/widgets/chrome_button.h"

class QVBoxLayout;

namespace talemo::invites {

// "invites.uses" with the count and the limit, or "invites.usesUnlimited" with the count.
QString inviteUsesText(const i18n::Translator& tr, const contracts::InvitePayload& invite);
// "invites.never" without a readable end; else the whole minutes left, rounded up and at least 1, as
// minutes (under 60), hours (under 1440 minutes, rounded down) or days (rounded down).
QString inviteExpiryText(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                         const QDateTime& now);
// Vanity, temporary, guest, roles, targeted: those that hold, translated.
QStringList inviteFlags(const i18n::Translator& tr, const contracts::InvitePayload& invite);
// "#channel", the uses, the expiry and the flags, joined by " · ".
QString inviteRowMeta(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                      const QDateTime& now);

// The widths of the table's seven columns (the sixth takes the rest).
inline constexpr int inviteColumnWidths[7] = {140, 92, 92, 60, 92, -1, 60};
// The height of one table row.
inline constexpr int inviteRowHeight = 48;

// The head of the table ("invites-table-head").
QWidget* makeInviteTableHead(const i18n::Translator& tr);

struct InviteRowActions {
    std::function<void()> openUses;
    std::function<void()> revoke;
    std::function<void()> copy;
    std::function<void(QPoint globalPos)> menu;
};

// One invite of the table: a tap opens its uses, a right click its menu; copy and revoke show while the
// row is hovered (always on the phone).
class InviteTableRow : public ui::ChromeButton {
public:
    InviteTableRow(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                   const std::optional<QString>& inviterName,
                   const std::optional<contracts::ChannelPayload>& channel, const QString& avatarUrl,
                   bool revoking, const QDateTime& now, InviteRowActions actions, bool phone,
                   QWidget* parent = nullptr);
};

// A row of the phone list: the avatar, the title and the meta line; a tap runs `onTap`, a long press the
// menu at the press.
class PhoneInviteRow : public ui::ChromeButton {
public:
    PhoneInviteRow(const contracts::InvitePayload& invite, const QString& title, const QString& meta,
                   const QString& avatarUrl, std::function<void()> onTap, std::function<void(QPoint)> onMenu,
                   QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<void(QPoint)> onMenu_;
    QObject* holdTimer_ = nullptr;
    bool held_ = false;
};

// A scrolling column of equally high rows that are made only while they are in view (and a few beyond),
// and dropped when they leave it.
class LazyRows : public QScrollArea {
public:
    using Make = std::function<QWidget*(std::size_t index)>;
    explicit LazyRows(int rowHeight, QWidget* parent = nullptr);
    // Replaces every row: the rows in view are made at once, the rest when scrolled to.
    void reset(std::size_t count, Make make);
    std::size_t count() const { return count_; }
    // Rows made now (tests, the benchmark).
    int madeRows() const { return static_cast<int>(made_.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void fill();

    int rowHeight_;
    std::size_t count_ = 0;
    Make make_;
    QWidget* canvas_;
    QHash<std::size_t, QWidget*> made_;
};

}  // namespace talemo::invites
