#pragma once

// The preview of a server invite before joining it: the server, who invited, the counts and what the invite
// grants, with Join (or Go for a member). Opened for a pending invite, for a code typed in the join dialog
// and from an invite card of the message list.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <optional>

#include "core/i18n/translator.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class Layer;
class AppButton;
}  // namespace talemo::ui

namespace talemo::invites {

// Opens the preview of `code` (asked anew every time) and completes when it has been closed.
QCoro::Task<> showInvitePreview(QWidget* context, QString code);

// The online and member counts of an invite: a green dot with "invite.preview.online", a muted dot with
// "invite.preview.members".
class InviteCountsLine : public QWidget {
public:
    struct Look {
        qreal fontSize = 13;
        bool centred = true;
        qreal dot = 8;
        qreal gap = 6;
        qreal spacing = 16;
        qreal runSpacing = 4;
    };
    InviteCountsLine(const i18n::Translator& tr, std::int64_t online, std::int64_t members, Look look,
                     QWidget* parent = nullptr);
};

// The two texts of the counts line.
QString inviteOnlineText(const i18n::Translator& tr, std::int64_t online);
QString inviteMembersText(const i18n::Translator& tr, std::int64_t members);

// The content of the preview's sheet or modal.
class InvitePreviewDialog : public ui::Screen {
public:
    InvitePreviewDialog(const QWidget* context, ui::Layer& layer, QString code, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    enum class Look { none, loading, invalid, preview };
    static QCoro::Task<> join(QPointer<InvitePreviewDialog> self);
    static QCoro::Task<> go(QPointer<InvitePreviewDialog> self);
    void clear();
    void showLoading();
    void showInvalid(const QString& text);
    void showPreview();
    bool phone() const;

    QPointer<ui::Layer> layer_;
    QString code_;
    QVBoxLayout* column_;
    QPointer<ui::AppButton> accept_;
    bool joining_ = false;
    std::optional<QString> joinError_;
    std::optional<QString> closingError_;
    Look shown_ = Look::none;
    QString shownKey_;
};

}  // namespace talemo::invites
