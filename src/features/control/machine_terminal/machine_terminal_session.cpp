#include "features/control/machine_terminal/machine_terminal_session.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/machine_ops.h"
#include "core/net/ops/machine_results.gen.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/control/machine_terminal/vterm_model.h"

namespace talemo::control {

namespace {

const QByteArray kReplacement = QByteArrayLiteral("\xEF\xBF\xBD");

void logInfo(const QString& line) {
    logging::AppLogger::root().info(line);
}

QCoro::Task<> closeQuietly(net::MachineOps ops, QString sessionId) {
    try {
        auto closing = ops.terminalClose(sessionId);
        co_await std::move(closing);
    } catch (...) {
        // The outcome of a close is never used.
    }
}

QCoro::Task<> runOpen(std::weak_ptr<MachineTerminalSession> weak, net::MachineOps ops, QString agentId,
                      int cols, int rows, std::uint64_t attempt,
                      std::function<void(std::uint64_t, net::TerminalOpened)> done,
                      std::function<void(std::uint64_t, std::exception_ptr)> failed) {
    std::optional<net::TerminalOpened> answer;
    std::exception_ptr failure;
    try {
        auto asked = ops.terminalOpen(agentId, cols, rows);
        answer = co_await std::move(asked);
    } catch (...) {
        failure = std::current_exception();
    }
    if (weak.expired()) {
        // Nobody shows this shell any more: a shell the server started is closed at once.
        if (answer && !answer->sessionId.isEmpty()) co_await closeQuietly(ops, answer->sessionId);
        co_return;
    }
    if (answer)
        done(attempt, *answer);
    else
        failed(attempt, failure);
}

std::optional<QString> textAt(const Json& payload, const char* key) {
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

std::shared_ptr<MachineTerminalSession> MachineTerminalSession::create(state::ProviderContainer& container,
                                                                       ModelMaker makeModel) {
    std::shared_ptr<MachineTerminalSession> session(
        new MachineTerminalSession(container, std::move(makeModel)));
    session->attach();
    return session;
}

MachineTerminalSession::MachineTerminalSession(state::ProviderContainer& container, ModelMaker makeModel)
    : container_(&container),
      clock_(container.read(state::clockProvider)),
      makeModel_(std::move(makeModel)),
      ops_(std::make_shared<net::MachineOps>(container.read(net::machineOpsProvider))) {
    if (!makeModel_) makeModel_ = [] { return makeVtermModel(kScrollback); };
}

void MachineTerminalSession::attach() {
    std::weak_ptr<MachineTerminalSession> weak = weak_from_this();
    off_.push_back(ops_->port().on(QStringLiteral("control:term:output"), [weak](const Json& payload) {
        if (auto self = weak.lock()) self->onOutput(payload);
    }));
    off_.push_back(ops_->port().on(QStringLiteral("control:term:exit"), [weak](const Json& payload) {
        if (auto self = weak.lock()) self->onExit(payload);
    }));
    connection_ =
        container_->listen(state::select(net::gatewayConnectionProvider,
                                         [](const net::GatewayConnectionState& s) { return s.connected; }),
                           [weak](const bool*, const bool& connected) {
                               if (auto self = weak.lock()) self->onConnection(connected);
                           });
}

MachineTerminalSession::~MachineTerminalSession() {
    dispose();
}

const net::MachineOps& MachineTerminalSession::ops() const {
    return *ops_;
}

int MachineTerminalSession::listen(std::function<void()> listener) {
    const int id = ++nextListener_;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void MachineTerminalSession::unlisten(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void MachineTerminalSession::notify() {
    if (disposed_) return;
    const auto copy = listeners_;
    for (const auto& [id, listener] : copy)
        if (listener) listener();
}

void MachineTerminalSession::open(const contracts::MachinePayload& machine) {
    if (disposed_) return;
    close();
    const std::uint64_t attempt = ++attempt_;
    terminal_ = makeModel_();
    inbox_.clear();
    inboxAt_ = 0;
    pending_ = QByteArray();
    early_.clear();
    earlyBytes_ = 0;
    std::weak_ptr<MachineTerminalSession> weak = weak_from_this();
    TerminalModel* model = terminal_.get();
    terminal_->onInput = [weak, model](const QByteArray& bytes) {
        auto self = weak.lock();
        if (self && self->terminal_.get() == model) self->typed(bytes);
    };
    terminal_->onResize = [weak, model](int cols, int rows) {
        auto self = weak.lock();
        if (self && self->terminal_.get() == model) self->resized(cols, rows);
    };
    agentId_ = machine.id;
    machineName_ = machine.name;
    shell_.clear();
    end_.reset();
    endedAt_.reset();
    startedAt_.reset();
    phase_ = TerminalPhase::opening;
    notify();
    state::spawnFor(container_->ownerToken())(runOpen(
                                                  weak, ops(), machine.id, cols_, rows_, attempt,
                                                  [weak](std::uint64_t n, net::TerminalOpened answer) {
                                                      if (auto self = weak.lock())
                                                          self->opened(n, answer.sessionId, answer.name,
                                                                       answer.shell);
                                                  },
                                                  [weak](std::uint64_t n, std::exception_ptr failure) {
                                                      if (auto self = weak.lock())
                                                          self->openFailed(n, failure);
                                                  }),
                                              QStringLiteral("control.term.open"));
}

void MachineTerminalSession::opened(std::uint64_t attempt, const QString& sessionId, const QString& name,
                                    const QString& shell) {
    if (disposed_ || attempt != attempt_) {
        if (!sessionId.isEmpty())
            state::spawnFor(container_->ownerToken())(closeQuietly(ops(), sessionId),
                                                      QStringLiteral("control.term.close"));
        return;
    }
    if (sessionId.isEmpty()) {
        // A shell without an id can take no input and gets no output: the open counts as refused.
        finish(TerminalEnd{QStringLiteral("refused"), std::nullopt, QString()});
        return;
    }
    sessionId_ = sessionId;
    shell_ = shell;
    machineName_ = name;
    startedAt_ = clock_->wallNowMs();
    phase_ = TerminalPhase::live;
    if (const auto it = early_.find(sessionId); it != early_.end()) writeOut(it->second);
    early_.clear();
    earlyBytes_ = 0;
    logInfo(QStringLiteral("control.term.open agent=") + agentId_.value_or(QString()) +
            QStringLiteral(" shell=") + shell_);
    notify();
    if (!sessionId_) return;  // a listener closed it
    const int c = terminal_ ? terminal_->cols() : cols_;
    const int r = terminal_ ? terminal_->rows() : rows_;
    if (c == cols_ && r == rows_)
        ops().terminalResize(*sessionId_, cols_, rows_);
    else
        resized(c, r);
}

void MachineTerminalSession::openFailed(std::uint64_t attempt, std::exception_ptr failure) {
    if (disposed_ || attempt != attempt_) return;
    const QString reason = net::isLinkFailure(failure) ? QStringLiteral("socket") : QStringLiteral("refused");
    finish(TerminalEnd{reason, std::nullopt, net::gatewayRefusal(failure)});
}

void MachineTerminalSession::typed(const QByteArray& bytes) {
    if (!sessionId_ || bytes.isEmpty()) return;
    try {
        // Not sent when the connection is gone: the input is dropped, never kept for later, and the
        // connection's own notification ends the shell.
        (void)ops().terminalInputBytes(*sessionId_, bytes);
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("control.term.input.failed"));
    }
}

void MachineTerminalSession::resized(int cols, int rows) {
    if (cols <= 0 || rows <= 0) return;
    cols_ = cols;
    rows_ = rows;
    if (!sessionId_) return;
    const QString id = *sessionId_;
    std::weak_ptr<MachineTerminalSession> weak = weak_from_this();
    resizeTimer_ = clock_->createTimer([weak, id] {
        auto self = weak.lock();
        if (!self) return;
        if (self->sessionId_ == id) self->ops().terminalResize(id, self->cols_, self->rows_);
        self->notify();
    });
    resizeTimer_->start(kResizeDebounce);
}

void MachineTerminalSession::writeOut(const QByteArray& bytes) {
    if (!terminal_ || !pending_) return;
    QByteArray all = *pending_ + bytes;
    const int tail = unfinishedUtf8Tail(all);
    *pending_ = all.right(tail);
    all.chop(tail);
    if (!all.isEmpty()) feed(all);
}

void MachineTerminalSession::feed(const QByteArray& bytes) {
    if (!terminal_) return;
    if (unfedBytes() + bytes.size() <= kBacklogLimit) {
        inbox_ += bytes;
    } else {
        // What waits goes; the newest output follows the mark (from a character's start).
        inbox_ = skippedMark();
        inboxAt_ = 0;
        qsizetype from = bytes.size() - std::min(bytes.size(), kBacklogLimit - inbox_.size());
        while (from < bytes.size() && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80) ++from;
        inbox_.append(bytes.constData() + from, bytes.size() - from);
    }
    if (feeding_) return;
    // Never within the gateway's own handling: everything a read brings is fed in the loop's turns after it.
    scheduleSlice();
}

QByteArray MachineTerminalSession::skippedMark() const {
    // An unfinished sequence of what went is cancelled and the colours reset, so the mark shows plainly on
    // a line of its own, in reverse video.
    const QString words = container_->read(i18n::translatorProvider).t("control.term.skipped");
    return QByteArrayLiteral("\x18\x1b[0m\r\n\x1b[7m") + words.toUtf8() + QByteArrayLiteral("\x1b[0m\r\n");
}

void MachineTerminalSession::scheduleSlice() {
    feeding_ = true;
    std::weak_ptr<MachineTerminalSession> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto self = weak.lock()) self->feedSlice();
        },
        Qt::QueuedConnection);
}

void MachineTerminalSession::feedSlice() {
    feeding_ = false;
    if (!terminal_ || disposed_) {
        inbox_.clear();
        inboxAt_ = 0;
        return;
    }
    // Pieces of a few KiB until the slice's time or bytes are spent; the rest waits for the next turn, so
    // the window repaints and the connection is served in between.
    constexpr qsizetype kPiece = 4 * 1024;
    QElapsedTimer spent;
    spent.start();
    qsizetype fed = 0;
    while (inboxAt_ < inbox_.size() && fed < kFeedSliceBytes) {
        // A piece never ends inside a character: each piece is a write of its own.
        const qsizetype n = termPieceEnd(inbox_, inboxAt_, kPiece) - inboxAt_;
        terminal_->write(QByteArray::fromRawData(inbox_.constData() + inboxAt_, n));
        inboxAt_ += n;
        fed += n;
        if (spent.elapsed() >= kFeedBudget.count()) break;
    }
    if (inboxAt_ >= inbox_.size()) {
        inbox_.clear();
        inboxAt_ = 0;
        return;
    }
    if (inboxAt_ >= kFeedSliceBytes * 8) {
        inbox_.remove(0, inboxAt_);
        inboxAt_ = 0;
    }
    scheduleSlice();
}

void MachineTerminalSession::onOutput(const Json& payload) {
    if (!payload.is_object()) return;
    const std::optional<QString> id = textAt(payload, "sessionId");
    const std::optional<QString> data = textAt(payload, "data");
    if (!id || !data || data->isEmpty() || !pending_) return;
    const bool early = !sessionId_ && phase_ == TerminalPhase::opening;
    if (!early && id != sessionId_) return;
    const auto decoded =
        QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return;
    if (early) {
        // Kept until the open's answer says whether it is this shell's (at most 256 KiB).
        constexpr qsizetype kEarlyLimit = 256 * 1024;
        if (earlyBytes_ + decoded.decoded.size() > kEarlyLimit) return;
        earlyBytes_ += decoded.decoded.size();
        early_[*id] += decoded.decoded;
        return;
    }
    writeOut(decoded.decoded);
}

void MachineTerminalSession::onExit(const Json& payload) {
    if (!payload.is_object() || !sessionId_) return;
    if (textAt(payload, "sessionId") != sessionId_) return;
    TerminalEnd end;
    end.reason = textAt(payload, "reason").value_or(QStringLiteral("exit"));
    const auto code = payload.find("code");
    if (code != payload.end() && code->is_number()) {
        const double v = code->get<double>();
        if (std::isfinite(v))
            end.code = static_cast<int>(std::clamp(std::trunc(v), double(std::numeric_limits<int>::min()),
                                                   double(std::numeric_limits<int>::max())));
    }
    finish(end);
}

void MachineTerminalSession::onConnection(bool connected) {
    if (connected) return;
    if (phase_ != TerminalPhase::opening && phase_ != TerminalPhase::live) return;
    ++attempt_;
    finish(TerminalEnd{QStringLiteral("socket"), std::nullopt, std::nullopt});
}

void MachineTerminalSession::finish(TerminalEnd end) {
    sessionId_.reset();
    early_.clear();
    earlyBytes_ = 0;
    resizeTimer_.reset();
    if (pending_) {
        // An unfinished sequence at the end shows as one replacement character.
        if (!pending_->isEmpty() && terminal_) feed(kReplacement);
        pending_.reset();
    }
    const QString code = end.code ? QString::number(*end.code) : QStringLiteral("null");
    const QString reason = end.reason;
    end_ = std::move(end);
    endedAt_ = clock_->wallNowMs();
    phase_ = TerminalPhase::ended;
    logInfo(QStringLiteral("control.term.end reason=") + reason + QStringLiteral(" code=") + code);
    notify();
}

void MachineTerminalSession::close() {
    // What a closed shell printed but the screen has not taken yet is dropped: the user asked it to stop.
    inbox_.clear();
    inboxAt_ = 0;
    if (sessionId_) {
        state::spawnFor(container_->ownerToken())(closeQuietly(ops(), *sessionId_),
                                                  QStringLiteral("control.term.close"));
        finish(TerminalEnd{QStringLiteral("closed"), std::nullopt, std::nullopt});
        return;
    }
    if (phase_ == TerminalPhase::opening) {
        ++attempt_;
        finish(TerminalEnd{QStringLiteral("closed"), std::nullopt, std::nullopt});
    }
}

void MachineTerminalSession::forget() {
    if (phase_ != TerminalPhase::ended) return;
    terminal_.reset();
    inbox_.clear();
    inboxAt_ = 0;
    agentId_.reset();
    machineName_.clear();
    shell_.clear();
    end_.reset();
    endedAt_.reset();
    startedAt_.reset();
    phase_ = TerminalPhase::idle;
    notify();
}

void MachineTerminalSession::paste(const QString& text) {
    if (phase_ == TerminalPhase::live && terminal_) terminal_->paste(text);
}

void MachineTerminalSession::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (sessionId_) {
        logInfo(QStringLiteral("control.term.end reason=left"));
        state::spawnFor(container_->ownerToken())(closeQuietly(ops(), *sessionId_),
                                                  QStringLiteral("control.term.close"));
    }
    ++attempt_;
    sessionId_.reset();
    resizeTimer_.reset();
    pending_.reset();
    early_.clear();
    connection_.close();
    for (auto& off : off_)
        if (off) off();
    off_.clear();
    listeners_.clear();
}

QString terminalLeadWords(const i18n::Translator& tr, const MachineTerminalSession* session,
                          std::int64_t nowMs) {
    if (!session) return {};
    if (session->phase() == TerminalPhase::live) {
        QStringList parts;
        if (!session->shell().isEmpty()) parts << session->shell();
        if (session->startedAtMs()) parts << terminalSpan(tr, (nowMs - *session->startedAtMs()) / 1000);
        return parts.join(QStringLiteral(" · "));
    }
    if (session->phase() == TerminalPhase::ended) return tr.t("control.term.ended");
    return {};
}

bool terminalLeadShown(const MachineTerminalSession* session) {
    return session && session->terminal() && !(session->end() && session->end()->reason == u"refused");
}

}  // namespace talemo::control
