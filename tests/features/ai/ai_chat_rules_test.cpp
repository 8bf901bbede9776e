// The AI chat screens' rules as tables: the current model, the question of an answer, the error notice,
// labels of models, times and chats, the chats by day, an answer row's parts, the report's body, the emoji
// panel's place, Enter in the prompt, the providers' lines and the share targets; and the streamed markdown
// layout, which equals a layout of the whole text at every point where a stream may have cut it.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/ai/chat/ai_chat_logic.h"
#include "features/ai/chat/ai_composer.h"
#include "features/ai/chat/ai_menus.h"
#include "features/ai/chat/ai_share_report.h"
#include "features/ai/chat/ai_thread.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::ai;
using contracts::AiChatPayload;
using contracts::AiMessagePayload;
using contracts::AiModelPayload;

namespace {

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                            QStringLiteral("en"));
}

AiModelPayload model(const char* id, bool image = false,
                     std::optional<std::int64_t> multiplier = std::nullopt, bool byok = false) {
    AiModelPayload m;
    m.id = QString::fromLatin1(id);
    m.label = QStringLiteral("L-") + m.id;
    m.imageGen = image;
    m.multiplier = multiplier;
    m.byok = byok;
    return m;
}

AiChatPayload chat(const QString& id, const QString& title, const QString& updatedAt,
                   const QString& model = {}) {
    AiChatPayload c;
    c.id = id;
    c.title = title;
    c.updatedAt = updatedAt;
    c.model = model;
    return c;
}

AiMessagePayload message(const char* id, const char* role, const QString& content) {
    AiMessagePayload m;
    m.id = QString::fromLatin1(id);
    m.chatId = QStringLiteral("c1");
    m.role = QString::fromLatin1(role);
    m.content = content;
    m.createdAt = QStringLiteral("2026-12-01T10:00:00.000Z");
    return m;
}

// A local time as the ISO text of its UTC instant.
QString localAt(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
}

}  // namespace

TEST(AiChatRules, TheCurrentModel) {
    struct Case {
        std::vector<AiModelPayload> models;
        std::optional<QString> picked;
        QString chatModel;
        std::optional<QString> want;
    };
    const std::vector<Case> cases = {
        {{model("a"), model("b")}, std::nullopt, "b", QStringLiteral("b")},
        {{model("a"), model("b")}, QStringLiteral("a"), "b", QStringLiteral("a")},
        // A picked model that is gone gives the chat's own model back.
        {{model("a"), model("b")}, QStringLiteral("x"), "b", QStringLiteral("b")},
        {{model("a"), model("b")}, std::nullopt, "gone", QStringLiteral("a")},
        // Image models are never current.
        {{model("img", true), model("b")}, QStringLiteral("img"), "img", QStringLiteral("b")},
        {{model("img", true)}, std::nullopt, "img", std::nullopt},
        {{}, QStringLiteral("a"), "a", std::nullopt},
    };
    for (const Case& c : cases) {
        AiState s;
        s.models = c.models;
        s.chats = {chat("c1", "t", "2026-12-01T10:00:00Z", c.chatModel)};
        s.activeChatId = QStringLiteral("c1");
        EXPECT_EQ(aiPickerModelId(s, c.picked), c.want) << c.chatModel.toStdString();
    }
}

TEST(AiChatRules, TheQuestionOfAnAnswer) {
    const std::vector<AiMessagePayload> list = {
        message("u1", "user", "first"), message("a1", "assistant", "x"), message("u2", "user", ""),
        message("a2", "assistant", "y"), message("a3", "assistant", "z")};
    EXPECT_EQ(aiQuestionOf(list, QStringLiteral("a1")), QStringLiteral("first"));
    // An empty user message is passed by.
    EXPECT_EQ(aiQuestionOf(list, QStringLiteral("a3")), QStringLiteral("first"));
    EXPECT_EQ(aiQuestionOf(list, QStringLiteral("u1")), std::nullopt);
    EXPECT_EQ(aiQuestionOf(list, QStringLiteral("nope")), std::nullopt);
}

TEST(AiChatRules, TheErrorNotice) {
    const auto key = [](bool share, std::optional<QString> error) {
        const char* k = aiErrorKey(share, error);
        return k ? QString::fromLatin1(k) : QString();
    };
    EXPECT_EQ(key(false, std::nullopt), QString());
    EXPECT_EQ(key(true, QStringLiteral("limit")), QStringLiteral("aiChat.sendFailed"));
    EXPECT_EQ(key(false, QStringLiteral("limit")), QStringLiteral("aiChat.limitReached"));
    EXPECT_EQ(key(false, QStringLiteral("imageLimit")), QStringLiteral("aiChat.imageLimitReached"));
    EXPECT_EQ(key(false, QStringLiteral("provider")), QStringLiteral("aiChat.errorProvider"));
    EXPECT_EQ(key(false, QStringLiteral("busy")), QStringLiteral("aiChat.errorInternal"));
    EXPECT_EQ(aiSendErrorCode(QStringLiteral("daily token limit reached")), QStringLiteral("limit"));
    EXPECT_EQ(aiSendErrorCode(QStringLiteral("boom")), QStringLiteral("internal"));
}

TEST(AiChatRules, ModelLabelsClocksAndTitles) {
    AiState s;
    s.models = {model("dev-chat")};
    EXPECT_EQ(aiModelLabel(s, QStringLiteral("dev-chat")), QStringLiteral("L-dev-chat"));
    EXPECT_EQ(aiModelLabel(s, QStringLiteral("lab:llama")), QStringLiteral("llama"));
    EXPECT_EQ(aiModelLabel(s, QStringLiteral(":whole")), QStringLiteral(":whole"));
    EXPECT_EQ(aiModelLabel(s, std::nullopt), QString());
    EXPECT_EQ(aiClock(QStringLiteral("nonsense")), QString());
    EXPECT_EQ(aiClock(localAt(2026, 12, 1, 7, 5)), QStringLiteral("07:05"));
    const i18n::Translator tr = english();
    EXPECT_EQ(aiChatTitle(s, tr), tr.t("aiChat.title"));
    s.activeChatId = QStringLiteral("c1");
    EXPECT_EQ(aiChatTitle(s, tr), tr.t("aiChat.untitled"));
    s.chats = {chat("c1", "Trip", "x")};
    EXPECT_EQ(aiChatTitle(s, tr), QStringLiteral("Trip"));
}

TEST(AiChatRules, ChatsByDay) {
    // Two chats of one local day, one of them late in the evening, a chat of the day before, one without a
    // readable time, and two with equal times in the list's order.
    const std::vector<AiChatPayload> chats = {
        chat("late", "ABCd", localAt(2026, 12, 1, 23, 50)),
        chat("early", "xabc", localAt(2026, 12, 1, 0, 10)),
        chat("undated", "ab c", QStringLiteral("yesterday")),
        chat("prev", "", localAt(2026, 11, 30, 12, 0)),
        chat("tie1", "t1", localAt(2026, 11, 29, 9, 0)),
        chat("tie2", "t2", localAt(2026, 11, 29, 9, 0)),
    };
    const auto ids = [](const std::vector<AiDayGroup>& groups) {
        QStringList out;
        for (const auto& g : groups) {
            QStringList day;
            for (const auto& c : g.chats) day << c.id;
            out << (aiUndatedDay(g.day) ? QStringLiteral("-") : g.day.toString(QStringLiteral("MM-dd"))) +
                       QLatin1Char(':') + day.join(QLatin1Char(','));
        }
        return out.join(QLatin1Char(' '));
    };
    EXPECT_EQ(ids(aiChatsByDay(chats, {}, QStringLiteral("New chat"))),
              QStringLiteral("12-01:late,early 11-30:prev 11-29:tie1,tie2 -:undated"));
    EXPECT_EQ(ids(aiChatsByDay(chats, QStringLiteral("  abc "), QStringLiteral("New chat"))),
              QStringLiteral("12-01:late,early"));
    EXPECT_EQ(ids(aiChatsByDay(chats, QStringLiteral("   "), QStringLiteral("New chat"))),
              ids(aiChatsByDay(chats, {}, QStringLiteral("New chat"))));
    // An untitled chat is found by the words of the untitled text.
    EXPECT_EQ(ids(aiChatsByDay(chats, QStringLiteral("new"), QStringLiteral("New chat"))),
              QStringLiteral("11-30:prev"));
    EXPECT_TRUE(aiChatsByDay(chats, QStringLiteral("zzz"), QStringLiteral("New chat")).empty());
}

TEST(AiChatRules, TheServersTimes) {
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    const struct {
        const char* text;
        std::optional<QDateTime> at;
    } cases[] = {
        {"2026-12-01T10:00:00.250Z", utc(2026, 12, 1, 10, 0, 0, 250)},
        {"2026-12-01T10:00:00Z", utc(2026, 12, 1, 10, 0, 0, 0)},
        {"2026-12-01T12:00:00+02:00", utc(2026, 12, 1, 10, 0, 0, 0)},
        {"2026-02-30T10:00:00.000Z", std::nullopt},
        {"2026-12-01T25:00:00.000Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> at = parseAiTime(QString::fromLatin1(c.text));
        EXPECT_EQ(at.has_value(), c.at.has_value()) << c.text;
        if (at && c.at) {
            EXPECT_EQ(at->toMSecsSinceEpoch(), c.at->toMSecsSinceEpoch()) << c.text;
        }
    }
}

TEST(AiChatRules, UsageFraction) {
    contracts::AiUsagePayload u;
    u.dayTokensUsed = 12500;
    EXPECT_EQ(aiUsageFraction(std::nullopt), std::nullopt);
    EXPECT_EQ(aiUsageFraction(u), std::nullopt);
    u.dayTokensLimit = 0;
    EXPECT_EQ(aiUsageFraction(u), std::nullopt);
    u.dayTokensLimit = 100000;
    EXPECT_DOUBLE_EQ(*aiUsageFraction(u), 0.125);
    u.dayTokensUsed = 250000;
    EXPECT_DOUBLE_EQ(*aiUsageFraction(u), 1.0);
}

TEST(AiChatRules, AnAnswerRowsPartsByState) {
    const i18n::Translator tr = english();
    struct Case {
        const char* name;
        QString content;
        bool streaming;
        bool stopped;
        std::optional<std::int64_t> tokens;
        bool image;
        std::optional<bool> choice;
        // cursorOnly plaque open live text cursor copy report, meta
        std::vector<bool> want;
        QString meta;
    };
    const std::vector<Case> cases = {
        {"empty streaming", "", true, false, {}, false, {}, {1, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"thinking", "<think>hmm", true, false, {}, false, {}, {0, 1, 1, 1, 0, 0, 0, 0}, ""},
        {"thought closed", "<think>hmm</think>Hi", true, false, {}, false, {}, {0, 1, 0, 0, 1, 1, 0, 0}, ""},
        {"toggled open", "<think>hmm</think>Hi", true, false, {}, false, true, {0, 1, 1, 0, 1, 1, 0, 0}, ""},
        {"finished", "Hi", false, false, 12, false, {}, {0, 0, 0, 0, 1, 0, 1, 1}, "12 tokens"},
        {"only a thought", "<think>hmm</think>", false, false, {}, false, {}, {0, 1, 0, 0, 1, 0, 1, 1}, ""},
        {"empty finished", "", false, true, {}, false, {}, {0, 0, 0, 0, 1, 0, 0, 0}, "stopped"},
        {"stopped with tokens",
         "Hi",
         false,
         true,
         3,
         false,
         {},
         {0, 0, 0, 0, 1, 0, 1, 1},
         "3 tokens · stopped"},
        {"image", "", false, false, {}, true, {}, {0, 0, 0, 0, 0, 0, 0, 1}, ""},
    };
    for (const Case& c : cases) {
        AiRowModel row;
        row.message = message("a1", "assistant", c.content);
        row.streaming = c.streaming;
        row.message.stopped = c.stopped;
        row.message.tokensOut = c.tokens;
        if (c.image) row.message.imageUrl = QStringLiteral("/api/media/ai/a1.png");
        row.thoughtChoice = c.choice;
        const AiAnswerShape s = aiAnswerShape(row, tr);
        const std::vector<bool> got = {s.cursorOnly, s.plaque, s.plaqueOpen, s.live,
                                       s.text,       s.cursor, s.copy,       s.report};
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(s.meta, c.meta) << c.name;
        EXPECT_EQ(s.copy, s.share) << c.name;
        EXPECT_EQ(s.copy, s.regenerate) << c.name;
    }
    EXPECT_EQ(aiBubbleWidth(420), 320);
    EXPECT_EQ(aiBubbleWidth(10), 0);
}

TEST(AiChatRules, TheReportBody) {
    const i18n::Translator tr = english();
    AiMessagePayload answer =
        message("a1", "assistant", QStringLiteral("<think>secret</think>  The answer "));
    const QString body = aiReportBody(tr, answer, {}, QStringLiteral("  Why?  "), QStringLiteral("spam"));
    EXPECT_TRUE(body.contains(QStringLiteral("Comment: —"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Model: —")));
    EXPECT_TRUE(body.contains(QStringLiteral("Question:\nWhy?\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("Answer:\nThe answer")));
    EXPECT_FALSE(body.contains(QStringLiteral("secret")));
    EXPECT_TRUE(body.contains(tr.t("report.reason.spam")));
    // A question whose 1000th character is an emoji is cut after it, never inside it.
    const QString emoji = QString::fromUtf8("👩‍🚀");
    const QString question = QString(999, QLatin1Char('q')) + emoji + QStringLiteral("tail");
    const QString cut = aiReportBody(tr, answer, QStringLiteral("c"), question, QStringLiteral("other"));
    EXPECT_TRUE(cut.contains(QString(999, QLatin1Char('q')) + emoji + QStringLiteral("…")));
    const QString exact(1000, QLatin1Char('q'));
    EXPECT_TRUE(
        aiReportBody(tr, answer, {}, exact, QStringLiteral("other")).contains(exact + QStringLiteral("\n")));
    AiMessagePayload image = message("a2", "assistant", {});
    image.imageUrl = QStringLiteral("/api/media/ai/a2.png");
    EXPECT_TRUE(aiReportBody(tr, image, {}, std::nullopt, QStringLiteral("nsfw"))
                    .contains(tr.t("aiChat.reportImage")));
}

TEST(AiChatRules, TheEmojiPanelsPlace) {
    const ComposerPanelLayout layout;
    struct Case {
        QPoint anchor;
        QSize overlay;
        QRect want;
    };
    const std::vector<Case> cases = {
        {{900, 700}, {1200, 800}, {520, 312, 380, 380}},
        // Little room above: at least 240 high, never above the margin.
        {{900, 150}, {1200, 800}, {520, 8, 380, 240}},
        // A button near the left edge keeps the panel 8 inside.
        {{100, 700}, {1200, 800}, {8, 312, 380, 380}},
        // A window narrower than the panel: the left edge stays at 8.
        {{300, 700}, {300, 800}, {8, 312, 380, 380}},
        // A low window: at most its height less the margins.
        {{900, 190}, {1200, 200}, {520, 8, 380, 184}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout.place(c.anchor, c.overlay, 380), c.want);
}

TEST(AiChatRules, EnterInThePrompt) {
    EXPECT_EQ(aiEnterAction(Qt::Key_Return, Qt::NoModifier, false, true), AiEnterAction::send);
    EXPECT_EQ(aiEnterAction(Qt::Key_Enter, Qt::KeypadModifier, false, true), AiEnterAction::send);
    EXPECT_EQ(aiEnterAction(Qt::Key_Return, Qt::ShiftModifier, false, true), AiEnterAction::field);
    EXPECT_EQ(aiEnterAction(Qt::Key_Return, Qt::NoModifier, true, true), AiEnterAction::swallow);
    EXPECT_EQ(aiEnterAction(Qt::Key_Return, Qt::NoModifier, false, false), AiEnterAction::swallow);
    EXPECT_EQ(aiEnterAction(Qt::Key_A, Qt::NoModifier, false, true), AiEnterAction::field);
}

TEST(AiChatRules, ProvidersAndModels) {
    const i18n::Translator tr = english();
    contracts::AiProviderPayload p;
    p.dialect = QStringLiteral("openai");
    p.baseUrl = QStringLiteral("http://127.0.0.1:11434/v1");
    p.models = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(aiProviderLine(tr, p),
              tr.t("settings.ai.dialect.openai") + QStringLiteral(" · a, b · ") + p.baseUrl);
    p.hasKey = true;
    p.models = {};
    p.dialect = QStringLiteral("gemini");
    EXPECT_EQ(aiProviderLine(tr, p), QStringLiteral("gemini · ") + tr.t("settings.ai.keyStored"));
    EXPECT_EQ(aiSplitModels(QStringLiteral(" a , , b ,")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(aiProviderFormComplete(QStringLiteral("Lab"), QStringLiteral("https://lab.example/v1")));
    EXPECT_FALSE(aiProviderFormComplete(QStringLiteral(" "), QStringLiteral("https://lab.example/v1")));
    EXPECT_FALSE(aiProviderFormComplete(QStringLiteral("Lab"), QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(aiProviderFormComplete(QStringLiteral("Lab"), QStringLiteral("lab.example")));
    EXPECT_EQ(aiConsentDay(QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::LocalTime)),
              QStringLiteral("05.03.2025"));

    AiState s;
    s.models = {model("img", true), model("free", false, 0), model("x3", false, 3),
                model("own", false, {}, true), model("plain")};
    for (auto& m : s.models)
        m.providerName = m.byok ? QStringLiteral("Local lab") : QStringLiteral("Development model");
    const std::vector<AiModelRow> rows = aiModelRows(s, QStringLiteral("x3"), tr);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].provider, QStringLiteral("Development model"));
    EXPECT_EQ(rows[2].provider, QStringLiteral("Local lab"));
    EXPECT_EQ(rows[0].tag, tr.t("aiChat.model.free"));
    EXPECT_EQ(rows[1].tag, QStringLiteral("×3"));
    EXPECT_TRUE(rows[1].current);
    EXPECT_EQ(rows[2].tag, tr.t("aiChat.model.byok"));
    EXPECT_EQ(rows[3].tag, std::nullopt);
}

TEST(AiChatRules, ShareTargets) {
    const auto channel = [](const char* id, const char* type, std::optional<QString> conv,
                            std::optional<bool> send) {
        contracts::ChannelPayload c;
        c.id = QString::fromLatin1(id);
        c.type = QString::fromLatin1(type);
        c.conversationId = conv;
        c.canSendMessages = send;
        return c;
    };
    json::List<contracts::ChannelPayload> list = {
        channel("t", "text", QStringLiteral("conv-t"), std::nullopt),
        channel("v", "voice", QStringLiteral("conv-v"), true), channel("n", "text", std::nullopt, true),
        channel("r", "text", QStringLiteral("conv-r"), false),
        channel("ok", "text", QStringLiteral("conv-ok"), true)};
    QStringList ids;
    for (const auto& c : aiShareChannels(list)) ids << c.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("t"), QStringLiteral("ok")}));
}

// The share menu's direct chats: one entry per chat; the user's own notes chats under their titles, not
// under the user's own name; safes left out.
TEST(AiChatRules, ShareDirectChats) {
    const auto dm = [](const char* conv, const char* userId, const char* username,
                       std::optional<QString> title = std::nullopt,
                       std::optional<QString> kind = std::nullopt) {
        contracts::DmPayload d;
        d.conversationId = QString::fromLatin1(conv);
        d.user.id = QString::fromLatin1(userId);
        d.user.username = QString::fromLatin1(username);
        d.title = std::move(title);
        d.kind = std::move(kind);
        return d;
    };
    const json::List<contracts::DmPayload> dms = {
        dm("notes", "me", "demo.anna"),
        dm("dm-boris", "b", "demo.boris"),
        dm("ideas", "me", "demo.anna", QStringLiteral("Ideas")),
        dm("vault", "me", "demo.anna", QStringLiteral("Vault"), QStringLiteral("safe")),
    };
    const i18n::Translator tr = english();
    const std::vector<AiShareDm> want = {{QStringLiteral("notes"), tr.t("favorites.default")},
                                         {QStringLiteral("dm-boris"), QStringLiteral("demo.boris")},
                                         {QStringLiteral("ideas"), QStringLiteral("Ideas")}};
    EXPECT_EQ(aiShareDms(dms, QStringLiteral("me"), tr), want);
    EXPECT_NE(tr.t("favorites.default"), QStringLiteral("demo.anna"));
}

namespace {

// Two layouts of one text are the same: size, reading text, the cursor's place, every line's box and edges.
void expectSameStreamedLayout(const markdown::MarkdownLayout& streamed, const markdown::MarkdownLayout& whole,
                              const QString& where) {
    EXPECT_EQ(streamed.size(), whole.size()) << where.toStdString();
    EXPECT_EQ(streamed.readingText(), whole.readingText()) << where.toStdString();
    EXPECT_EQ(streamed.lastLineRight(), whole.lastLineRight()) << where.toStdString();
    EXPECT_EQ(streamed.lastLineBottom(), whole.lastLineBottom()) << where.toStdString();
    EXPECT_EQ(streamed.codeBlockCount(), whole.codeBlockCount()) << where.toStdString();
    const auto a = streamed.selectionPieces();
    const auto b = whole.selectionPieces();
    ASSERT_EQ(a.size(), b.size()) << where.toStdString();
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].text, b[i].text) << where.toStdString() << " piece " << i;
        EXPECT_EQ(a[i].box, b[i].box) << where.toStdString() << " piece " << i;
        EXPECT_EQ(a[i].edges, b[i].edges) << where.toStdString() << " piece " << i;
    }
}

}  // namespace

// What a selection of an answer copies is its text as read: inline code without its edge characters.
TEST(AiChatRules, AnAnswersSelectionPiecesCopyTheTextAsRead) {
    const ui::Tokens tokens = ui::Tokens::dark();
    markdown::MarkdownLayout layout(QStringLiteral("Light the `lamp` now.\n\n- one `two`"),
                                    markdown::MarkdownStyle{});
    layout.layout(500, tokens);
    QString copied;
    for (const auto& piece : layout.selectionPieces()) {
        copied += piece.text;
        if (piece.kind == ui::SelectablePiece::Kind::text) {
            EXPECT_EQ(piece.edges.size(), std::size_t(piece.text.size()) + 1) << piece.text.toStdString();
        }
    }
    EXPECT_EQ(copied, markdown::stripCodeEdges(layout.readingText()));
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Light the lamp now.\n\n")));
    EXPECT_TRUE(copied.endsWith(QStringLiteral("one two")));
}

TEST(AiChatRules, AStreamedLayoutEqualsTheWholeLayoutAtEverySplit) {
    const ui::Tokens tokens = ui::Tokens::dark();
    const std::vector<QString> corpus = {
        // A fence opened in one delta and closed in a later one, with a blank line inside it.
        QStringLiteral("Intro line\n\n```cpp\nint main() {\n\n  return 0;\n}\n```\n\nAfter the code.\n"),
        QStringLiteral(
            "- one\n- two\n  - nested\n\n1. first\n2. second\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"),
        QStringLiteral(
            "# Title\n\nA paragraph with **bold**, `code` and a [link](https://example.org).\n\n> quoted\n"),
        // A link reference definition arriving late makes the whole text one chunk.
        QStringLiteral("First [ref] here.\n\nMore text.\n\n[ref]: https://example.org\n\nTail.\n"),
        QStringLiteral("<think>a thought</think>\n\nPara one\n\n\n\nPara two after blanks\n\n---\n\nEnd"),
    };
    for (const QString& text : corpus) {
        markdown::MarkdownLayout whole(text, markdown::MarkdownStyle{});
        whole.layout(500, tokens);
        // One delta after the cut, and a stream of small deltas laid out after each.
        for (int cut = 0; cut <= text.size(); ++cut) {
            markdown::MarkdownLayout streamed(text.left(cut), markdown::MarkdownStyle{});
            streamed.layout(500, tokens);
            streamed.append(text.mid(cut));
            streamed.layout(500, tokens);
            expectSameStreamedLayout(streamed, whole, QStringLiteral("cut %1").arg(cut));
        }
        for (int step = 1; step <= 6; ++step) {
            markdown::MarkdownLayout streamed(QString(), markdown::MarkdownStyle{});
            for (int at = 0; at < text.size(); at += step) {
                streamed.append(text.mid(at, step));
                streamed.layout(500, tokens);
                markdown::MarkdownLayout upTo(streamed.text(), markdown::MarkdownStyle{});
                upTo.layout(500, tokens);
                expectSameStreamedLayout(streamed, upTo, QStringLiteral("step %1 at %2").arg(step).arg(at));
            }
            // Another width lays the kept chunks out again.
            markdown::MarkdownLayout narrow(text, markdown::MarkdownStyle{});
            EXPECT_EQ(streamed.layout(260, tokens), narrow.layout(260, tokens));
            expectSameStreamedLayout(streamed, narrow, QStringLiteral("narrow %1").arg(step));
        }
    }
    // Past the marked-up limit both fall back alike.
    QString big;
    while (big.size() < 31 * 1024) big += QStringLiteral("Some **bold** words in a paragraph.\n\n");
    big += QString(2 * 1024, QLatin1Char('a')) + QStringLiteral(" **b**\n\nlast *one*");
    markdown::MarkdownLayout streamed(big.left(30 * 1024), markdown::MarkdownStyle{});
    streamed.layout(500, tokens);
    for (int at = 30 * 1024; at < big.size(); at += 700) {
        streamed.append(big.mid(at, 700));
        streamed.layout(500, tokens);
    }
    markdown::MarkdownLayout whole(big, markdown::MarkdownStyle{});
    whole.layout(500, tokens);
    expectSameStreamedLayout(streamed, whole, QStringLiteral("big"));
}
