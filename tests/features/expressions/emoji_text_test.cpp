// The emoji catalog, emoji sequences and spans, custom emoji tokens and preview texts.

#include <gtest/gtest.h>

#include <QFile>

#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/emoji_spans.h"

namespace talemo::expressions {
namespace {

// A small catalog whose keys are chosen by each case: "f" of every entry is its key.
std::shared_ptr<const EmojiCatalog> catalogWith(const QStringList& keys, const QStringList& toned = {}) {
    QString json = QStringLiteral("{\"groups\":[{\"key\":\"smileys\",\"emoji\":[");
    QStringList entries;
    for (const QString& key : keys) {
        QString text;
        for (const QString& hex : key.split('-')) {
            const char32_t cp = hex.toUInt(nullptr, 16);
            text += QString::fromUcs4(&cp, 1);
        }
        entries << QStringLiteral(
                       "{\"e\":\"%1\",\"f\":\"%2\",\"n\":{\"en\":\"e%2\",\"ru\":\"р%2\"},\"k\":{}%3}")
                       .arg(text, key, toned.contains(key) ? QStringLiteral(",\"s\":1") : QString());
    }
    json += entries.join(',') + QStringLiteral("]}]}");
    return EmojiCatalog::fromJson(json.toUtf8());
}

QString u(std::initializer_list<char32_t> cps) {
    return QString::fromUcs4(std::data(cps), qsizetype(cps.size()));
}

// Spans as "text|[key]" pieces, for compact expectations.
QString shape(const std::vector<EmojiSpan>& spans) {
    QStringList out;
    for (const EmojiSpan& s : spans) {
        if (s.kind == EmojiSpan::Kind::text)
            out << QStringLiteral("'") + s.text + QStringLiteral("'");
        else if (s.kind == EmojiSpan::Kind::emoji)
            out << QStringLiteral("[") + s.key + QStringLiteral("]");
        else
            out << QStringLiteral("<") + s.mediaId + ':' + s.format + QStringLiteral(">");
    }
    return out.join(' ');
}

struct SpanCase {
    const char* name;
    QString text;
    QString expected;
};

TEST(EmojiSequences, SpansFollowTheKeysOfThePictureSet) {
    const auto catalog = catalogWith({"1f44d", "2764-fe0f", "31-20e3", "1f1fa-1f1f8", "1f1e9-1f1ea", "1f468",
                                      "1f469", "1f4bb", "2764", "203c"},
                                     {"1f44d"});
    const std::vector<SpanCase> cases = {
        {"empty", QString(), QString()},
        {"plain text", QStringLiteral("hello"), QStringLiteral("'hello'")},
        {"toned thumbs up", u({0x1F44D, 0x1F3FD}), QStringLiteral("[1f44d-1f3fd]")},
        {"heart with selector", u({0x2764, 0xFE0F}), QStringLiteral("[2764-fe0f]")},
        {"digit alone", QStringLiteral("1"), QStringLiteral("'1'")},
        {"keycap without its own key", u({0x31, 0xFE0F, 0x20E3}), QStringLiteral("[31-20e3]")},
        {"two flags", u({0x1F1FA, 0x1F1F8, 0x1F1E9, 0x1F1EA}), QStringLiteral("[1f1fa-1f1f8] [1f1e9-1f1ea]")},
        {"unknown ZWJ sequence falls apart", u({0x1F468, 0x200D, 0x1F4BB}),
         QStringLiteral("[1f468] '\u200D' [1f4bb]")},
        {"double exclamation stays text", u({0x203C}), QStringLiteral("'\u203C'")},
        {"words around", QStringLiteral("a ") + u({0x1F44D}) + QStringLiteral(" b"),
         QStringLiteral("'a ' [1f44d] ' b'")},
    };
    for (const SpanCase& c : cases) {
        const auto spans = twemojiSpans(c.text, *catalog);
        EXPECT_EQ(shape(spans), c.expected) << c.name;
        QString joined;
        for (const EmojiSpan& s : spans) joined += s.text;
        EXPECT_EQ(joined, c.text) << c.name << ": the spans keep the text as written";
    }
}

TEST(EmojiSequences, HeartWithoutItsSelectorKeyKeepsTheSelectorInItsText) {
    const auto catalog = catalogWith({"2764"});
    const auto spans = twemojiSpans(u({0x2764, 0xFE0F}), *catalog);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].key, QStringLiteral("2764"));
    EXPECT_EQ(spans[0].text, u({0x2764, 0xFE0F}));
}

TEST(EmojiSequences, EmojiOnlyCounts) {
    const auto catalog = catalogWith({"1f44d", "1f525", "1f389", "1f929"});
    const QString a = u({0x1F44D}), b = u({0x1F525}), c = u({0x1F389}), d = u({0x1F929});
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {a + ' ' + b + ' ' + c, 3},
        {a + b + c + d, std::nullopt},
        {a + QStringLiteral(" x"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {a + '\r' + b, std::nullopt},
        {a + '\n' + b, 2},
        {QStringLiteral(" ") + a + QStringLiteral(" "), 1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(emojiOnlyCount(text, *catalog), expected) << text.toStdString();

    EXPECT_EQ(mixedEmojiOnlyCount(QStringLiteral("<:1:png><:2:png><:3:png><:4:png>"), catalog.get()),
              std::nullopt);
    EXPECT_EQ(mixedEmojiOnlyCount(QStringLiteral("<:1:png> ") + a + b, catalog.get()), 3);
    EXPECT_EQ(mixedEmojiOnlyCount(QStringLiteral("<:1:png> <:2:webp>"), nullptr), 2);
    EXPECT_EQ(mixedEmojiOnlyCount(QStringLiteral("<:1:png> ") + a, nullptr), std::nullopt);
}

TEST(EmojiSequences, SequencesAreDistinctAsWritten) {
    const auto catalog = catalogWith({"1f44d", "2764-fe0f"}, {"1f44d"});
    const QString text =
        u({0x1F44D}) + QStringLiteral(" hi ") + u({0x2764, 0xFE0F}) + u({0x1F44D}) + u({0x1F44D, 0x1F3FB});
    EXPECT_EQ(emojiSequencesIn(text, *catalog),
              (QStringList{u({0x1F44D}), u({0x2764, 0xFE0F}), u({0x1F44D, 0x1F3FB})}));
    EXPECT_TRUE(emojiSequencesIn(QString(), *catalog).isEmpty());
}

TEST(CustomEmojiMarkup, OnlyWellFormedTokensArePictures) {
    const std::vector<SpanCase> cases = {
        {"token alone", QStringLiteral("<:123:webp>"), QStringLiteral("<123:webp>")},
        {"words around", QStringLiteral("hi <:9:png> there"), QStringLiteral("'hi ' <9:png> ' there'")},
        {"gif is no format", QStringLiteral("<:9:gif>"), QStringLiteral("'<:9:gif>'")},
        {"capitals", QStringLiteral("<:9:PNG>"), QStringLiteral("'<:9:PNG>'")},
        {"blank after colon", QStringLiteral("<: 9:png>"), QStringLiteral("'<: 9:png>'")},
        {"letter in id", QStringLiteral("<:9a:png>"), QStringLiteral("'<:9a:png>'")},
        {"tgs and webm", QStringLiteral("<:1:tgs><:2:webm>"), QStringLiteral("<1:tgs> <2:webm>")},
    };
    for (const SpanCase& c : cases) EXPECT_EQ(shape(emojiSpans(c.text, nullptr)), c.expected) << c.name;
}

TEST(CustomEmojiMarkup, AtMostTwoHundredTokensOfATextArePictures) {
    QString text;
    for (int i = 0; i < 250; ++i) text += customEmojiToken(QString::number(i), QStringLiteral("png"));
    const auto spans = emojiSpans(text, nullptr);
    const auto pictures = std::count_if(spans.begin(), spans.end(),
                                        [](const EmojiSpan& s) { return s.kind == EmojiSpan::Kind::custom; });
    EXPECT_EQ(pictures, kMaxCustomEmojiPerText);
    QString joined;
    for (const EmojiSpan& s : spans) joined += s.text;
    EXPECT_EQ(joined, text);
}

TEST(CustomEmojiMarkup, PreviewReplacesTokensAndBlanks) {
    const auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    EXPECT_EQ(resolveCustomEmojiPreview(QStringLiteral("word <:1:png> <:2:png> other"), none),
              QStringLiteral("word other"));
    EXPECT_EQ(resolveCustomEmojiPreview(QStringLiteral("no  tokens  "), none),
              QStringLiteral("no  tokens  "));
    const auto named = [](const QString& id) -> std::optional<QString> { return ':' + id + ':'; };
    EXPECT_EQ(resolveCustomEmojiPreview(QStringLiteral(" <:7:webp>  hi"), named), QStringLiteral(":7: hi"));
}

TEST(EmojiCatalog, LookupsByTextToneAndName) {
    const QByteArray json = R"({"groups":[{"key":"people","emoji":[
        {"e":"\u270c\ufe0f","f":"270c","n":{"en":"victory hand","ru":""},"k":{"en":["peace"],"ru":["мир"]},"s":1},
        {"e":"\ud83d\udc4d","f":"1f44d","n":{"en":"thumbs up","ru":"палец вверх"},"k":{"en":["like","yes"],"ru":["лайк"]},"s":1},
        {"e":"\ud83d\udd25","f":"1f525","n":{"en":"fire"},"k":{"en":["flame","lit"]}},
        {"e":"\ud83d\udc4e","f":"1f44e","n":{"en":"thumbs down"},"k":{"en":["dislike","like not"]}}
    ]}]})";
    const auto catalog = EmojiCatalog::fromJson(json);
    const QString victory = u({0x270C, 0xFE0F});
    EXPECT_EQ(catalog->entryFor(victory)->file, QStringLiteral("270c"));
    EXPECT_EQ(catalog->entryFor(u({0x270C}))->file, QStringLiteral("270c"));
    EXPECT_EQ(catalog->fileFor(u({0x270C})), std::nullopt) << "fileFor needs the exact text";
    EXPECT_EQ(EmojiCatalog::applyTone(victory, 0x1F3FD), u({0x270C, 0x1F3FD}));
    const QString toned = u({0x1F44D, 0x1F3FB});
    EXPECT_EQ(catalog->fileFor(toned), QStringLiteral("1f44d-1f3fb"));
    EXPECT_EQ(catalog->nameFor(toned, QStringLiteral("ru-RU")), QStringLiteral("палец вверх"));
    EXPECT_EQ(catalog->nameFor(toned, QStringLiteral("de")), QStringLiteral("thumbs up"));
    EXPECT_EQ(catalog->nameFor(victory, QStringLiteral("RU")), QStringLiteral("victory hand"))
        << "falls back";
    EXPECT_EQ(catalog->nameFor(QStringLiteral("x"), QStringLiteral("en")), std::nullopt);
    EXPECT_TRUE(catalog->search(QStringLiteral("  ")).empty());
    EXPECT_EQ(catalog->search(QStringLiteral("FLAM")).size(), 1u);
    const auto prefix = catalog->withKeywordPrefix(QStringLiteral("like"));
    ASSERT_EQ(prefix.size(), 2u);
    EXPECT_EQ(prefix[0]->file, QStringLiteral("1f44d")) << "the exact keyword first";
    EXPECT_EQ(prefix[1]->file, QStringLiteral("1f44e"));
    EXPECT_THROW(EmojiCatalog::fromJson(R"({"groups":[{"key":1,"emoji":[]}]})"), std::runtime_error);
    EXPECT_THROW(EmojiCatalog::fromJson(R"({"groups":[{"key":"a","emoji":[{"e":"x","f":"78","n":{}}]}]})"),
                 std::runtime_error);
}

// The generated asset: every key of the catalog, toned ones included, has its picture.
TEST(EmojiCatalog, TheAssetAgreesWithItsPictures) {
    const QString folder = emojiAssetFolder();
    const auto catalog = EmojiCatalog::loadFile(folder + QStringLiteral("/emoji/catalog.json"));
    EXPECT_GT(catalog->fileKeys().size(), 1500);
    for (const QString& key : catalog->fileKeys())
        ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/twemoji/") + key + QStringLiteral(".svg")))
            << key.toStdString();
    EXPECT_EQ(catalog->fileFor(u({0x1F44D, 0x1F3FD})), QStringLiteral("1f44d-1f3fd"));
    EXPECT_EQ(catalog->nameFor(u({0x1F44D}), QStringLiteral("ru")), QStringLiteral("большой палец вверх"));
}

}  // namespace
}  // namespace talemo::expressions
