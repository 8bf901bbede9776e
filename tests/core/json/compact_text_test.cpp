// Compact texts: every form (in place, packed, a shared Latin-1 or UTF-16 block) reads, writes, compares
// and hashes as the QString it stands for, through the message records that hold them.
#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/json/codec.h"
#include "core/json/compact_text.h"
#include "core/json/document.h"

using talemo::Json;
using talemo::contracts::AttachmentPayload;
using talemo::contracts::MessagePayload;
using talemo::json::OptionalText;
using talemo::json::Text;

namespace {

// One text of each form, as UTF-8.
const char* const kTexts[] = {
    "",                                                    // empty, in place
    "m1",                                                  // short, in place
    "123456789012345",                                     // 15 characters: the last in place
    "1200000000090000042",                                 // a 19-digit id: packed
    "2024-05-01T10:00:00.000Z",                            // a time: packed
    "2024-05-01T10:00:00.000+02:00",                       // 29 packed characters
    "1234567890123456789012345678901",                     // 31 digits: too many to pack
    "https://media.example/attachments/1200000080000001",  // a Latin-1 block
    ("caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
     "e \xc3\xa0 la carte"),                             // Latin-1, not ASCII
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",  // Cyrillic: a UTF-16 block
    "ok \xf0\x9f\x94\xa5",                               // an emoji (a surrogate pair)
    "0123-",                                             // packable characters, short: in place
    // Each width the in-place form is read at: under 4, 4 to 7, 8, over 8 bytes.
    "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi",
    "abcdefghij\xc3\xa9",              // not ASCII past the first word: Latin-1
    "Display Name 123",                // 16 characters, not packable: seven bits each
    "Display Name 1234",               // 17 of them
    "Display Name 12345",              // 18: a block
    "\x7f ~Az{|} @[]^_!#\x7f",         // high and low ASCII at places across the septet form
    "zzzzzzzzzzzzzzzz",                // 16 of the last letter
    "1234567890123456",                // 16 packable characters
    "123456789012345678901234567890",  // 30: the last packed
    "1234567890123456x",               // one character past 16 not packable
    "12345678901234567890123456789x",  // the 30th not packable
};

// Which of these UTF-8 texts are kept inside the field: ASCII up to 17 bytes, digits and time
// punctuation up to 30.
struct InPlaceCase {
    const char* utf8;
    bool inPlace;
};
const InPlaceCase kInPlace[] = {
    {"", true},
    {"abcdefghijklmno", true},
    {"abcdefghijklmnop", true},
    {"abcdefghijklmnopq", true},
    {"abcdefghijklmnopqr", false},
    {"abcdefghijklmnop\xc3\xa9", false},
    {"abcdefghijklmn\xc3\xa9", false},
    {"\xc3\xa9"
     "bcdefghijklmnop",
     false},
    {"\xc3\xa9", false},
    {"2024-05-01T10:00:00.000Z", true},
    {"123456789012345678901234567890", true},
    {"1234567890123456789012345678901", false},
    {"1234567890123456 ", true},
    {"12345678901234567 ", false},
};

}  // namespace

TEST(CompactText, EveryFormReadsWritesComparesAndHashesAsItsQString) {
    static_assert(sizeof(Text) == 16 && sizeof(OptionalText) == 16);
    for (const char* utf8 : kTexts) {
        SCOPED_TRACE(utf8);
        const QString expected = QString::fromUtf8(utf8);
        const Text fromWire = Text::fromUtf8(utf8);
        const Text fromQString(expected);
        EXPECT_EQ(fromWire.toQString(), expected);
        EXPECT_EQ(static_cast<QString>(fromQString), expected);
        EXPECT_EQ(fromWire.size(), expected.size());
        EXPECT_EQ(fromWire.isEmpty(), expected.isEmpty());
        EXPECT_EQ(fromWire.toStdString(), std::string(utf8));
        EXPECT_EQ(fromWire.toUtf8(), expected.toUtf8());
        EXPECT_TRUE(fromWire == fromQString);
        EXPECT_TRUE(fromWire == expected);
        EXPECT_TRUE(expected == fromWire);
        EXPECT_EQ(talemo::json::hashOf(fromWire), talemo::json::hashOf(fromQString));
        EXPECT_EQ(qHash(fromWire), qHash(expected));

        const Text copy = fromWire;  // shares a block, copies a form in place
        EXPECT_TRUE(copy == fromWire);
        EXPECT_EQ(copy.toQString(), expected);
        for (const char* otherUtf8 : kTexts) {
            const QString other = QString::fromUtf8(otherUtf8);
            const Text otherText = Text::fromUtf8(otherUtf8);
            EXPECT_EQ(fromWire == otherText, expected == other) << otherUtf8;
            EXPECT_EQ(fromWire < otherText, expected < other) << otherUtf8;
        }
    }
}

TEST(CompactText, ShortAsciiAndPackableTextsAreKeptInPlace) {
    for (const auto& [utf8, inPlace] : kInPlace) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(Text::keptInPlace(utf8), inPlace);
        // A text kept in place has one form: the same bytes whether it came from the wire or a QString.
        EXPECT_TRUE(Text::fromUtf8(utf8) == Text(QString::fromUtf8(utf8)));
        EXPECT_EQ(Text::fromUtf8(utf8).toQString(), QString::fromUtf8(utf8));
    }
}

TEST(CompactText, SearchesReadTheKeptCharactersAsTheirQStringDoes) {
    for (const char* utf8 : kTexts) {
        SCOPED_TRACE(utf8);
        const QString q = QString::fromUtf8(utf8);
        const Text t = Text::fromUtf8(utf8);
        for (const char* needleUtf8 : {"", "1", "m", "https:", "00.000Z", "-", "\xc3\xa9", "CAF", "ok"}) {
            SCOPED_TRACE(needleUtf8);
            const QString n = QString::fromUtf8(needleUtf8);
            EXPECT_EQ(t.startsWith(n), q.startsWith(n));
            EXPECT_EQ(t.startsWith(QStringView(n)), q.startsWith(QStringView(n)));
            EXPECT_EQ(t.endsWith(n), q.endsWith(n));
            EXPECT_EQ(t.contains(n), q.contains(n));
            EXPECT_EQ(t.contains(n, Qt::CaseInsensitive), q.contains(n, Qt::CaseInsensitive));
            EXPECT_EQ(t.indexOf(n), q.indexOf(n));
            EXPECT_EQ(t.indexOf(n, 2), q.indexOf(n, 2));
            EXPECT_EQ(t.lastIndexOf(n), q.lastIndexOf(n));
            EXPECT_EQ(t.count(n), q.count(n));
            EXPECT_EQ(t.compare(n) < 0, q.compare(n) < 0);
            EXPECT_EQ(t.compare(n) == 0, q.compare(n) == 0);
            EXPECT_EQ(t.compare(n, Qt::CaseInsensitive) == 0, q.compare(n, Qt::CaseInsensitive) == 0);
        }
        EXPECT_EQ(t.startsWith(QLatin1String("https:")), q.startsWith(QLatin1String("https:")));
        EXPECT_EQ(t.startsWith(QChar(u'1')), q.startsWith(QChar(u'1')));
        EXPECT_EQ(t.contains(QChar(u'-')), q.contains(QChar(u'-')));
        EXPECT_EQ(t.indexOf(QChar(u'0')), q.indexOf(QChar(u'0')));
        for (qsizetype i = 0; i < q.size(); ++i) EXPECT_EQ(t.at(i), q.at(i)) << i;
        if (!q.isEmpty()) {
            EXPECT_EQ(t.front(), q.front());
            EXPECT_EQ(t.back(), q.back());
        }
    }
}

TEST(CompactText, NullAndEmptyAreEqualAsForQString) {
    const Text null;
    const Text empty = Text::fromUtf8("");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(null == empty);
    EXPECT_TRUE(null == QString());
    EXPECT_TRUE(empty == QStringLiteral(""));
}

TEST(CompactText, AnOptionalTextReadsLikeAStdOptionalQString) {
    OptionalText none;
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_EQ(none.value_or(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_THROW(static_cast<void>(none.value()), std::bad_optional_access);
    EXPECT_EQ(static_cast<std::optional<QString>>(none), std::nullopt);

    const OptionalText empty = QString(QStringLiteral(""));
    EXPECT_TRUE(empty.has_value());
    EXPECT_FALSE(empty == none);
    EXPECT_TRUE(empty->isEmpty());

    OptionalText some = QStringLiteral("\u041f\u0440\u0438");
    EXPECT_EQ(*some, QStringLiteral("\u041f\u0440\u0438"));
    EXPECT_EQ(some->size(), 3);
    EXPECT_TRUE(some == std::optional<QString>(QStringLiteral("\u041f\u0440\u0438")));
    some = std::nullopt;
    EXPECT_FALSE(some);
}

TEST(CompactText, MessageRecordsRoundTripTheirCompactFields) {
    const std::string wire = R"({"id":"1200000000090000042","conversationId":"c","authorId":"a",
        "content":"\u041f\u0440\u0438\u0432\u0435\u0442 **there**","createdAt":"2024-05-01T10:00:00.000Z",
        "editedAt":"2024-05-01T10:05:00.000+02:00","color":"","clientId":null,
        "attachments":[{"id":"1200000080000001","url":"https://media.example/a/1","filename":"f.jpg",
        "type":"image/jpeg","size":10,"thumbUrl":"https://media.example/t/1"}]})";
    const auto document = talemo::json::Document::parse(wire);
    const MessagePayload fromText = MessagePayload::fromNode(document.root());
    const MessagePayload fromJson = MessagePayload::fromJson(Json::parse(wire));
    EXPECT_EQ(fromText, fromJson);
    EXPECT_EQ(fromText.hash(), fromJson.hash());
    EXPECT_EQ(fromText.id, QStringLiteral("1200000000090000042"));
    EXPECT_EQ(QString(fromText.content), QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 **there**"));
    EXPECT_EQ(fromText.editedAt, QStringLiteral("2024-05-01T10:05:00.000+02:00"));
    EXPECT_TRUE(fromText.color.has_value());
    EXPECT_FALSE(fromText.clientId.has_value());
    ASSERT_TRUE(fromText.attachments.has_value());
    EXPECT_EQ(*(*fromText.attachments)[0].thumbUrl, QStringLiteral("https://media.example/t/1"));

    // Written back, the wire form is the same JSON.
    const Json written = fromText.toJson();
    EXPECT_EQ(written.at("content").get<std::string>(), Json::parse(wire).at("content").get<std::string>());
    EXPECT_EQ(written.at("createdAt"), "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(written.at("color"), "");
    EXPECT_FALSE(written.contains("clientId") && !written.at("clientId").is_null());
    EXPECT_EQ(MessagePayload::fromJson(written), fromText);

    // copyWith takes QStrings and clears optional texts.
    const MessagePayload edited =
        fromText.copyWith({.content = QStringLiteral("edited"), .editedAt = talemo::clear});
    EXPECT_EQ(edited.content, QStringLiteral("edited"));
    EXPECT_FALSE(edited.editedAt.has_value());
    EXPECT_EQ(edited.id, fromText.id);
    EXPECT_NE(edited, fromText);
    EXPECT_TRUE(edited.toString().contains(QStringLiteral("edited")));
}

TEST(CompactText, TextsReadFromAParsedTextHaveTheFormsOfTheirWireBytes) {
    // Every form, and texts of a time's length that only look like one, each followed in the document by
    // other texts (a document's texts are read in whole words, past their ends).
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    for (const char* more :
         {"2024-05-01T10:00:00.000X", "2024-05-01 10:00:00.000Z", "2024-05-01T10:00:00+0000Z",
          "20240501T100000.000Z0000", "2024-05-01T10:00:00.000\u00e9", "9", "12345678",
          "123456789012345678901234", "1234567890123456789012345678\u00e9"}) {
        texts.emplace_back(more);
    }
    std::string wire = "[";
    for (const std::string& text : texts) {
        wire += (wire.size() > 1 ? ",\"" : "\"") + text + "\"";
    }
    wire += "]";
    const Json decoded = Json::parse(wire);
    const auto document = talemo::json::Document::parse(wire);
    const auto read = talemo::json::fromNode<talemo::json::List<Text>>(document.root(), "texts");
    ASSERT_EQ(read.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string utf8 = decoded[i].get<std::string>();
        SCOPED_TRACE(utf8);
        const Text expected = Text::fromUtf8(utf8);
        EXPECT_EQ(read[i].toQString(), QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        EXPECT_TRUE(read[i] == expected);
        EXPECT_EQ(talemo::json::hashOf(read[i]), talemo::json::hashOf(expected));
        EXPECT_EQ(read[i].toStdString(), utf8);
    }
}

TEST(CompactText, EqualTextsOfOneDocumentReadAsTheirOwnValues) {
    // File names that repeat, differ by one character, or need UTF-16, read from one document: the
    // document's shared blocks never hand one text another's characters.
    const std::string wire = R"([
        {"url":"u1","filename":"holiday photo 0.jpg","type":"image/jpeg","size":1},
        {"url":"u2","filename":"holiday photo 1.jpg","type":"image/jpeg","size":2},
        {"url":"u3","filename":"holiday photo 0.jpg","type":"image/png","size":3},
        {"url":"u4","filename":"\u043e\u0442\u043f\u0443\u0441\u043a \u0444\u043e\u0442\u043e 0.jpg",
         "type":"image/jpeg","size":4},
        {"url":"u5","filename":"\u043e\u0442\u043f\u0443\u0441\u043a \u0444\u043e\u0442\u043e 0.jpg",
         "type":"application/vnd.openxmlformats-officedocument.wordprocessingml.document","size":5}])";
    const auto document = talemo::json::Document::parse(wire);
    const auto read = talemo::json::fromNode<talemo::json::List<AttachmentPayload>>(document.root(), "list");
    const auto decoded =
        talemo::json::fromJson<talemo::json::List<AttachmentPayload>>(Json::parse(wire), "list");
    ASSERT_EQ(read.size(), 5u);
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], decoded[i]) << i;
    EXPECT_EQ(read[0].filename, QStringLiteral("holiday photo 0.jpg"));
    EXPECT_EQ(read[1].filename, QStringLiteral("holiday photo 1.jpg"));
    EXPECT_EQ(read[2].filename, read[0].filename);
    EXPECT_EQ(read[2].type, QStringLiteral("image/png"));
    EXPECT_EQ(read[4].filename,
              QStringLiteral("\u043e\u0442\u043f\u0443\u0441\u043a \u0444\u043e\u0442\u043e 0.jpg"));
    EXPECT_EQ(read[4].type,
              QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
}

// A text read from a parsed document's padded buffer takes the form its UTF-8 takes anywhere else, whatever
// the bytes after it: every length up to past the packed form, every packable character at every place, a
// character that is not packable at every place.
TEST(CompactText, TextsReadFromAPaddedBufferTakeTheFormsOfTheirUtf8) {
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    const std::string digits = "98765432109876543210987654321098765";
    for (std::size_t n = 0; n <= digits.size(); ++n) texts.push_back(digits.substr(0, n));
    for (const std::string& base : {std::string("2024-05-01T10:00:00.000Z"), digits.substr(0, 30)}) {
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (const char c : std::string("0123456789-:T.Z+x \x7f\xc3")) {
                std::string text = base;
                text[at] = c;
                texts.push_back(text);
                texts.push_back(text.substr(0, at + 1));
            }
        }
    }
    for (const std::string& text : texts) {
        for (const char filler : {'0', '9', 'x', '\0', '\xff'}) {
            SCOPED_TRACE(text + " / " + std::to_string(static_cast<unsigned char>(filler)));
            const std::string padded = text + std::string(32, filler);
            Text fromPadded;
            const bool inPlace =
                Text::inPlaceFromPadded(std::string_view(padded.data(), text.size()), fromPadded);
            ASSERT_EQ(inPlace, Text::keptInPlace(text));
            if (!inPlace) {
                EXPECT_TRUE(fromPadded.textIsNull());
                continue;
            }
            const Text fromUtf8 = Text::fromUtf8(text);
            EXPECT_EQ(std::memcmp(&fromPadded, &fromUtf8, sizeof(Text)), 0);
            EXPECT_EQ(fromPadded.toStdString(), text);
        }
    }
}
