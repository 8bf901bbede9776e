#include "features/control/settings/link_card_model.h"

#include <QPointer>
#include <nlohmann/json.hpp>

#include "core/json/value.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/settings/connection_calls.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {

std::optional<int> numberOf(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

std::optional<LinkHeaderSent> LinkCardModel::HeaderRow::sent() const {
    const QString n = name.trimmed();
    if (stored) return LinkHeaderSent{n, value.isEmpty() ? std::nullopt : std::optional<QString>(value)};
    if (n.isEmpty() || value.isEmpty()) return std::nullopt;
    return LinkHeaderSent{n, value};
}

LinkCardModel::LinkCardModel(std::shared_ptr<ConnectionCalls> calls, i18n::Translator tr, Inputs inputs,
                             const contracts::ControlPayload& control, QObject* parent)
    : QObject(parent),
      calls_(std::move(calls)),
      tr_(std::move(tr)),
      inputs_(std::move(inputs)),
      control_(control) {
    const auto* c = saved();
    address_ = addressOf(c, http());
    port_ = !http() && c && c->port ? QString::number(*c->port) : QString();
    path_ = c ? c->wsPath() : QString();
    timeout_ = QString::number(c ? c->timeoutSec() : 10);
    tls_ = c ? c->usesTls() : true;
    if (c)
        for (const QString& name : c->headerNames()) rows_.push_back({name, {}, true});
}

LinkCardModel::~LinkCardModel() = default;

const contracts::ControlConnectionPayload* LinkCardModel::saved() const {
    for (const auto& c : control_.connections)
        if (c.kind == inputs_.kind) return &c;
    return nullptr;
}

QString LinkCardModel::addressOf(const contracts::ControlConnectionPayload* c, bool http) {
    if (!c) return {};
    QString out = c->host.value_or(QString());
    if (http && c->port && *c->port != (c->usesTls() ? 443 : 80)) out += u':' + QString::number(*c->port);
    return out;
}

QString LinkCardModel::summary(const i18n::Translator& tr, const contracts::ControlConnectionPayload* c,
                               bool http) {
    if (!c) return tr.t("control.conn.summary.fresh");
    QStringList parts;
    const QString address = addressOf(c, http);
    const bool tls = c->usesTls();
    if (c->host && !c->host->isEmpty()) {
        parts << tr.t("control.conn.summary.own", {{QStringLiteral("host"), address}});
    } else if (http) {
        if (!address.isEmpty())
            parts << tr.t("control.conn.summary.serverPort",
                          {{QStringLiteral("port"), c->port ? QString::number(*c->port) : QString()}});
        else
            parts << tr.t("control.conn.summary.server");
    }
    if (!http) {
        parts << tr.t("control.conn.summary.port",
                      {{QStringLiteral("port"), c->port ? QString::number(*c->port) : QString()}});
        if (!c->wsPath().isEmpty()) parts << c->wsPath();
    }
    if (http)
        parts << (tls ? QStringLiteral("https") : QStringLiteral("http"));
    else
        parts << (tls ? QStringLiteral("wss") : QStringLiteral("ws"));
    const QStringList names = c->headerNames();
    if (names.size() == 1)
        parts << tr.t("control.conn.summary.header", {{QStringLiteral("names"), names.front()}});
    else if (names.size() > 1)
        parts << tr.t("control.conn.summary.headers",
                      {{QStringLiteral("names"), names.join(QStringLiteral(", "))}});
    return parts.join(QStringLiteral(" · "));
}

std::optional<int> LinkCardModel::hintPort() const {
    if (const auto* c = saved(); c && c->port) return int(*c->port);
    if (http()) return tls_ ? 443 : 80;
    return numberOf(port_);
}

void LinkCardModel::write() {
    const ConnAddress address = parseConnAddress(address_);
    if (!address.valid) {
        error_ = tr_.t("control.conn.address.invalid");
        Q_EMIT changed();
        return;
    }
    if (address.tls) tls_ = *address.tls;
    int port = 0;
    if (http()) {
        port = address.port.value_or(tls_ ? 443 : 80);
    } else {
        if (address.port) port_ = QString::number(*address.port);
        const std::optional<int> n = numberOf(port_);
        if (!n && !saved() && port_.trimmed().isEmpty()) {
            error_.reset();
            Q_EMIT changed();
            return;
        }
        if (!n || *n < 1 || *n > 65535) {
            error_ = tr_.t("control.error.control_port_invalid");
            Q_EMIT changed();
            return;
        }
        port = *n;
    }
    Json config{{"tls", tls_}};
    if (http()) {
        const std::optional<int> t = numberOf(timeout_);
        if (!t || *t < 1 || *t > 30) {
            error_ = tr_.t("control.error.control_timeout_invalid");
            Q_EMIT changed();
            return;
        }
        config["timeoutSec"] = *t;
    } else {
        config["path"] = path_.trimmed().toStdString();
    }
    std::vector<std::pair<QString, QString>> typed;
    for (const HeaderRow& row : rows_) typed.emplace_back(row.name, row.value);
    if (const auto refused = headerRefusal(typed)) {
        // Header lines go out as typed: a name or value that would break them is refused here.
        error_ = headerRefusalText(tr_, *refused);
        Q_EMIT changed();
        return;
    }
    std::vector<LinkHeaderSent> headers;
    for (const HeaderRow& row : rows_)
        if (auto s = row.sent()) headers.push_back(*s);
    const QString signature = linkSaveSignature(port, address.host, config, headers);
    if (lastSent_ && *lastSent_ == signature) return;
    if (saving_) {
        again_ = true;
        return;
    }
    lastSent_ = signature;
    saving_ = true;
    error_.reset();
    Q_EMIT changed();
    const auto* c = saved();
    const bool clearHost = !address.host && c && c->host && !c->host->isEmpty();
    state::spawnFor(this)(send(port, address.host, clearHost, std::move(config), std::move(headers),
                               !address.host && !address.port),
                          QStringLiteral("control.link.save"));
}

QCoro::Task<> LinkCardModel::send(int port, std::optional<QString> host, bool clearHost, Json config,
                                  std::vector<LinkHeaderSent> headers, bool addressGaveNothing) {
    QPointer<LinkCardModel> self(this);
    std::shared_ptr<ConnectionCalls> calls = calls_;
    const QString channelId = inputs_.channelId;
    const QString kind = inputs_.kind;
    net::ControlConnectionSettings settings;
    settings.host = host;
    settings.clearHost = clearHost;
    if (inputs_.controlHost) settings.controlHost = inputs_.controlHost();
    settings.config = json::Object(config);
    std::vector<net::ControlConnectionHeader> sent;
    for (const LinkHeaderSent& h : headers) sent.push_back({h.name, h.value});
    settings.headers = std::move(sent);
    try {
        auto set = calls->set(channelId, kind, port, std::move(settings));
        co_await std::move(set);
        if (!self) co_return;
        // Sent headers are stored now: their values go.
        for (HeaderRow& row : rows_)
            for (const LinkHeaderSent& h : headers)
                if (row.name.trimmed() == h.name) {
                    row.stored = true;
                    row.value.clear();
                }
        if (http() && addressGaveNothing) address_.clear();
        // A test result speaks of the settings before this write.
        result_.reset();
        if (auto fresh = calls->current(channelId)) {
            // The texts follow the saved record, unless an edit waits for its own save.
            saving_ = again_;
            follow(*fresh);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (!self) co_return;
        lastSent_.reset();
        error_ = error_texts::controlErrorText(tr_, std::current_exception());
    }
    saving_ = false;
    Q_EMIT changed();
    if (again_) {
        again_ = false;
        write();
    }
}

void LinkCardModel::commitAddress() {
    if (!saved() || address_.trimmed() != addressOf(saved(), http())) write();
}

void LinkCardModel::commitPort() {
    const auto* c = saved();
    if (!c || port_.trimmed() != (c->port ? QString::number(*c->port) : QString())) write();
}

void LinkCardModel::commitPath() {
    if (const auto* c = saved(); c && path_.trimmed() != c->wsPath()) write();
}

void LinkCardModel::commitTimeout() {
    if (const auto* c = saved(); c && timeout_.trimmed() != QString::number(c->timeoutSec())) write();
}

void LinkCardModel::commitHeader(int row) {
    if (!saved() || row < 0 || row >= int(rows_.size())) return;
    const HeaderRow& r = rows_[std::size_t(row)];
    if ((r.stored && !r.value.isEmpty()) || (!r.stored && r.sent())) write();
}

void LinkCardModel::setTls(bool tls) {
    tls_ = tls;
    Q_EMIT changed();
    if (saved()) write();
}

bool LinkCardModel::addHeader() {
    if (int(rows_.size()) >= kMaxHeaders) return false;
    rows_.push_back({});
    Q_EMIT changed();
    return true;
}

void LinkCardModel::removeHeader(int row) {
    if (row < 0 || row >= int(rows_.size())) return;
    const bool stored = rows_[std::size_t(row)].stored;
    rows_.erase(rows_.begin() + row);
    Q_EMIT changed();
    if (stored && saved()) write();
}

void LinkCardModel::syncRows(const QStringList& names) {
    std::vector<HeaderRow> kept;
    std::vector<HeaderRow> present = std::move(rows_);
    std::vector<bool> used(present.size(), false);
    for (const QString& name : names) {
        int found = -1;
        for (int i = int(present.size()) - 1; i >= 0; --i)
            if (!used[std::size_t(i)] && present[std::size_t(i)].name.trimmed() == name) {
                found = i;
                break;
            }
        if (found >= 0) {
            used[std::size_t(found)] = true;
            HeaderRow row = present[std::size_t(found)];
            row.stored = true;
            kept.push_back(std::move(row));
        } else {
            kept.push_back({name, {}, true});
        }
    }
    for (std::size_t i = 0; i < present.size(); ++i)
        if (!used[i] && !present[i].stored && !names.contains(present[i].name.trimmed()))
            kept.push_back(present[i]);
    rows_ = std::move(kept);
}

void LinkCardModel::follow(const contracts::ControlPayload& control) {
    const std::optional<contracts::ControlConnectionPayload> before =
        saved() ? std::optional(*saved()) : std::nullopt;
    control_ = control;
    const auto* now = saved();
    if (!now || saving_) {
        Q_EMIT changed();
        return;
    }
    if (!before || before->host != now->host || before->port != now->port) {
        if (focused_ != u"address") address_ = addressOf(now, http());
        if (!http() && focused_ != u"port") port_ = now->port ? QString::number(*now->port) : QString();
    }
    if (focused_ != u"path") path_ = now->wsPath();
    if (focused_ != u"timeout") timeout_ = QString::number(now->timeoutSec());
    tls_ = now->usesTls();
    syncRows(now->headerNames());
    Q_EMIT changed();
}

void LinkCardModel::check() {
    if (checking_) return;
    checking_ = true;
    result_.reset();
    error_.reset();
    Q_EMIT changed();
    state::spawnFor(this)(runCheck(), QStringLiteral("control.link.check"));
}

QCoro::Task<> LinkCardModel::runCheck() {
    QPointer<LinkCardModel> self(this);
    auto checking = checkConnection(calls_, tr_, inputs_.channelId, inputs_.kind);
    CheckOutcome outcome = co_await std::move(checking);
    if (!self) co_return;
    result_ = std::move(outcome.result);
    error_ = std::move(outcome.error);
    checking_ = false;
    Q_EMIT changed();
}

void LinkCardModel::remove() {
    if (saving_) return;
    saving_ = true;
    Q_EMIT changed();
    state::spawnFor(this)(runRemove(), QStringLiteral("control.link.remove"));
}

QCoro::Task<> LinkCardModel::runRemove() {
    QPointer<LinkCardModel> self(this);
    auto removing = removeConnection(calls_, tr_, inputs_.channelId, inputs_.kind);
    std::optional<QString> failed = co_await std::move(removing);
    if (!self) co_return;
    error_ = std::move(failed);
    if (!error_) result_.reset();
    saving_ = false;
    Q_EMIT changed();
}

}  // namespace talemo::control
