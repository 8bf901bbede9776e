#pragma once

// The pieces of a notification's row that the inbox's panel and the phone's list share: the sentence with
// its emphasised runs and its emoji drawn as pictures, the friend request's two answers, and the row in
// its phone presentation.

#include <QColor>
#include <QHBoxLayout>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "features/notifications/notification_texts.h"
#include "shared/widgets/kit/screen.h"

class QTextLayout;

namespace talemo::ui {
class ChannelNameText;
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::notifications {

// A sentence in at most `lines` lines cut with an ellipsis: emphasised runs at weight 500 in the text
// colour, the others in `plain`; the emoji of the sentence are pictures of `emojiSize` once the emoji
// catalog is loaded (plain glyphs before).
class SentenceView : public QWidget {
public:
    struct Look {
        double size = 13.5;
        double lineHeight = 1.35;
        int lines = 2;
        bool mutedPlain = false;  // the plain runs in the muted colour
        double emojiSize = 17;
    };
    SentenceView(NotificationSentence sentence, Look look, QWidget* parent);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    const NotificationSentence& sentence() const { return sentence_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Lays the sentence out in `layout` as it is painted and measured (emoji in their pictures' room);
    // returns its lines.
    int lay(QTextLayout& layout, int width, std::optional<QColor> boldInk = std::nullopt) const;
    qreal lineHeight() const { return look_.size * look_.lineHeight; }

    NotificationSentence sentence_;
    Look look_;
    mutable std::vector<std::pair<int, int>> heights_;  // the last widths asked and their heights
    mutable QString heightsFont_;                       // in this font
};

// A small button of a row: at least 30 high, corners of 8, a one-line label; the primary one filled with
// the accent, the other outlined.
ui::ChromeButton* notificationRowButton(const QString& key, const QString& label, bool primary,
                                        QWidget* parent);

// The unread dot of a row: 8 × 8 in the accent colour.
QWidget* notificationUnreadDot(QWidget* parent);

// Accepts or rejects the friend request of `userId`. A failure is logged and told by a toast on `context`
// (when it still exists). `onRunning` hears when the call starts and ends (a row ignores its buttons
// meanwhile, so a double press answers once).
void answerFriendRequest(state::ProviderContainer& graph, QWidget* context, const QString& userId,
                         bool accept, std::function<void(bool running)> onRunning = {});

// The accept and reject buttons of the friend request of `userId` in `row` of `screen`, `gap` apart: one
// answer at a time, both drawn disabled while it runs (a press on them then does nothing and does not open
// the row); a failure is told on `context`.
QHBoxLayout* friendRequestAnswers(ui::Screen* screen, QWidget* context, QWidget* row, const QString& userId,
                                  const i18n::Translator& tr, int gap);

// A notification's row in the phone presentation: a 40 avatar, the sentence in two lines, the preview in
// one, the place and the time, the friend request's answers, and the unread dot; tinted while unread.
class PhoneNotificationRow : public ui::Screen {
public:
    PhoneNotificationRow(contracts::NotificationPayload notification, std::optional<QString> iconUrl,
                         std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    contracts::NotificationPayload n_;
    std::optional<QString> iconUrl_;
    std::function<void()> onTap_;
    QWidget* content_ = nullptr;
    QString builtFor_;
};

}  // namespace talemo::notifications
