// The native channel boundary: the four outcomes of a call kept apart, replies through the event loop, a
// dropped reply answered, streams with one listener, host-to-application calls by owner.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <stdexcept>

#include "core/platform/native_channels.h"
#include "core/state/provider_container.h"
#include "run_task.h"
#include "scripted_host.h"

using talemo::platform::ChannelCall;
using talemo::platform::ChannelEvent;
using talemo::platform::ChannelRegistration;
using talemo::platform::ChannelReply;
using talemo::platform::ChannelResponder;
using talemo::platform::NativeChannels;
using talemo::test::runTask;
using talemo::test::ScriptedHost;
using talemo::test::spinUntil;

namespace {

const QString kChannel = QStringLiteral("talemo/test_channel");

struct CallCase {
    const char* name;
    // Registers the handler (none: no handler) and keeps whatever it needs alive.
    std::function<void(ScriptedHost&)> script;
    ChannelReply::Kind kind;
    QVariant value;
    QString errorCode;
};

}  // namespace

TEST(NativeChannels, CallOutcomesStayApart) {
    const std::vector<CallCase> cases = {
        {"value",
         [](ScriptedHost& h) {
             h.reply(kChannel, "m", QVariantList{1, "a"});
         },
         ChannelReply::Kind::Value,
         QVariantList{1, "a"},
         {}},
        {"null value",
         [](ScriptedHost& h) { h.reply(kChannel, "m"); },
         ChannelReply::Kind::Value,
         QVariant(),
         {}},
        {"platform error",
         [](ScriptedHost& h) { h.fail(kChannel, "m", "boom", "It broke"); },
         ChannelReply::Kind::Error,
         {},
         "boom"},
        {"not implemented",
         [](ScriptedHost& h) { h.refuse(kChannel, "m"); },
         ChannelReply::Kind::NotImplemented,
         {},
         {}},
        {"unknown method",
         [](ScriptedHost& h) { h.open(kChannel); },
         ChannelReply::Kind::NotImplemented,
         {},
         {}},
        {"no handler", [](ScriptedHost&) {}, ChannelReply::Kind::NoHandler, {}, {}},
        {"dropped reply",
         [](ScriptedHost& h) { h.drop(kChannel, "m"); },
         ChannelReply::Kind::Error,
         {},
         "dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        c.script(host);
        const ChannelReply reply =
            runTask(NativeChannels::instance().call(kChannel, "m", QVariantMap{{"k", 1}}));
        EXPECT_EQ(reply.kind(), c.kind) << reply.describe().toStdString();
        EXPECT_EQ(reply.value(), c.value);
        EXPECT_EQ(reply.error().code, c.errorCode);
    }
}

TEST(NativeChannels, ReplyArrivesThroughTheEventLoopEvenWhenAnsweredAtOnce) {
    ScriptedHost host;
    host.reply(kChannel, "m", 7);
    bool done = false;
    auto task = [](bool* flag) -> QCoro::Task<> {
        co_await NativeChannels::instance().call(kChannel, "m");
        *flag = true;
    };
    auto running = task(&done);
    EXPECT_FALSE(done);  // the handler answered inside the call; the caller has not resumed yet
    EXPECT_EQ(host.calls.size(), 1U);
    EXPECT_TRUE(spinUntil([&] { return done; }));
}

TEST(NativeChannels, AFirstAnswerWinsAndALaterOneIsIgnored) {
    auto reg = NativeChannels::instance().registerMethodHandler(kChannel,
                                                                [](const ChannelCall&, ChannelResponder r) {
                                                                    r.success(1);
                                                                    r.error("late", "ignored");
                                                                    EXPECT_TRUE(r.answered());
                                                                });
    EXPECT_EQ(runTask(NativeChannels::instance().call(kChannel, "m")).value(), QVariant(1));
}

TEST(NativeChannels, AHandlerThatAnswersLaterOrThrowsStillAnswersOnce) {
    std::optional<ChannelResponder> kept;
    auto reg = NativeChannels::instance().registerMethodHandler(
        kChannel, [&kept](const ChannelCall& call, ChannelResponder r) {
            if (call.method == "throw") throw std::runtime_error("handler exploded");
            kept = r;
        });
    auto later = NativeChannels::instance().call(kChannel, "later");
    ASSERT_TRUE(kept.has_value());
    kept->success("late value");
    kept.reset();  // answered: ending the last copy adds no "dropped"
    EXPECT_EQ(runTask(std::move(later)).value(), QVariant("late value"));

    const ChannelReply thrown = runTask(NativeChannels::instance().call(kChannel, "throw"));
    EXPECT_EQ(thrown.error().code, "handler_failed");
    EXPECT_EQ(thrown.error().message, "handler exploded");
}

TEST(NativeChannels, ANewerRegistrationReplacesAndTheOlderOneCannotRemoveIt) {
    auto& channels = NativeChannels::instance();
    auto older = channels.registerMethodHandler(kChannel,
                                                [](const ChannelCall&, ChannelResponder r) { r.success(1); });
    auto newer = channels.registerMethodHandler(kChannel,
                                                [](const ChannelCall&, ChannelResponder r) { r.success(2); });
    EXPECT_FALSE(older.active());
    older.reset();
    EXPECT_EQ(runTask(channels.call(kChannel, "m")).value(), QVariant(2));
    ChannelRegistration moved = std::move(newer);
    EXPECT_TRUE(moved.active());
    moved.reset();
    EXPECT_TRUE(runTask(channels.call(kChannel, "m")).isNoHandler());
}

TEST(NativeChannels, ArgumentReadsTreatAWrongTypeAsMissing) {
    const ChannelCall call{
        kChannel, "m",
        QVariantMap{{"i32", 5}, {"i64", qlonglong(1) << 40}, {"text", "x"}, {"flag", true}, {"real", 1.5}}};
    EXPECT_EQ(call.integer("i32"), 5);
    EXPECT_EQ(call.integer("i64"), qlonglong(1) << 40);
    EXPECT_EQ(call.integer("real"), std::nullopt);
    EXPECT_EQ(call.integer("flag"), std::nullopt);
    EXPECT_EQ(call.text("text"), "x");
    EXPECT_EQ(call.text("i32"), std::nullopt);
    EXPECT_EQ(call.flag("flag"), true);
    EXPECT_EQ(call.flag("text"), std::nullopt);
    const ChannelCall listCall{kChannel, "m", QVariantList{1}};
    EXPECT_TRUE(listCall.argumentMap().isEmpty());
}

TEST(NativeChannels, AStreamHasOneListenerAndCancelsWhenItEnds) {
    ScriptedHost host;
    host.openStream(kChannel);
    std::vector<QVariant> first, second;
    auto a = NativeChannels::instance().listen(kChannel, QVariantMap{{"deviceId", "a"}}, {},
                                               [&](const ChannelEvent& e) { first.push_back(e.data); });
    host.emit(kChannel, 1);
    EXPECT_TRUE(first.empty());  // through the event loop
    ASSERT_TRUE(spinUntil([&] { return first.size() == 1; }));

    auto b = NativeChannels::instance().listen(kChannel, QVariantMap{{"deviceId", "b"}}, {},
                                               [&](const ChannelEvent& e) { second.push_back(e.data); });
    EXPECT_FALSE(a.active());
    host.emit(kChannel, 2);
    ASSERT_TRUE(spinUntil([&] { return second.size() == 1; }));
    EXPECT_EQ(first.size(), 1U);
    EXPECT_EQ(host.streams[kChannel].listens.size(), 2U);

    a.reset();  // replaced: its end cancels nothing
    EXPECT_EQ(host.streams[kChannel].cancels, 0);
    b.reset();
    EXPECT_EQ(host.streams[kChannel].cancels, 1);
    EXPECT_FALSE(host.streams[kChannel].sink.active());
}

TEST(NativeChannels, EventsOfACancelledListenAreDropped) {
    ScriptedHost host;
    host.openStream(kChannel);
    int events = 0;
    auto sub = NativeChannels::instance().listen(kChannel, {}, {}, [&](const ChannelEvent&) { ++events; });
    host.emit(kChannel, 1);
    sub.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(events, 0);
}

TEST(NativeChannels, ListeningWithoutAStreamHandlerGivesNoHandler) {
    std::vector<ChannelEvent::Kind> kinds;
    auto sub = NativeChannels::instance().listen(kChannel, {}, {},
                                                 [&](const ChannelEvent& e) { kinds.push_back(e.kind); });
    ASSERT_TRUE(spinUntil([&] { return !kinds.empty(); }));
    EXPECT_EQ(kinds.front(), ChannelEvent::Kind::NoHandler);
}

TEST(NativeChannels, HostCallsReachTheNewestLiveOwner) {
    auto older = std::make_unique<talemo::state::ProviderContainer>();
    auto newer = std::make_unique<talemo::state::ProviderContainer>();
    auto& channels = NativeChannels::instance();
    EXPECT_TRUE(runTask(channels.callApp(kChannel, "requestClose")).isNoHandler());

    std::vector<QString> got;
    auto a =
        channels.setAppHandler(kChannel, older->ownerToken(), [&](const ChannelCall& c, ChannelResponder r) {
            got.push_back("older " + c.method);
            r.success(true);
        });
    auto b =
        channels.setAppHandler(kChannel, newer->ownerToken(), [&](const ChannelCall& c, ChannelResponder r) {
            got.push_back("newer " + c.method);
            r.success(false);
        });
    channels.sendToApp(kChannel, "click", QVariantMap{{"id", 1}});
    EXPECT_TRUE(got.empty());  // delivered through the event loop
    EXPECT_EQ(runTask(channels.callApp(kChannel, "requestClose")).value(), QVariant(false));
    EXPECT_EQ(got, (std::vector<QString>{"newer click", "newer requestClose"}));

    newer->dispose();  // a disposed owner no longer answers
    EXPECT_EQ(runTask(channels.callApp(kChannel, "requestClose")).value(), QVariant(true));
    channels.removeOwner(older->ownerToken());
    EXPECT_FALSE(a.active());
    EXPECT_TRUE(runTask(channels.callApp(kChannel, "requestClose")).isNoHandler());
}
