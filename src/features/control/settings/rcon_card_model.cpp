#include "features/control/settings/rcon_card_model.h"

#include <nlohmann/json.hpp>

#include "core/json/value.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/settings/connection_calls.h"
#include "features/control/settings/control_settings_rules.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {

const contracts::ControlConnectionPayload* rconOf(const contracts::ControlPayload& control) {
    for (const auto& c : control.connections)
        if (c.kind == u"rcon") return &c;
    return nullptr;
}

QString portTextOf(const contracts::ControlConnectionPayload* c) {
    return c && c->port ? QString::number(*c->port) : QStringLiteral("2306");
}

// A whole number from 1 to 65535, else none.
std::optional<int> validPort(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

RconCardModel::RconCardModel(std::shared_ptr<ConnectionCalls> calls, i18n::Translator tr, Inputs inputs,
                             const contracts::ControlPayload& control, QObject* parent)
    : QObject(parent),
      calls_(std::move(calls)),
      tr_(std::move(tr)),
      inputs_(std::move(inputs)),
      control_(control) {
    const auto* c = saved();
    port_ = portTextOf(c);
    ownHost_ = c && c->host ? *c->host : QString();
    own_ = !ownHost_.isEmpty();
    protocol_ = c ? c->rconProtocol() : QStringLiteral("battleye");
    logout_ = c && c->rconLogout();
}

RconCardModel::~RconCardModel() = default;

const contracts::ControlConnectionPayload* RconCardModel::saved() const {
    return rconOf(control_);
}

bool RconCardModel::ownShown() const {
    const auto* c = saved();
    return own_ || (c && c->host && !c->host->isEmpty());
}

QString RconCardModel::game() const {
    return rconGameOf(protocol_, logout_);
}

QString RconCardModel::savedGame() const {
    const auto* c = saved();
    return c ? rconGameOf(c->rconProtocol(), c->rconLogout()) : game();
}

QStringList RconCardModel::games() const {
    if (!inputs_.connectionsServed) return {QStringLiteral("arma")};
    QStringList out{QStringLiteral("reforger"), QStringLiteral("arma")};
    if (inputs_.sourceServed || protocol_ == u"source") out << QStringLiteral("source");
    return out;
}

bool RconCardModel::canCheck() const {
    return !checking_ && (saved() || !password_.isEmpty());
}

QString RconCardModel::transport() const {
    return protocol_ == u"source" ? QStringLiteral("TCP") : QStringLiteral("UDP");
}

std::optional<int> RconCardModel::portNumber() const {
    bool ok = false;
    const int port = port_.trimmed().toInt(&ok);
    return ok ? std::optional<int>(port) : std::nullopt;
}

void RconCardModel::setPortText(const QString& text) {
    port_ = text;
}

void RconCardModel::setPasswordText(const QString& text) {
    const bool redraw = !saved() && password_.isEmpty() != text.isEmpty();
    password_ = text;
    if (redraw) Q_EMIT changed();
}

void RconCardModel::setOwnHostText(const QString& text) {
    ownHost_ = text;
}

void RconCardModel::showOwnHost() {
    own_ = true;
    Q_EMIT changed();
}

void RconCardModel::commitPort() {
    const auto* c = saved();
    if (!c) return;
    const QString savedText = c->port ? QString::number(*c->port) : QString();
    if (port_.trimmed() != savedText) write();
}

void RconCardModel::commitPassword() {
    if (!password_.isEmpty()) write(false, password_);
}

void RconCardModel::commitOwnHost() {
    const auto* c = saved();
    if (!c) return;
    if (ownHost_.trimmed() != c->host.value_or(QString())) write(true);
}

void RconCardModel::setGame(const QString& game) {
    if (game == this->game()) return;
    if (!saved() && port_.trimmed() == QString::number(rconDefaultPort(this->game())))
        port_ = QString::number(rconDefaultPort(game));
    protocol_ = rconProtocolOfGame(game);
    logout_ = game == u"reforger";
    Q_EMIT changed();
    if (saved()) write();
}

void RconCardModel::write(bool own, std::optional<QString> password) {
    if (!validPort(port_)) {
        error_ = tr_.t("control.error.control_port_invalid");
        Q_EMIT changed();
        return;
    }
    if (!saved() && (!password || password->isEmpty())) {
        error_ = tr_.t("control.conn.passwordFirst");
        Q_EMIT changed();
        return;
    }
    if (saving_) {
        // Held until the running save ends: then once, with the latest password.
        again_ = true;
        againOwn_ = againOwn_ || own;
        if (password && !password->isEmpty()) againPassword_ = password;
        return;
    }
    saving_ = true;
    error_.reset();
    Q_EMIT changed();
    state::spawnFor(this)(send(own, std::move(password)), QStringLiteral("control.rcon.save"));
}

QCoro::Task<> RconCardModel::send(bool own, std::optional<QString> password) {
    QPointer<RconCardModel> self(this);
    std::shared_ptr<ConnectionCalls> calls = calls_;
    net::ControlConnectionSettings settings;
    if (own) {
        const QString host = ownHost_.trimmed();
        if (host.isEmpty())
            settings.clearHost = true;
        else
            settings.host = host;
    }
    settings.password = password;
    if (inputs_.controlHost) settings.controlHost = inputs_.controlHost();
    if (inputs_.connectionsServed) {
        Json config{{"protocol", protocol_.toStdString()}};
        if (protocol_ == u"battleye") config["logout"] = logout_;
        settings.config = json::Object(config);
    }
    const std::int64_t port = *validPort(port_);
    const QString channelId = inputs_.channelId;
    try {
        auto set = calls->set(channelId, QStringLiteral("rcon"), port, std::move(settings));
        co_await std::move(set);
        if (!self) co_return;
        // The password's text goes once its save succeeded, unless it was edited meanwhile.
        if (password && password_ == *password) password_.clear();
        // A test result speaks of the settings before this write.
        if (!checking_) result_.reset();
        if (auto fresh = calls->current(channelId)) {
            // The fields follow the saved record; the game only when no edit waits for its save.
            saving_ = again_;
            follow(*fresh);
            saving_ = true;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (!self) co_return;
        error_ = error_texts::controlErrorText(tr_, std::current_exception());
    }
    settle();
}

void RconCardModel::settle() {
    saving_ = false;
    if (again_) {
        const bool own = againOwn_;
        std::optional<QString> password = std::move(againPassword_);
        again_ = false;
        againOwn_ = false;
        againPassword_.reset();
        // A password that was saved meanwhile is not sent twice.
        if (password && password_ != *password && saved()) password.reset();
        if (password || saved()) {
            write(own, std::move(password));
            return;
        }
    }
    Q_EMIT changed();
    checkWhenSaved();
}

void RconCardModel::checkWhenSaved() {
    if (!checkAfterSave_ || saving_) return;
    if (error_) {
        checkAfterSave_ = false;
        return;
    }
    // The reload that brings the new connection may come after the save's own answer.
    if (!saved()) return;
    checkAfterSave_ = false;
    check();
}

void RconCardModel::pressCheck() {
    if (checking_) return;
    // A typed password is saved first: the check speaks for it, never for the one saved before.
    if (saved() && !saving_ && password_.isEmpty()) {
        check();
        return;
    }
    checkAfterSave_ = true;
    // A save running (the password's, as the field lost focus to the button) is waited for.
    if (saving_) return;
    if (!password_.isEmpty()) write(false, password_);
    // A save that could not start (a port that is no port) shows its error, and nothing is checked.
    if (!saving_) checkAfterSave_ = false;
}

void RconCardModel::check() {
    if (checking_) return;
    checking_ = true;
    result_.reset();
    error_.reset();
    Q_EMIT changed();
    state::spawnFor(this)(runCheck(), QStringLiteral("control.rcon.check"));
}

QCoro::Task<> RconCardModel::runCheck() {
    QPointer<RconCardModel> self(this);
    auto checking = checkConnection(calls_, tr_, inputs_.channelId, QStringLiteral("rcon"));
    CheckOutcome outcome = co_await std::move(checking);
    if (!self) co_return;
    result_ = std::move(outcome.result);
    error_ = std::move(outcome.error);
    checking_ = false;
    Q_EMIT changed();
}

void RconCardModel::remove() {
    if (saving_) return;
    saving_ = true;
    Q_EMIT changed();
    state::spawnFor(this)(runRemove(), QStringLiteral("control.rcon.remove"));
}

QCoro::Task<> RconCardModel::runRemove() {
    QPointer<RconCardModel> self(this);
    auto removing = removeConnection(calls_, tr_, inputs_.channelId, QStringLiteral("rcon"));
    std::optional<QString> failed = co_await std::move(removing);
    if (!self) co_return;
    error_ = std::move(failed);
    saving_ = false;
    if (!error_) {
        result_.reset();
        if (auto fresh = calls_->current(inputs_.channelId)) follow(*fresh);
    }
    Q_EMIT changed();
}

void RconCardModel::follow(const contracts::ControlPayload& control) {
    const std::optional<contracts::ControlConnectionPayload> before =
        saved() ? std::optional(*saved()) : std::nullopt;
    control_ = control;
    const auto* now = saved();
    const bool presence = before.has_value() != (now != nullptr);
    if ((presence || (before && now && before->port != now->port)) && focused_ != Field::port)
        port_ = portTextOf(now);
    if (presence || (before && now && before->host != now->host)) {
        if (focused_ != Field::ownHost) {
            ownHost_ = now && now->host ? *now->host : QString();
            own_ = !ownHost_.isEmpty();
        }
    }
    if (!saving_ && now) {
        protocol_ = now->rconProtocol();
        logout_ = now->rconLogout();
    } else if (before && !now) {
        protocol_ = QStringLiteral("battleye");
        logout_ = false;
    }
    Q_EMIT changed();
    checkWhenSaved();
}

}  // namespace talemo::control
