#pragma once

#include <QString>
#include <QVariant>
#include <map>
#include <utility>
#include <vector>

#include "core/platform/native_channels.h"

namespace talemo::test {

// Stands in for the host program on the native channels: answers method calls by a script, records what
// it received, and drives event streams. Registrations end with the object.
class ScriptedHost {
public:
    enum class Outcome { Value, Error, NotImplemented, Drop };

    struct Rule {
        Outcome outcome = Outcome::Value;
        QVariant value;
        platform::ChannelError error;
    };

    // Answers `method` of `channel` with `value` (every later call, until scripted again).
    void reply(const QString& channel, const QString& method, QVariant value = {}) {
        script(channel, method, Rule{Outcome::Value, std::move(value), {}});
    }
    void fail(const QString& channel, const QString& method, QString code, QString message) {
        script(channel, method, Rule{Outcome::Error, {}, {std::move(code), std::move(message), {}}});
    }
    void refuse(const QString& channel, const QString& method) {
        script(channel, method, Rule{Outcome::NotImplemented, {}, {}});
    }
    void drop(const QString& channel, const QString& method) {
        script(channel, method, Rule{Outcome::Drop, {}, {}});
    }
    // Registers `channel` with no rules yet (every method is "not implemented").
    void open(const QString& channel) { ensureChannel(channel); }
    void script(const QString& channel, const QString& method, Rule rule) {
        ensureChannel(channel);
        rules_[{channel, method}] = std::move(rule);
    }

    // Calls received, in order.
    std::vector<platform::ChannelCall> calls;
    std::vector<platform::ChannelCall> callsTo(const QString& channel, const QString& method = {}) const {
        std::vector<platform::ChannelCall> out;
        for (const auto& c : calls) {
            if (c.channel == channel && (method.isEmpty() || c.method == method)) out.push_back(c);
        }
        return out;
    }

    // Event streams: listens and cancels are recorded; `sink` is the newest listen's sink.
    struct Stream {
        std::vector<QVariant> listens;
        int cancels = 0;
        platform::EventSink sink;
    };
    void openStream(const QString& channel) {
        auto& reg = streamRegs_[channel];
        reg = platform::NativeChannels::instance().registerStreamHandler(
            channel,
            platform::StreamHandler{[this, channel](const QVariant& arguments, platform::EventSink sink) {
                                        streams[channel].listens.push_back(arguments);
                                        streams[channel].sink = sink;
                                    },
                                    [this, channel](const QVariant&) {
                                        streams[channel].cancels += 1;
                                        streams[channel].sink = {};
                                    }});
    }
    void emit(const QString& channel, QVariant event) { streams[channel].sink.success(std::move(event)); }
    std::map<QString, Stream> streams;

private:
    void ensureChannel(const QString& channel) {
        if (methodRegs_.contains(channel)) return;
        methodRegs_[channel] = platform::NativeChannels::instance().registerMethodHandler(
            channel, [this](const platform::ChannelCall& call, platform::ChannelResponder responder) {
                calls.push_back(call);
                auto it = rules_.find({call.channel, call.method});
                if (it == rules_.end()) {
                    responder.notImplemented();
                    return;
                }
                const Rule& rule = it->second;
                switch (rule.outcome) {
                    case Outcome::Value:
                        responder.success(rule.value);
                        break;
                    case Outcome::Error:
                        responder.error(rule.error.code, rule.error.message);
                        break;
                    case Outcome::NotImplemented:
                        responder.notImplemented();
                        break;
                    case Outcome::Drop:
                        break;
                }
            });
    }

    std::map<std::pair<QString, QString>, Rule> rules_;
    std::map<QString, platform::ChannelRegistration> methodRegs_;
    std::map<QString, platform::ChannelRegistration> streamRegs_;
};

}  // namespace talemo::test
