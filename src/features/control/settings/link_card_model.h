#pragma once

// The WebSocket ("ws") and HTTP ("http") card of a control's connections, without its widgets: the address
// (host, optionally with a scheme and a port), the port and path (ws), the time-out (http), TLS and up to ten
// headers whose values the server keeps. Each field is saved when the user leaves it; the same settings are
// never sent twice in a row, and a save asked for during another runs once after it. Header values are sent
// once and emptied after a successful save; the server reports only the names.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/i18n/translator.h"
#include "features/control/settings/control_settings_rules.h"

namespace talemo::control {

class ConnectionCalls;

class LinkCardModel : public QObject {
    Q_OBJECT
public:
    inline static constexpr int kMaxHeaders = 10;
    struct Inputs {
        QString kind;  // "ws" or "http"
        QString channelId;
        std::function<std::optional<QString>()> controlHost;
        QString egressText;
    };
    struct HeaderRow {
        QString name;
        QString value;
        bool stored = false;
        // The header as a save sends it, or none.
        std::optional<LinkHeaderSent> sent() const;
    };

    LinkCardModel(std::shared_ptr<ConnectionCalls> calls, i18n::Translator tr, Inputs inputs,
                  const contracts::ControlPayload& control, QObject* parent = nullptr);
    ~LinkCardModel() override;

    const contracts::ControlConnectionPayload* saved() const;
    bool http() const { return inputs_.kind == u"http"; }
    const Inputs& inputs() const { return inputs_; }
    QString& address() { return address_; }
    QString& port() { return port_; }
    QString& path() { return path_; }
    QString& timeout() { return timeout_; }
    bool tls() const { return tls_; }
    std::vector<HeaderRow>& rows() { return rows_; }
    bool saving() const { return saving_; }
    bool checking() const { return checking_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<contracts::ControlTestResult>& result() const { return result_; }
    // The firewall hint's port: the saved one, else 443/80 by TLS (http) or the port text (ws).
    std::optional<int> hintPort() const;

    // The texts of a saved connection.
    static QString addressOf(const contracts::ControlConnectionPayload* c, bool http);
    // The card's header line: what the saved connection is (its host or the server's, port and path,
    // scheme, header names), or "not set up yet".
    static QString summary(const i18n::Translator& tr, const contracts::ControlConnectionPayload* c,
                           bool http);

    void commitAddress();
    void commitPort();
    void commitPath();
    void commitTimeout();
    void commitHeader(int row);
    void setTls(bool tls);
    bool addHeader();
    void removeHeader(int row);
    void check();
    void remove();
    // The field with the keyboard focus is left alone by follow: "address", "port", "path", "timeout".
    void setFocused(QString field) { focused_ = std::move(field); }
    void follow(const contracts::ControlPayload& control);
    void write();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> send(int port, std::optional<QString> host, bool clearHost, Json config,
                       std::vector<LinkHeaderSent> headers, bool addressGaveNothing);
    QCoro::Task<> runCheck();
    QCoro::Task<> runRemove();
    void syncRows(const QStringList& names);

    std::shared_ptr<ConnectionCalls> calls_;
    i18n::Translator tr_;
    Inputs inputs_;
    contracts::ControlPayload control_;
    QString address_, port_, path_, timeout_;
    bool tls_ = true;
    std::vector<HeaderRow> rows_;
    bool saving_ = false;
    bool again_ = false;
    bool checking_ = false;
    std::optional<QString> error_;
    std::optional<contracts::ControlTestResult> result_;
    std::optional<QString> lastSent_;
    QString focused_;
};

}  // namespace talemo::control
