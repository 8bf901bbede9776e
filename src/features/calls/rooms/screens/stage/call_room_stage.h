#pragma once

// What the call screens show and do for a call room: the failure texts of its operations, the one runner
// of an operation that reports a failure as a toast, the host's steps (remove a person, rename, renew the
// link, close the room for everybody, ask people who come by link to knock first), the room's rows of the
// voice header's menu, and the card on the stage while the user sits alone in the room.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/state/provider.h"

class QTextLayout;

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::net {
class CallRoomOps;
}
namespace talemo::ui {
class AppButton;
class AppIcon;
class ClassicSwitch;
class Layer;
class SecondTick;
class TextBox;
}  // namespace talemo::ui

namespace talemo::calls {

// "callRoom.leave" while the active voice channel seats a call room, else "voice.controls.leave"; watched.
extern const state::Provider<QString> voiceLeaveLabelProvider;
QString voiceLeaveLabel(state::ProviderContainer& graph);

// The room's link: its own URL, else the web site's "/c/" address of its code; empty while neither is known
// (a room seen only as a channel of a server).
QString callRoomLink(const contracts::CallRoomPayload& room);
// Puts the room's link on the clipboard and says so with a toast.
void copyCallRoomLink(QWidget* context, const contracts::CallRoomPayload& room);

// The account graph of a widget's window while it is usable, else none.
state::ProviderContainer* callRoomGraphOf(QWidget* context);
// The sentence for a failed call room operation: by the server's failure code, else a general one.
QString callRoomErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);

// Runs `action`; a failure is logged ("callRooms.act.failed: ") and shown as an error toast. Never fails.
QCoro::Task<> callRoomAct(QPointer<QWidget> context, std::function<QCoro::Task<>()> action);

// The host's steps; each asks first where it must and reports a failure as a toast.
QCoro::Task<> removeFromCallRoom(QPointer<QWidget> context, contracts::CallRoomPayload room, QString name,
                                 QString userId);
QCoro::Task<> renameCallRoom(QPointer<QWidget> context, contracts::CallRoomPayload room);
QCoro::Task<> newCallRoomLink(QPointer<QWidget> context, contracts::CallRoomPayload room);
QCoro::Task<> closeCallRoomForAll(QPointer<QWidget> context, contracts::CallRoomPayload room);
// Makes people who come by link knock first (or not); the room comes back updated.
QCoro::Task<> setCallRoomAskWithLink(QPointer<QWidget> context, contracts::CallRoomPayload room, bool ask);

// The room's rows at the top of the voice header's menu: copy the link for everybody; rename, knocking by
// link and a new link for the host. `run` closes the menu, then runs the step it is given.
std::vector<QWidget*> callRoomHeaderItems(ui::Layer& menu, QPointer<QWidget> context,
                                          const contracts::CallRoomPayload& room, bool host,
                                          std::function<void(std::function<void()>)> run);
// The host's last row of that menu (with its separator): close the room for everybody; none for others.
std::vector<QWidget*> callRoomCloseItem(QPointer<QWidget> context, const contracts::CallRoomPayload& room,
                                        bool host, std::function<void(std::function<void()>)> run);

// The host's rows of the menu of a person in the room: who it is (a guest marked as one without an
// account), turning their microphone, camera or screen off while on, the host role, and removing them.
// `run` closes the menu, then runs the step it is given (only while `context` still exists).
std::vector<QWidget*> callRoomPersonItems(QPointer<QWidget> context, const contracts::CallRoomPayload& room,
                                          const contracts::VoiceParticipant& person, const QString& name,
                                          bool guest, std::function<void(std::function<void()>)> run);
// The keys of those rows after the head, top to bottom ("call-room-person:mic" ...).
std::vector<QString> callRoomPersonItemKeys(const contracts::VoiceParticipant& person);

// The square speaker tile that stands for a call room: the filled speaker in the accent on the accent's
// tile while it is live, the crossed speaker in a muted ink on a muted tile once it has ended. It lets
// pointer events through to what holds it.
class CallRoomGlyph : public QWidget {
public:
    CallRoomGlyph(qreal size, qreal radius, qreal iconSize, bool ended, QWidget* parent = nullptr);
    void setRadius(qreal radius);
    bool ended() const { return ended_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
    bool ended_;
    ui::AppIcon* icon_ = nullptr;
};

// The card on the stage while the user is alone in a call room: the room's link to share and, for the
// host, the switch that makes people coming by link knock first.
class CallRoomAloneCard : public QWidget {
public:
    explicit CallRoomAloneCard(QWidget* parent = nullptr);
    void setRoom(const contracts::CallRoomPayload& room, bool host);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    contracts::CallRoomPayload room_;
    ui::TextBox* link_ = nullptr;
    QWidget* linkRow_ = nullptr;
    QWidget* share_ = nullptr;  // the phone's share button
    QWidget* askRow_ = nullptr;
    ui::ClassicSwitch* ask_ = nullptr;
};

// The knock's title: the knocker's name in semi-bold, a space and the rest ("asks to join") in the plain
// weight, on at most two lines, the last cut with an ellipsis.
class CallRoomKnockTitle : public QWidget {
public:
    CallRoomKnockTitle(QString name, const QString& rest, QWidget* parent = nullptr);
    QString text() const;
    // The weight the character at `index` is painted in.
    int weightAt(int index) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kNameWeight = 600;
    qreal lineHeight() const;
    int lay(QTextLayout& layout, int width) const;
    QString name_, text_;
};

// The knocks of people asking to enter a room the user hosts, floated over the call area: the oldest, or
// every one once expanded (which stays so), each with let-in and decline; with two or more, a footer to
// show the others and to let everybody in. Nothing for anybody but the host, or without knocks. The
// waiting times move once a second.
class CallRoomKnockCards : public QWidget {
public:
    explicit CallRoomKnockCards(QWidget* parent = nullptr);
    ~CallRoomKnockCards() override;
    void setKnocks(const contracts::CallRoomPayload& room,
                   std::vector<contracts::CallRoomKnockPayload> knocks, bool host);
    bool expanded() const { return expanded_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    void tick();

    contracts::CallRoomPayload room_;
    std::vector<contracts::CallRoomKnockPayload> knocks_;
    bool host_ = false;
    bool expanded_ = false;
    QWidget* rows_ = nullptr;
    std::unique_ptr<ui::SecondTick> ticker_;
};

// How long a knock has waited: whole minutes, ":" and two-digit seconds ("0:07", "12:00"); never negative.
QString knockWaitingText(std::chrono::milliseconds waited);

}  // namespace talemo::calls
