#pragma once

// The connections section of the control settings: the control's server host, one card per connection
// kind that exists or is being added (the RCON card, the WebSocket and HTTP link cards), the button that
// adds a kind, and the notes on who sees the control and where the service connects from.

#include <QPointer>
#include <QSet>
#include <QString>
#include <map>
#include <optional>

#include "core/contracts/control/control.gen.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;
class QLineEdit;

namespace talemo::ui {
class AppButton;
class InputGroup;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class ConnectionCardView;

class ControlConnectionsPane : public ui::Screen {
public:
    ControlConnectionsPane(QWidget* context, QString channelId, bool wide, QString adding,
                           QWidget* parent = nullptr);
    ~ControlConnectionsPane() override;

    // The host field's text, trimmed; none when empty. The cards send it along with their saves.
    std::optional<QString> controlHost() const;

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitHost();
    void writeHost(QString kind, qint64 port, QString host);
    void add(const QString& kind);
    void openAddMenu();
    void syncNotes();
    bool has(const QString& kind) const;

    QString channelId_;
    bool wide_;
    std::optional<contracts::ControlPayload> control_;
    QSet<QString> adding_;
    QString firstAdding_;
    ui::InputGroup* host_;
    QLineEdit* hostLine_;
    ui::TextBox* portCut_;
    ui::TextBox* hostPending_;
    ui::TextBox* hostError_;
    QVBoxLayout* cards_;
    std::map<QString, QPointer<ConnectionCardView>> cardViews_;
    ui::AppButton* add_;
    QWidget* nobody_;
    ui::TextBox* egress_;
    std::optional<int> cutPort_;
    QString cutFrom_;
    // Host saves are numbered: only the newest one's failure is shown.
    int hostSaves_ = 0;
};

}  // namespace talemo::control
