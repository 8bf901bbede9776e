// The session of a remote shell on the in-process gateway with a recording screen model: input pieces,
// output joining, ends and their reasons, the resize debounce, stale opens, connection loss and disposal.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "../control_machines/machines_fixture.h"
#include "core/contracts/control/control_agent.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/control/machine_terminal/machine_terminal_session.h"
#include "log_capture.h"

namespace talemo::control {
namespace {

using test_support::machineJson;

class RecordingModel : public TerminalModel {
public:
    explicit RecordingModel(QByteArray* out) : out_(out) {}
    void write(const QByteArray& bytes) override {
        // A write that starts with a continuation byte got the second half of a cut character.
        if (!bytes.isEmpty() && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80) ++cutCharacters;
        out_->append(bytes);
    }
    static inline int cutCharacters = 0;
    void paste(const QString& text) override {
        if (onInput) onInput(cleanPaste(text).toUtf8());
    }
    void resize(int c, int r) override {
        cols_ = c;
        rows_ = r;
        if (onResize) onResize(c, r);
    }
    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    int scrollbackSize() const override { return 0; }
    TermLine scrollbackLine(int) const override { return {}; }
    TermLine screenLine(int) const override { return {}; }
    TermCursor cursor() const override { return {}; }
    bool key(int, const QString&, int) override { return false; }
    int cols_ = 100;
    int rows_ = 30;

private:
    QByteArray* out_;
};

class TerminalSessionTest : public test_support::MachinesTest {
protected:
    void SetUp() override {
        MachinesTest::SetUp();
        session = MachineTerminalSession::create(*container, [this] {
            auto m = std::make_unique<RecordingModel>(&shown);
            model = m.get();
            return m;
        });
        session->listen([this] { phases.push_back(session->phase()); });
    }
    void TearDown() override {
        session.reset();
        MachinesTest::TearDown();
    }
    static contracts::MachinePayload machine(const char* id = "m1", const char* name = "box") {
        return contracts::MachinePayload::fromJson(machineJson(id, name));
    }
    void openLive(const char* id = "m1", const char* sessionId = "t1") {
        fake->reply(QStringLiteral("control:term:open"),
                    Json{{"sessionId", sessionId}, {"name", "box"}, {"shell", "bash"}}, {.times = 1});
        session->open(machine(id));
        spin();
        ASSERT_EQ(session->phase(), TerminalPhase::live);
    }
    std::vector<QByteArray> inputs() const {
        std::vector<QByteArray> out;
        for (const Json& p : fake->payloads(QStringLiteral("control:term:input")))
            out.push_back(QByteArray::fromBase64(QByteArray::fromStdString(p["data"].get<std::string>())));
        return out;
    }
    void output(const QByteArray& bytes, const char* sessionId = "t1") {
        fake->push(QStringLiteral("control:term:output"),
                   Json{{"sessionId", sessionId}, {"data", bytes.toBase64().toStdString()}});
        spin();
    }

    QByteArray shown;
    RecordingModel* model = nullptr;
    std::shared_ptr<MachineTerminalSession> session;
    std::vector<TerminalPhase> phases;
};

TEST_F(TerminalSessionTest, TypingIsCutIntoPiecesOfTwelveKibibytes) {
    openLive();
    const QByteArray typed(30000, 'x');
    model->onInput(typed);
    const auto sent = inputs();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 12288);
    EXPECT_EQ(sent[1].size(), 12288);
    EXPECT_EQ(sent[2].size(), 5424);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:term:input"))[0]["sessionId"], "t1");
}

TEST_F(TerminalSessionTest, ACharacterAcrossTheCutArrivesUnchanged) {
    openLive();
    QByteArray typed(12286, 'a');
    typed += QByteArray("\xF0\x9F\x98\x80", 4);  // bytes 12286..12289
    model->onInput(typed);
    const auto sent = inputs();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].right(2), QByteArray("\xF0\x9F", 2));
    EXPECT_EQ(sent[0] + sent[1], typed);
}

TEST_F(TerminalSessionTest, NothingIsSentWhileOpeningOrEnded) {
    fake->silence(QStringLiteral("control:term:open"));
    session->open(machine());
    spin();
    model->onInput("ls\r");
    session->close();
    model->onInput("ls\r");
    EXPECT_TRUE(fake->payloads(QStringLiteral("control:term:input")).empty());
}

TEST_F(TerminalSessionTest, OutputSplitInsideACharacterShowsItOnce) {
    openLive();
    output(QByteArray("a\xD1", 2));
    EXPECT_EQ(shown, QByteArray("a"));
    output(
        QByteArray("\x8F"
                   "b",
                   2));
    EXPECT_EQ(QString::fromUtf8(shown), QStringLiteral("aяb"));
}

TEST_F(TerminalSessionTest, OutputThatOvertakesTheOpenAnswerIsShownOnceLive) {
    fake->reply(QStringLiteral("control:term:open"),
                Json{{"sessionId", "t1"}, {"name", "box"}, {"shell", "bash"}},
                {.delay = std::chrono::milliseconds(10)});
    session->open(machine());
    spin();
    output("$ ", "t1");
    output("not mine", "t0");
    EXPECT_TRUE(shown.isEmpty());
    advance(std::chrono::milliseconds(20));
    ASSERT_EQ(session->phase(), TerminalPhase::live);
    EXPECT_EQ(shown, QByteArray("$ "));
}

// A flood (`seq 1 2000000`) goes into the screen in slices: between them the event loop turns, so what else
// the gateway brings (here the shell's exit) is handled while the rest is still on its way, and in the end
// every byte is shown once, in order.
TEST_F(TerminalSessionTest, AFloodOfOutputLeavesTheEventLoopTurningAndArrivesWhole) {
    openLive();
    QByteArray burst;
    for (int i = 1; burst.size() < 4 * 1024 * 1024; ++i) burst += QByteArray::number(i) + "\r\n";
    constexpr qsizetype kPiece = 16 * 1024;
    for (qsizetype at = 0; at < burst.size(); at += kPiece)
        fake->push(QStringLiteral("control:term:output"),
                   Json{{"sessionId", "t1"}, {"data", burst.mid(at, kPiece).toBase64().toStdString()}});
    fake->push(QStringLiteral("control:term:exit"),
               Json{{"sessionId", "t1"}, {"reason", "exit"}, {"code", 0}});

    // A turn of the loop that sees part of the burst shown and part still coming.
    std::vector<qsizetype> seen;
    std::function<void()> watch = [&] {
        seen.push_back(shown.size());
        if (shown.size() < burst.size())
            QMetaObject::invokeMethod(QCoreApplication::instance(), watch, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), watch, Qt::QueuedConnection);
    bool endedMidway = false;
    for (int i = 0; i < 10000 && shown.size() < burst.size(); ++i) {
        spin(1);
        if (session->phase() == TerminalPhase::ended && shown.size() < burst.size()) endedMidway = true;
    }
    EXPECT_TRUE(
        std::any_of(seen.begin(), seen.end(), [&](qsizetype n) { return n > 0 && n < burst.size(); }));
    EXPECT_TRUE(endedMidway);
    EXPECT_EQ(session->phase(), TerminalPhase::ended);
    EXPECT_EQ(shown.size(), burst.size());
    EXPECT_TRUE(shown == burst);
    EXPECT_EQ(session->unfedBytes(), 0);
}

// A flood faster than the screen takes it: what waits never passes the bound; what could not wait is
// replaced by the newer output behind a mark in the screen, and the newest output is shown in the end.
TEST_F(TerminalSessionTest, AFloodFasterThanTheScreenStaysBoundedAndShowsTheMark) {
    openLive();
    QByteArray burst;
    for (int i = 1; burst.size() < MachineTerminalSession::kBacklogLimit + 4 * 1024 * 1024; ++i)
        burst += QByteArray::number(i) + "\r\n";
    constexpr qsizetype kPiece = 64 * 1024;
    for (qsizetype at = 0; at < burst.size(); at += kPiece)
        fake->push(QStringLiteral("control:term:output"),
                   Json{{"sessionId", "t1"}, {"data", burst.mid(at, kPiece).toBase64().toStdString()}});
    const QByteArray last = burst.mid((burst.size() - 1) / kPiece * kPiece);
    qsizetype most = 0;
    std::function<void()> watch = [&] {
        most = std::max(most, session->unfedBytes());
        if (!shown.endsWith(last))
            QMetaObject::invokeMethod(QCoreApplication::instance(), watch, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), watch, Qt::QueuedConnection);
    for (int i = 0; i < 10000 && !shown.endsWith(last); ++i) spin(1);
    ASSERT_TRUE(shown.endsWith(last))
        << shown.size() << " shown of " << burst.size() << ", " << session->unfedBytes() << " waiting; ends "
        << shown.right(40).toStdString();
    EXPECT_GT(most, 0);
    EXPECT_LE(most, MachineTerminalSession::kBacklogLimit);
    EXPECT_LT(shown.size(), burst.size());
    const QByteArray mark = container->read(i18n::translatorProvider).t("control.term.skipped").toUtf8();
    ASSERT_NE(mark, QByteArray("control.term.skipped"));
    EXPECT_TRUE(shown.contains("\x1b[7m" + mark)) << "no mark where output was skipped";
    EXPECT_EQ(session->unfedBytes(), 0);
}

TEST_F(TerminalSessionTest, AFloodOfCyrillicReachesTheScreenWithNoCharacterCutBetweenWrites) {
    openLive();
    RecordingModel::cutCharacters = 0;
    // One byte of ASCII first, so that the screen's pieces would end inside two-byte characters.
    QByteArray burst = "x";
    while (burst.size() < 256 * 1024) burst += QStringLiteral("я").toUtf8();
    fake->push(QStringLiteral("control:term:output"),
               Json{{"sessionId", "t1"}, {"data", burst.toBase64().toStdString()}});
    for (int i = 0; i < 2000 && shown.size() < burst.size(); ++i) spin(1);
    ASSERT_EQ(shown, burst);
    EXPECT_EQ(RecordingModel::cutCharacters, 0);
}

TEST_F(TerminalSessionTest, ClosingDuringAFloodDropsWhatTheScreenHasNotTakenYet) {
    openLive();
    QByteArray burst;
    for (int i = 1; burst.size() < 2 * 1024 * 1024; ++i) burst += QByteArray::number(i) + "\r\n";
    for (qsizetype at = 0; at < burst.size(); at += 16 * 1024)
        fake->push(QStringLiteral("control:term:output"),
                   Json{{"sessionId", "t1"}, {"data", burst.mid(at, 16 * 1024).toBase64().toStdString()}});
    spin(1);
    session->close();
    const qsizetype atClose = shown.size();
    EXPECT_LT(atClose, burst.size());
    spin(50);
    EXPECT_EQ(session->phase(), TerminalPhase::ended);
    EXPECT_EQ(shown.size(), atClose);
    EXPECT_EQ(session->unfedBytes(), 0);
}

TEST_F(TerminalSessionTest, ForeignEmptyAndBrokenOutputChangesNothing) {
    openLive();
    output("hi", "other");
    fake->push(QStringLiteral("control:term:output"), Json{{"sessionId", "t1"}, {"data", ""}});
    fake->push(QStringLiteral("control:term:output"), Json{{"sessionId", "t1"}, {"data", "**not base64**"}});
    fake->push(QStringLiteral("control:term:output"), Json::array({1, 2}));
    spin();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(session->phase(), TerminalPhase::live);
}

TEST_F(TerminalSessionTest, ExitCodesAndReasons) {
    struct Row {
        Json exit;
        QString reason;
        std::optional<int> code;
    };
    const std::vector<Row> rows{
        {Json{{"code", 1.0}}, QStringLiteral("exit"), 1},
        {Json{{"code", "1"}}, QStringLiteral("exit"), std::nullopt},
        {Json{{"reason", "gone"}, {"code", 2.7}}, QStringLiteral("gone"), 2},
        {Json{{"reason", 5}}, QStringLiteral("exit"), std::nullopt},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string id = "t" + std::to_string(++n);
        openLive("m1", id.c_str());
        Json exit = row.exit;
        exit["sessionId"] = "elsewhere";
        fake->push(QStringLiteral("control:term:exit"), exit);
        spin();
        EXPECT_EQ(session->phase(), TerminalPhase::live);
        exit["sessionId"] = id;
        fake->push(QStringLiteral("control:term:exit"), exit);
        spin();
        ASSERT_EQ(session->phase(), TerminalPhase::ended);
        EXPECT_EQ(session->end()->reason, row.reason) << row.exit.dump();
        EXPECT_EQ(session->end()->code, row.code) << row.exit.dump();
    }
}

TEST_F(TerminalSessionTest, AnUnfinishedCharacterAtTheEndIsOneReplacement) {
    openLive();
    output(QByteArray("ok\xE2\x82", 4));
    fake->push(QStringLiteral("control:term:exit"), Json{{"sessionId", "t1"}, {"code", 0}});
    spin();
    EXPECT_EQ(QString::fromUtf8(shown), QStringLiteral("ok\uFFFD"));
}

TEST_F(TerminalSessionTest, ResizesWithinTheDebounceSendOne) {
    openLive();
    const auto before = fake->payloads(QStringLiteral("control:term:resize")).size();
    model->resize(90, 20);
    advance(std::chrono::milliseconds(30));
    model->resize(0, 20);
    model->resize(91, 21);
    advance(std::chrono::milliseconds(30));
    model->resize(120, 40);
    advance(std::chrono::milliseconds(79));
    EXPECT_EQ(fake->payloads(QStringLiteral("control:term:resize")).size(), before);
    advance(std::chrono::milliseconds(1));
    const auto sent = fake->payloads(QStringLiteral("control:term:resize"));
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back()["cols"], 120);
    EXPECT_EQ(sent.back()["rows"], 40);
    EXPECT_EQ(session->cols(), 120);
}

TEST_F(TerminalSessionTest, TheShellIsSizedWhenItStarts) {
    openLive();
    const auto sent = fake->payloads(QStringLiteral("control:term:resize"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["cols"], 100);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:term:open"))[0]["cols"], 100);
}

TEST_F(TerminalSessionTest, OpeningAnotherMachineClosesTheLiveShellFirst) {
    openLive("m1", "t1");
    phases.clear();
    fake->reply(QStringLiteral("control:term:open"),
                Json{{"sessionId", "t2"}, {"name", "other"}, {"shell", "sh"}});
    session->open(machine("m2", "other"));
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[0], TerminalPhase::ended);
    EXPECT_EQ(phases[1], TerminalPhase::opening);
    const auto closes = fake->payloads(QStringLiteral("control:term:close"));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["sessionId"], "t1");
    spin();
    EXPECT_EQ(session->phase(), TerminalPhase::live);
    EXPECT_EQ(session->sessionId(), QStringLiteral("t2"));
    EXPECT_EQ(session->agentId(), QStringLiteral("m2"));
}

TEST_F(TerminalSessionTest, CloseWhileOpeningThenALateAnswerClosesTheNewShell) {
    fake->reply(QStringLiteral("control:term:open"),
                Json{{"sessionId", "late"}, {"name", "box"}, {"shell", "bash"}},
                {.delay = std::chrono::seconds(2)});
    session->open(machine());
    spin();
    session->close();
    EXPECT_EQ(session->phase(), TerminalPhase::ended);
    EXPECT_EQ(session->end()->reason, QStringLiteral("closed"));
    advance(std::chrono::seconds(3));
    const auto closes = fake->payloads(QStringLiteral("control:term:close"));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["sessionId"], "late");
    EXPECT_EQ(session->phase(), TerminalPhase::ended);
    EXPECT_FALSE(session->sessionId());
}

TEST_F(TerminalSessionTest, AnAnswerWithoutSessionIdIsRefused) {
    fake->reply(QStringLiteral("control:term:open"), Json{{"name", "box"}, {"shell", "bash"}});
    session->open(machine());
    spin();
    EXPECT_EQ(session->phase(), TerminalPhase::ended);
    EXPECT_EQ(session->end()->reason, QStringLiteral("refused"));
}

TEST_F(TerminalSessionTest, RefusalsAndLostConnectionsOfTheOpen) {
    fake->refuse(QStringLiteral("control:term:open"), QStringLiteral("control:term:open: machine_offline"),
                 {.times = 1});
    session->open(machine());
    spin();
    EXPECT_EQ(session->end()->reason, QStringLiteral("refused"));
    EXPECT_EQ(session->end()->error, QStringLiteral("control:term:open: machine_offline"));
    fake->silence(QStringLiteral("control:term:open"));
    session->open(machine());
    advance(std::chrono::seconds(26));
    EXPECT_EQ(session->end()->reason, QStringLiteral("socket"));
}

TEST_F(TerminalSessionTest, TheGatewayDropsWhileLive) {
    openLive();
    setConnected(false);
    EXPECT_EQ(session->phase(), TerminalPhase::ended);
    EXPECT_EQ(session->end()->reason, QStringLiteral("socket"));
    setConnected(true);
    EXPECT_EQ(session->phase(), TerminalPhase::ended);
    EXPECT_TRUE(fake->payloads(QStringLiteral("control:term:close")).empty());
}

TEST_F(TerminalSessionTest, TypingBetweenTheDropAndItsNoticeIsDroppedWithoutThrowing) {
    openLive();
    fake->setConnected(false);  // the socket is gone; the connection state has not said so yet
    EXPECT_NO_THROW(model->onInput("rm -rf build\r"));
    EXPECT_EQ(session->phase(), TerminalPhase::live);
    fake->setConnected(true);
    spin();
    EXPECT_TRUE(fake->payloads(QStringLiteral("control:term:input")).empty());
    static_cast<test_support::TestLink&>(container->read(net::gatewayConnectionProvider.notifier()))
        .setConnected(false);
    spin();
    EXPECT_EQ(session->end()->reason, QStringLiteral("socket"));
}

TEST_F(TerminalSessionTest, ForgetOnlyFromEnded) {
    openLive();
    session->forget();
    EXPECT_EQ(session->phase(), TerminalPhase::live);
    session->close();
    session->forget();
    EXPECT_EQ(session->phase(), TerminalPhase::idle);
    EXPECT_EQ(session->machineName(), QString());
    EXPECT_EQ(session->terminal(), nullptr);
    EXPECT_FALSE(session->agentId());
}

TEST_F(TerminalSessionTest, DisposeWhileLiveClosesOnceQuietly) {
    openLive();
    test::LogCapture logs;
    phases.clear();
    session->dispose();
    spin();
    EXPECT_TRUE(logs.has(QStringLiteral("control.term.end reason=left")));
    EXPECT_EQ(fake->payloads(QStringLiteral("control:term:close")).size(), 1u);
    EXPECT_TRUE(phases.empty());
    output("late");
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(TerminalSessionTest, PasteGoesOutCleanedOnlyWhileLive) {
    fake->silence(QStringLiteral("control:term:open"), {.times = 1});
    session->open(machine());
    session->paste(QStringLiteral("echo hi\n"));
    EXPECT_TRUE(inputs().empty());
    session->close();
    openLive();
    session->paste(QStringLiteral("echo a\x1b[201~; rm x\n"));
    const auto sent = inputs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], QByteArray("echo a; rm x\r"));
}

TEST_F(TerminalSessionTest, LeadWords) {
    const auto tr = i18n::Translator(
        std::make_shared<i18n::I18nData>(std::map<QString, i18n::I18nData::Table>{
            {QStringLiteral("en"), {{"machines.span.minutes", "{n} min"}, {"control.term.ended", "ended"}}}}),
        QStringLiteral("en"));
    EXPECT_FALSE(terminalLeadShown(session.get()));
    openLive();
    EXPECT_TRUE(terminalLeadShown(session.get()));
    const std::int64_t now = *session->startedAtMs() + 5 * 60 * 1000;
    EXPECT_EQ(terminalLeadWords(tr, session.get(), now), QStringLiteral("bash · 5 min"));
    session->close();
    EXPECT_EQ(terminalLeadWords(tr, session.get(), now), QStringLiteral("ended"));
    fake->refuse(QStringLiteral("control:term:open"), QStringLiteral("nope"));
    session->open(machine());
    spin();
    EXPECT_FALSE(terminalLeadShown(session.get()));
}

}  // namespace
}  // namespace talemo::control
