#pragma once

// The RCON card of a control's connections, without its widgets: the texts being edited (port, password,
// own host), the game, the saving, checking and removing of the connection, and how the texts follow the
// control when it is reloaded. The view shows what it holds and calls its operations; `changed` tells it to
// redraw.
//
// Each field is saved when the user leaves it. A save asked for while another runs is held and runs once
// when that one ends, with the latest password and the texts as they are then. The password is sent once:
// its text is emptied when the save that sent it succeeded (a field edited meanwhile keeps its text), and it
// is never logged or kept anywhere else.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/i18n/translator.h"

namespace talemo::control {

class ConnectionCalls;

class RconCardModel : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QString channelId;
        // The server offers several connection kinds ("controlConnections") and the Source protocol.
        bool connectionsServed = true;
        bool sourceServed = true;
        // The server host typed in the connections list, trimmed; none when empty.
        std::function<std::optional<QString>()> controlHost;
        // The control's egress addresses joined by ", ".
        QString egressText;
    };
    enum class Field { none, port, password, ownHost };

    RconCardModel(std::shared_ptr<ConnectionCalls> calls, i18n::Translator tr, Inputs inputs,
                  const contracts::ControlPayload& control, QObject* parent = nullptr);
    ~RconCardModel() override;

    // ---- what the view shows
    // The saved connection: the control's first of kind "rcon".
    const contracts::ControlConnectionPayload* saved() const;
    const QString& portText() const { return port_; }
    const QString& passwordText() const { return password_; }
    const QString& ownHostText() const { return ownHost_; }
    bool ownShown() const;
    // The edited game and the saved one (the edited one without a saved connection).
    QString game() const;
    QString savedGame() const;
    QString protocol() const { return protocol_; }
    bool logout() const { return logout_; }
    // The games offered, in order.
    QStringList games() const;
    bool saving() const { return saving_; }
    bool checking() const { return checking_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<contracts::ControlTestResult>& result() const { return result_; }
    // The check button is enabled.
    bool canCheck() const;
    const Inputs& inputs() const { return inputs_; }
    // The firewall hint's transport ("TCP" for Source, else "UDP") and port (none when the text is none).
    QString transport() const;
    std::optional<int> portNumber() const;

    // ---- edits and operations
    void setPortText(const QString& text);
    void setPasswordText(const QString& text);
    void setOwnHostText(const QString& text);
    void showOwnHost();
    // The field that has the keyboard focus: following the server leaves it alone.
    void setFocused(Field field) { focused_ = field; }
    void commitPort();
    void commitPassword();
    void commitOwnHost();
    void setGame(const QString& game);
    // The check button: a check of the saved connection; with a typed password (or no connection yet) the
    // password's save first, and no check when that save cannot start.
    void pressCheck();
    void check();
    // After the user confirmed.
    void remove();
    // A newer control record: the fields follow it (a focused one stays).
    void follow(const contracts::ControlPayload& control);

Q_SIGNALS:
    void changed();

private:
    void write(bool own = false, std::optional<QString> password = std::nullopt);
    QCoro::Task<> send(bool own, std::optional<QString> password);
    QCoro::Task<> runCheck();
    QCoro::Task<> runRemove();
    void settle();
    // The check asked before the connection existed, once it does.
    void checkWhenSaved();

    std::shared_ptr<ConnectionCalls> calls_;
    i18n::Translator tr_;
    Inputs inputs_;
    contracts::ControlPayload control_;
    QString port_;
    QString password_;
    QString ownHost_;
    bool own_ = false;
    QString protocol_;
    bool logout_ = false;
    bool saving_ = false;
    bool checking_ = false;
    std::optional<QString> error_;
    std::optional<contracts::ControlTestResult> result_;
    Field focused_ = Field::none;
    // A save asked for during another: whether it saves the own host, and the latest password given.
    bool again_ = false;
    bool againOwn_ = false;
    std::optional<QString> againPassword_;
    // The check button was pressed before the connection existed: it checks once the saves end.
    bool checkAfterSave_ = false;
};

}  // namespace talemo::control
