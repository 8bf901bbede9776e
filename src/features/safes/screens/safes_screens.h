#pragma once

// The safes' screens in the shell: the content area of a safe (a header with its lock state and actions;
// below it the unlock screen while locked, the safe's conversation while open) and the create form the home
// sidebar opens.

#include <QPointer>
#include <QString>
#include <optional>

#include "core/contracts/social.gen.h"
#include "core/state/keyed_store.h"
#include "shared/widgets/kit/screen.h"

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace talemo::ui {
class ChromeButton;
class MenuHold;
}  // namespace talemo::ui

namespace talemo::safes {

class SafeDisc;

// The bar over a safe (key "safe-header", 48 high): its badge, title ("dm-top-bar-title"), state line
// ("safe-header-status"), the lock button while open ("safe-lock") and the more button ("safe-more").
class SafeCenterHeader : public QWidget {
public:
    explicit SafeCenterHeader(QString conversationId, QWidget* parent = nullptr);
    void show(const std::optional<contracts::DmPayload>& safe, bool open, const QString& openText,
              const QString& lockedText, const QString& lockLabel, const QString& moreLabel);

private:
    QString id_;
    std::optional<contracts::DmPayload> safe_;
    SafeDisc* disc_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    ui::ChromeButton* lock_ = nullptr;
    ui::ChromeButton* more_ = nullptr;
    ui::MenuHold* moreHold_ = nullptr;
};

// An open safe's conversation: its messages over the hatched ground (only the banner, centred, while there
// are none) and the composer in safe mode; on the phone the chat's dock strip sits between them.
class SafeChatArea : public ui::Screen {
public:
    SafeChatArea(contracts::DmPayload safe, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void syncFeed();
    contracts::DmPayload safe_;
    QStackedLayout* feed_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* list_ = nullptr;
    state::KeyedSubscription bucketSub_;
};

// The content area of one safe (key "safe-center:" and the id): the header, then nothing until the stored
// keys are loaded, then the conversation while the keyring holds the safe's key, else the unlock screen.
class SafeCenter : public ui::Screen {
public:
    explicit SafeCenter(QString conversationId, QWidget* parent = nullptr);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    enum class Body { none, locked, open };
    QString id_;
    SafeCenterHeader* header_ = nullptr;
    QWidget* body_ = nullptr;
    Body shown_ = Body::none;
};

void registerSafesScreens();

}  // namespace talemo::safes
