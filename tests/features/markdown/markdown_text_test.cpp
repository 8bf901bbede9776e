#include <gtest/gtest.h>

#include <QMap>

#include "core/config/app_config.h"
#include "shared/markdown/markdown_flatten.h"
#include "shared/markdown/message_tokens.h"

namespace talemo::markdown {
namespace {

NameLookup from(const QMap<QString, QString>& names) {
    return [names](const QString& id) -> std::optional<QString> {
        if (names.contains(id)) return names.value(id);
        return std::nullopt;
    };
}

TEST(MessageTokens, MentionIdsInOrderOfFirstOccurrence) {
    EXPECT_EQ(parseMentionIds(QStringLiteral("<@12> <@&34> <#56> <@12>")),
              (ParsedMentionIds{{QStringLiteral("12")}, {QStringLiteral("34")}}));
    EXPECT_EQ(parseMentionIds(QStringLiteral("<@ 1> <@x> <#> <@&5>")),
              (ParsedMentionIds{{}, {QStringLiteral("5")}}));
}

TEST(MessageTokens, ResolvesNames) {
    struct Case {
        QString text;
        QString shown;
    };
    const auto users = from({{"12", "Ann"}, {"13", "@bob"}});
    const auto roles = from({{"7", "mods"}});
    const auto channels = from({{"9", "general"}});
    const std::vector<Case> cases = {
        {"hi <@12>", "hi @Ann"},
        {"<@13>", "@bob"},
        {"<@99> <@&98>", "@unknown @unknown"},
        {"<@&7>", "@mods"},
        {"<#9> <#8>", "#general #lost"},
        {"plain", "plain"},
        {"<@ 12>", "<@ 12>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveMentionText(c.text, channels, roles, QStringLiteral("lost"), users), c.shown)
            << c.text.toStdString();
    }
}

TEST(MessageTokens, PreviewFlattensResolvesAndDropsCustomEmoji) {
    const auto users = from({{"12", "Ann"}});
    EXPECT_EQ(resolvePreviewText(QStringLiteral("**hi** <@12>\n- x"), {}, QStringLiteral("?"), users),
              QStringLiteral("hi @Ann \u2022 x"));
    EXPECT_EQ(resolvePreviewText(QStringLiteral("<:1:png> <:2:webp>"), {}, QStringLiteral("?"), users),
              QString());
    EXPECT_EQ(resolvePreviewText(QStringLiteral("a <:1:png>  b"), {}, QStringLiteral("?"), users, {},
                                 from({{"1", ":cat:"}})),
              QStringLiteral("a :cat: b"));
}

TEST(MessageTokens, MessageLinks) {
    EXPECT_EQ(buildMessageLink(QStringLiteral("1"), QStringLiteral("2")), QStringLiteral("talemo://msg/1/2"));
    EXPECT_EQ(parseMessageLink(QStringLiteral("  talemo://msg/10/20 ")),
              (MessageLinkTarget{QStringLiteral("10"), QStringLiteral("20")}));
    for (const char* bad :
         {"talemo://msg/1/2x", "talemo://msg/1", "TALEMO://msg/1/2", "talemo://msg/1/2/3"}) {
        EXPECT_FALSE(parseMessageLink(QString::fromLatin1(bad))) << bad;
    }
}

class TrustedLinks : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = config::AppConfig::current();
        config::AppConfig config = saved_;
        config.api = QStringLiteral("https://api.talemo.test");
        config.gw = QStringLiteral("https://gw.talemo.test");
        config.lk = QStringLiteral("wss://lk.talemo.test");
        config::AppConfig::setCurrent(config);
    }
    void TearDown() override { config::AppConfig::setCurrent(saved_); }
    config::AppConfig saved_;
};

TEST_F(TrustedLinks, OnlyWebLinksOnOwnHostsAndOwnPaths) {
    struct Case {
        const char* link;
        bool trusted;
    };
    const Case cases[] = {
        {"/api/media/x", true},
        {"api/media/x", false},
        {"mailto:ann@talemo.test", false},
        {"https://gw.talemo.test:8443/any/path", true},
        {"http://API.talemo.test/x", true},
        {"https://evil.example/x", false},
        // A handler scheme on an endpoint's host is not a web link of the service.
        {"smb://gw.talemo.test/share", false},
        {"file://api.talemo.test/etc/passwd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isTrustedAppLink(QString::fromLatin1(c.link)), c.trusted) << c.link;
}

TEST(ExternalLinks, OnlyWebAndMailReachTheLauncher) {
    struct Case {
        const char* link;
        ExternalLink kind;
    };
    const Case cases[] = {
        {"https://a.example/x", ExternalLink::open},    {"HTTP://a.example", ExternalLink::open},
        {"mailto:ann@a.example", ExternalLink::open},   {"talemo://msg/1/2", ExternalLink::inside},
        {"file:///etc/passwd", ExternalLink::refused},  {"smb://host/share", ExternalLink::refused},
        {"javascript:alert(1)", ExternalLink::refused}, {"ms-settings:privacy", ExternalLink::refused},
        {"https:///nohost", ExternalLink::refused},     {"", ExternalLink::refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyExternalLink(QString::fromLatin1(c.link)), c.kind) << c.link;
    EXPECT_FALSE(openExternalUrl(QStringLiteral("file:///etc/passwd")));
}

TEST(MarkdownFlatten, OneLineWithoutMarkup) {
    struct Case {
        QString text;
        QString flat;
    };
    const std::vector<Case> cases = {
        {"two   words", "two words"},
        {QString::fromUtf8("two\u00a0\u00a0 words\u00a0"), "two words"},
        {QString::fromUtf8("**a**\u00a0\u00a0b"), "a b"},
        {"one\ntwo", "one two"},
        {"**bold", "bold"},
        {"`code", "code"},
        {"2 * 3", "2 * 3"},
        {"```inner```", "inner"},
        {"``````", "``````"},
        {"3. a\n4. b", "3. a 4. b"},
        {"- item", "\u2022 item"},
        {"<@12> <@&34> <#5>", "<@12> <@&34> <#5>"},
        {"![alt text](/x.png)", "alt text"},
        {"---", "---"},
        {"> quoted\n\nafter", "quoted after"},
        {"a &amp; b", "a &amp; b"},
        {"**a** &amp;lt; b", "a &lt; b"},
        {"__under__ ~~gone~~ [link](https://a.example)", "under gone link"},
        {"```js\nlet x = 1\n```", "let x = 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(flattenMarkdown(c.text), c.flat) << c.text.toStdString();
}

}  // namespace
}  // namespace talemo::markdown
