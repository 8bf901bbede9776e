// The composer's text rules as tables: which labels become wire tokens (and never inside links, addresses
// or code), how tokens come back as labels, emoji labels as atoms, what the field paints, what a key does,
// and where a mention trigger stands.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "features/composer/composer_keys.h"
#include "features/composer/composer_paste.h"
#include "features/composer/composer_styling.h"
#include "features/composer/mention_draft.h"
#include "features/composer/mention_suggestions.h"
#include "features/preferences/keys/key_binding.h"
#include "features/preferences/settings_state.h"

using namespace talemo;
using namespace talemo::composer;

namespace {

MentionDraft sampleDraft() {
    MentionDraft d;
    d.registerUser(QStringLiteral("1"), QStringLiteral("Ann"), false);
    d.registerUser(QStringLiteral("2"), QStringLiteral("Ann Lee"), false);
    d.registerUser(QStringLiteral("7"), QStringLiteral("dev"), false);
    d.registerUser(QStringLiteral("9"), QStringLiteral("team"), true);
    d.registerChannel(QStringLiteral("123"), QStringLiteral("dev"));
    d.registerEmoji(QStringLiteral("55"), QStringLiteral("png"), QStringLiteral("party"));
    return d;
}

struct SerializeCase {
    const char* text;
    const char* wire;
};

}  // namespace

TEST(MentionDraftTable, LabelsBecomeTokensOnlyWhereTheyStandAsWords) {
    const MentionDraft d = sampleDraft();
    const SerializeCase cases[] = {
        {"@Ann hi", "<@1> hi"},
        {"@Annie", "@Annie"},
        {"@Ann's", "<@1>'s"},
        {"@ann", "@ann"},
        {"@Ann Lee said", "<@2> said"},
        {"#dev-ops", "#dev-ops"},
        {"#dev.", "<#123>."},
        {"see #dev", "see <#123>"},
        {"@team, hello", "<@&9>, hello"},
        {":party:s", "<:55:png>s"},
        // Addresses, links and code keep what was typed.
        {"https://x.y/docs#dev", "https://x.y/docs#dev"},
        {"team@dev.example", "team@dev.example"},
        {"mail a@Ann now", "mail a@Ann now"},
        {"path/#dev", "path/#dev"},
        {"`@Ann` and @Ann", "`@Ann` and <@1>"},
        {"```\n@Ann\n```\n@Ann", "```\n@Ann\n```\n<@1>"},
        {"www.x.y/@Ann", "www.x.y/@Ann"},
        {"(@Ann)", "(<@1>)"},
        {"x:@Ann", "x:@Ann"},
    };
    for (const SerializeCase& c : cases) {
        EXPECT_EQ(d.serialize(QString::fromUtf8(c.text)), QString::fromUtf8(c.wire)) << c.text;
    }
}

TEST(MentionDraftTable, AnEmptyRegistryLeavesTheTextAlone) {
    const MentionDraft d;
    EXPECT_EQ(d.serialize(QStringLiteral("@Ann <@1> #x")), QStringLiteral("@Ann <@1> #x"));
}

TEST(MentionDraftTable, WhatIsPaintedIsExactlyWhatIsConverted) {
    const MentionDraft d = sampleDraft();
    for (const char* raw :
         {"hi @Ann, see https://x.y/docs#dev and team@dev.example", "`#dev` #dev @Ann Lee"}) {
        const QString text = QString::fromUtf8(raw);
        QString painted;
        for (const TextRange& r : accentRanges(d, text)) painted += text.mid(r.start, r.end - r.start) + "|";
        QString converted;
        for (const LabelMatch& m : d.labelMatches(text)) converted += m.label + "|";
        EXPECT_EQ(painted, converted) << raw;
    }
}

TEST(MentionDraftTable, TokensComeBackAsLabelsWhereTheyCanBeNamed) {
    MentionDraft d;
    auto users = [](const QString& id) -> std::optional<QString> {
        if (id == QLatin1String("1")) return QStringLiteral("Ann");
        return std::nullopt;
    };
    auto roles = [](const QString& id) -> std::optional<QString> {
        if (id == QLatin1String("4")) return QStringLiteral("mods");
        return std::nullopt;
    };
    auto channels = [](const QString& id) -> std::optional<QString> {
        if (id == QLatin1String("3")) return QStringLiteral("general");
        return std::nullopt;
    };
    auto emoji = [](const QString& id) -> std::optional<EmojiLabelInfo> {
        if (id == QLatin1String("8")) return EmojiLabelInfo{std::nullopt, false, QStringLiteral("cat")};
        if (id == QLatin1String("9")) return EmojiLabelInfo{QStringLiteral("🙂"), true, std::nullopt};
        return std::nullopt;
    };
    EXPECT_EQ(d.humanize(QStringLiteral("<@1> <@2> <@&4> <@&5> <#3> <#6> <:8:png> <:9:png> <:10:webp>"),
                         emoji, roles, users, channels),
              QStringLiteral("@Ann <@2> @mods <@&5> #general <#6> :cat: 🙂 <:10:webp>"));
    // The labels registered on the way convert back.
    EXPECT_EQ(d.serialize(QStringLiteral("@Ann @mods #general :cat:")),
              QStringLiteral("<@1> <@&4> <#3> <:8:png>"));
    // Without a channel lookup, channel tokens stay.
    MentionDraft e;
    EXPECT_EQ(e.humanize(QStringLiteral("<#3>"), emoji, roles, users), QStringLiteral("<#3>"));
}

TEST(MentionDraftTable, EmojiLabelsAreNumberedAndDeletedWhole) {
    MentionDraft d;
    EXPECT_EQ(d.registerEmoji("1", "png", "cat"), QStringLiteral(":cat:"));
    EXPECT_EQ(d.registerEmoji("1", "png", "cat"), QStringLiteral(":cat:"));
    EXPECT_EQ(d.registerEmoji("2", "png", "cat"), QStringLiteral(":cat~2:"));
    EXPECT_EQ(d.registerEmoji("3", "webp", "cat"), QStringLiteral(":cat~3:"));
    // Backspace at the end of a label removes it whole; a deletion across two labels removes both.
    auto one = widenLabelDeletion(d, QStringLiteral("a :cat: b"), QStringLiteral("a :cat b"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->first, QStringLiteral("a  b"));
    EXPECT_EQ(one->second, 2);
    auto two = widenLabelDeletion(d, QStringLiteral(":cat::cat~2:"), QStringLiteral(":ca~2:"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first, QString());
    // Typing inside and deletions away from labels pass.
    EXPECT_FALSE(widenLabelDeletion(d, QStringLiteral(":cat: ab"), QStringLiteral(":cat: a")));
    EXPECT_FALSE(widenLabelDeletion(d, QStringLiteral(":cat:"), QStringLiteral(":caxt:")));
    // The caret never rests inside a label.
    EXPECT_EQ(caretOutOfLabel(d, QStringLiteral("x:cat:"), 1, 2), 6);
    EXPECT_EQ(caretOutOfLabel(d, QStringLiteral("x:cat:"), 6, 5), 1);
    EXPECT_FALSE(caretOutOfLabel(d, QStringLiteral("x:cat:"), 0, 1));
}

namespace {

// The text of each styled stretch with a mark per part: "*bold*", "m" for markers, and so on.
QString describe(const QString& text, const std::vector<StyledRun>& runs) {
    QString out;
    for (const StyledRun& r : runs) {
        QString marks;
        if (r.parts & partMarker) marks += 'm';
        if (r.parts & partBold) marks += 'b';
        if (r.parts & partItalic) marks += 'i';
        if (r.parts & partUnderline) marks += 'u';
        if (r.parts & partStrike) marks += 's';
        if (r.parts & partCode) marks += 'c';
        if (r.parts & partCodeBlock) marks += 'k';
        if (r.parts & partQuoteMark) marks += 'q';
        if (r.parts & partAccent) marks += 'a';
        if (r.parts & partMisspelled) marks += 'x';
        out += QLatin1Char('[') + text.mid(r.start, r.end - r.start) + QLatin1Char(':') + marks +
               QLatin1Char(']');
    }
    return out;
}

QString styled(const char* raw, int accentEnd = 0, const MentionDraft* draft = nullptr) {
    ComposerStyleInput in;
    in.text = QString::fromUtf8(raw);
    in.accentEnd = accentEnd;
    if (draft) in.highlight = accentRanges(*draft, in.text);
    return describe(in.text, styleComposerText(in));
}

}  // namespace

TEST(ComposerStylingTable, MarkupIsPaintedWhereItPairs) {
    EXPECT_EQ(styled("plain text"), QStringLiteral("[plain text:]"));
    EXPECT_EQ(styled("a **b** c"), QStringLiteral("[a :][**:mb][b:b][**:mb][ c:]"));
    EXPECT_EQ(styled("*it* _it_"), QStringLiteral("[*:mi][it:i][*:mi][ :][_:mi][it:i][_:mi]"));
    EXPECT_EQ(styled("snake_case_name"), QStringLiteral("[snake_case_name:]"));
    EXPECT_EQ(styled("** not bold**"), QStringLiteral("[** not bold**:]"));
    EXPECT_EQ(styled("`code`"), QStringLiteral("[`:mc][code:c][`:mc]"));
    EXPECT_EQ(styled("> quote"), QStringLiteral("[> :q][quote:]"));
    EXPECT_EQ(styled("a > b"), QStringLiteral("[a > b:]"));
    // An open fence makes the rest code; no emphasis inside it.
    EXPECT_EQ(styled("```\n**x**"), QStringLiteral("[```:mk][\n**x**:k]"));
    // Emphasis that closes inside inline code is not painted.
    EXPECT_EQ(styled("*a `b* c`"), QStringLiteral("[*a :][`:mc][b* c:c][`:mc]"));
    EXPECT_EQ(styled("/pim ask", 4), QStringLiteral("[/pim:a][ ask:]"));
    EXPECT_EQ(pimCommandEnd(QStringLiteral("/pim ask")), 4);
    EXPECT_EQ(pimCommandEnd(QStringLiteral("/pimx")), 0);
    EXPECT_EQ(pimCommandEnd(QStringLiteral(" /pim")), 0);
    const MentionDraft d = sampleDraft();
    EXPECT_EQ(styled("hi @Ann <@5> @Annie", 0, &d), QStringLiteral("[hi :][@Ann:a][ :][<@5>:a][ @Annie:]"));
    EXPECT_EQ(styled("`@Ann`", 0, &d), QStringLiteral("[`:mc][@Ann:c][`:mc]"));
}

TEST(ComposerKeyTable, EachKeyDoesOneThingInItsSituation) {
    struct Case {
        const char* name;
        FieldKeyInput in;
        FieldKeyAction want;
    };
    auto k = [](int key) {
        FieldKeyInput in;
        in.key = key;
        return in;
    };
    auto with = [](FieldKeyInput in, auto edit) {
        edit(in);
        return in;
    };
    const Case cases[] = {
        {"enter sends", k(Qt::Key_Return), FieldKeyAction::send},
        {"numpad enter sends", k(Qt::Key_Enter), FieldKeyAction::send},
        {"shift enter is a line break", with(k(Qt::Key_Return), [](auto& i) { i.shift = true; }),
         FieldKeyAction::none},
        {"held enter repeats the send", with(k(Qt::Key_Return), [](auto& i) { i.autoRepeat = true; }),
         FieldKeyAction::send},
        {"enter picks a suggestion", with(k(Qt::Key_Return), [](auto& i) { i.mentionsShown = true; }),
         FieldKeyAction::mentionApply},
        {"tab picks a suggestion", with(k(Qt::Key_Tab), [](auto& i) { i.mentionsShown = true; }),
         FieldKeyAction::mentionApply},
        {"down walks suggestions", with(k(Qt::Key_Down), [](auto& i) { i.mentionsShown = true; }),
         FieldKeyAction::mentionNext},
        {"up walks suggestions", with(k(Qt::Key_Up), [](auto& i) { i.mentionsShown = true; }),
         FieldKeyAction::mentionPrevious},
        {"escape hides suggestions first",
         with(k(Qt::Key_Escape), [](auto& i) { i.mentionsShown = i.editing = i.replying = true; }),
         FieldKeyAction::mentionHide},
        {"escape closes a panel", with(k(Qt::Key_Escape), [](auto& i) { i.panelOpen = i.replying = true; }),
         FieldKeyAction::closePanel},
        {"escape hides the format bar",
         with(k(Qt::Key_Escape), [](auto& i) { i.formatBarShown = i.replying = true; }),
         FieldKeyAction::collapseSelection},
        {"escape cancels an edit", with(k(Qt::Key_Escape), [](auto& i) { i.editing = i.replying = true; }),
         FieldKeyAction::cancelEdit},
        {"escape clears the reply",
         with(k(Qt::Key_Escape), [](auto& i) { i.replying = i.canCloseChat = true; }),
         FieldKeyAction::clearReply},
        {"escape closes the chat", with(k(Qt::Key_Escape), [](auto& i) { i.canCloseChat = true; }),
         FieldKeyAction::closeChat},
        {"escape with a menu open keeps the chat",
         with(k(Qt::Key_Escape), [](auto& i) { i.canCloseChat = i.menuOpen = true; }), FieldKeyAction::none},
        {"up in an empty field edits the last", with(k(Qt::Key_Up), [](auto& i) { i.fieldEmpty = true; }),
         FieldKeyAction::editLast},
        {"up with text moves the caret", k(Qt::Key_Up), FieldKeyAction::none},
        {"shift up never edits", with(k(Qt::Key_Up), [](auto& i) { i.fieldEmpty = i.shift = true; }),
         FieldKeyAction::none},
        {"up while editing moves the caret",
         with(k(Qt::Key_Up), [](auto& i) { i.fieldEmpty = i.editing = true; }), FieldKeyAction::none},
        {"ctrl b is bold", with(k(Qt::Key_B), [](auto& i) { i.control = true; }), FieldKeyAction::bold},
        {"ctrl i is italic", with(k(Qt::Key_I), [](auto& i) { i.control = true; }), FieldKeyAction::italic},
        {"ctrl u is underline", with(k(Qt::Key_U), [](auto& i) { i.control = true; }),
         FieldKeyAction::underline},
        {"ctrl shift x strikes", with(k(Qt::Key_X), [](auto& i) { i.control = i.shift = true; }),
         FieldKeyAction::strike},
        {"ctrl x cuts", with(k(Qt::Key_X), [](auto& i) { i.control = true; }), FieldKeyAction::cut},
        {"ctrl c copies", with(k(Qt::Key_C), [](auto& i) { i.control = true; }), FieldKeyAction::copy},
        {"ctrl v pastes", with(k(Qt::Key_V), [](auto& i) { i.control = true; }), FieldKeyAction::paste},
        {"a letter is the field's", k(Qt::Key_A), FieldKeyAction::none},
    };
    for (const Case& c : cases) EXPECT_EQ(fieldKeyAction(c.in), c.want) << c.name;
}

TEST(ComposerKeyTable, OnlyPrintableSignsStartTyping) {
    EXPECT_EQ(typedSignOf(QStringLiteral("a"), false, false, false, false), QStringLiteral("a"));
    EXPECT_EQ(typedSignOf(QStringLiteral("Ж"), false, false, false, false), QStringLiteral("Ж"));
    EXPECT_EQ(typedSignOf(QStringLiteral("😀"), false, false, false, false), QStringLiteral("😀"));
    EXPECT_FALSE(typedSignOf(QStringLiteral("a"), true, false, false, false));    // repeated
    EXPECT_FALSE(typedSignOf(QStringLiteral("a"), false, true, false, false));    // Control
    EXPECT_FALSE(typedSignOf(QStringLiteral("a"), false, false, true, false));    // Alt
    EXPECT_FALSE(typedSignOf(QStringLiteral("\t"), false, false, false, false));  // Tab
    EXPECT_FALSE(typedSignOf(QStringLiteral("\x1b"), false, false, false, false));
    EXPECT_FALSE(typedSignOf(QStringLiteral(" "), false, false, false, false));
    EXPECT_FALSE(typedSignOf(QString(QChar(0x85)), false, false, false, false));
}

TEST(ComposerKeyTable, TheUsersVoiceHotkeysNeverStartTyping) {
    preferences::SettingsState s;
    s.voiceMode = QStringLiteral("vad");
    s.muteKey = QStringLiteral("KeyM");
    s.deafenKey = QStringLiteral("Shift+KeyD");
    s.afkKey = QStringLiteral("Mouse4");
    s.leaveKey = QStringLiteral("Meta+KeyL");
    constexpr int shift = 4;
    struct Case {
        const char* code;
        int held;
        bool hotkey;
    };
    const std::vector<Case> cases = {
        {"KeyM", 0, true},                           // the mute key alone
        {"KeyM", shift, false},                      // Shift+M is a capital letter, not the binding
        {"KeyD", shift, true},                       // the deafen binding with its modifier
        {"KeyD", 0, false},     {"KeyL", 0, false},  // a binding that cannot be pressed as written
        {"KeyK", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pressIsBareHotkey(s, QString::fromLatin1(c.code), c.held), c.hotkey)
            << c.code << " " << c.held;
    // Push-to-talk counts only in its mode, with extra modifiers allowed.
    s.pttKey = QStringLiteral("KeyT");
    EXPECT_FALSE(pressIsBareHotkey(s, QStringLiteral("KeyT"), 0));
    s.voiceMode = QStringLiteral("ptt");
    EXPECT_TRUE(pressIsBareHotkey(s, QStringLiteral("KeyT"), 0));
    EXPECT_TRUE(pressIsBareHotkey(s, QStringLiteral("KeyT"), shift));
    // The scan code names the key whatever the layout gives as its letter (the Cyrillic letter on M).
    const QKeyEvent cyrillic(QEvent::KeyPress, 0x44c, Qt::NoModifier, 50 + 8, 0, 0, QString(QChar(0x44c)));
    EXPECT_TRUE(pressIsBareHotkey(s, cyrillic));
    const QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    EXPECT_TRUE(pressIsBareHotkey(s, m));
}

TEST(MentionSuggestionsTable, TheTriggerStandsAtAWordStart) {
    struct Case {
        const char* text;
        std::optional<MentionTrigger> want;
    };
    const Case cases[] = {
        {"@", MentionTrigger{"@", "", 0}},
        {"hi @an", MentionTrigger{"@", "an", 3}},
        {"see #ge", MentionTrigger{"#", "ge", 4}},
        {"mail@x", std::nullopt},
        {"a#b", std::nullopt},
        {"@ann ", std::nullopt},
        {"line\n@b", MentionTrigger{"@", "b", 5}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(readMentionTrigger(text, static_cast<int>(text.size()), static_cast<int>(text.size())),
                  c.want)
            << c.text;
    }
    EXPECT_FALSE(readMentionTrigger(QStringLiteral("@ab"), 1, 3));  // a selection, not a caret
}

TEST(MentionSuggestionsTable, MembersRolesAndChannelsAreOfferedInOrder) {
    const Json detail = Json::parse(R"({
        "id": "s1", "name": "S", "ownerId": "u1", "memberCount": 2, "categories": [],
        "members": [
          {"id": "u1", "username": "anna", "discriminator": "1234", "displayName": "Anna"},
          {"id": "u2", "username": "boris", "discriminator": "0000", "displayName": "Boris", "nickname": "Bo"}],
        "roles": [{"id": "r1", "name": "@mods", "color": "#ff0000", "position": 1, "isDefault": false, "hoist": false}],
        "channels": [
          {"id": "c3", "name": "lobby", "type": "voice", "isPrivate": false, "position": 0},
          {"id": "c2", "name": "random", "type": "text", "isPrivate": false, "position": 2},
          {"id": "c1", "name": "general", "type": "text", "isPrivate": false, "position": 1},
          {"id": "c4", "name": "rooms", "type": "voice", "isPrivate": false, "position": 1, "createsRooms": true},
          {"id": "c5", "name": "panel", "type": "control", "isPrivate": false, "position": 0}]})");
    const auto server = contracts::ServerDetailPayload::fromJson(detail);
    const MentionTexts texts{"Role", "Voice", "Text"};
    auto labels = [](const std::vector<Mentionable>& list) {
        QStringList out;
        for (const auto& m : list) out << m.label + "/" + m.caption;
        return out.join(',');
    };
    EXPECT_EQ(labels(mentionCandidates("@", &server, std::nullopt, texts)), "anna/anna#1234,Bo/,mods/Role");
    EXPECT_EQ(labels(mentionCandidates("#", &server, std::nullopt, texts)),
              "general/Text,random/Text,lobby/Voice");
    // A query matches labels and, for users, their tag.
    EXPECT_EQ(labels(filterMentionables(mentionCandidates("@", &server, std::nullopt, texts), "123")),
              "anna/anna#1234");
    EXPECT_EQ(labels(filterMentionables(mentionCandidates("#", &server, std::nullopt, texts), "text")), "");
    // A direct chat offers its fixed entries and no channels.
    const std::vector<Mentionable> peer = {{MentionKind::user, "u9", "Peer", "", std::nullopt}};
    EXPECT_EQ(labels(mentionCandidates("@", &server, peer, texts)), "Peer/");
    EXPECT_EQ(labels(mentionCandidates("#", &server, peer, texts)), "");
    // A peer whose name is not known yet is not offered.
    const std::vector<Mentionable> unnamed = {{MentionKind::user, "u9", "", "", std::nullopt}};
    EXPECT_EQ(labels(filterMentionables(mentionCandidates("@", &server, unnamed, texts), "")), "");
    EXPECT_EQ(parseRoleColor(QStringLiteral("#ff0000")), QColor(255, 0, 0));
    EXPECT_FALSE(parseRoleColor(QStringLiteral("red")));
}

TEST(ComposerPasteTable, FilesWinOverImagesOverACopiedMessageOverText) {
    using Kind = PastedMedia::Kind;
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool attachments;
        bool wire;
        Kind want;
        const char* extension;
    };
    const Case cases[] = {
        {"files and an image: the files",
         [&](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
             d.setImageData(red);
         },
         true, true, Kind::files, ""},
        {"a web link is skipped for the image",
         [](QMimeData& d) {
             d.setUrls({QUrl("https://example.com/a.png")});
             d.setData("image/png", "PNGDATA");
         },
         true, true, Kind::image, "png"},
        {"jpeg before gif",
         [](QMimeData& d) {
             d.setData("image/gif", "GIF");
             d.setData("image/jpeg", "JPG");
         },
         true, true, Kind::image, "jpg"},
        {"webp", [](QMimeData& d) { d.setData("image/webp", "WEBP"); }, true, true, Kind::image, "webp"},
        {"any other image as png", [&](QMimeData& d) { d.setImageData(red); }, true, true, Kind::image,
         "png"},
        {"a copied message before its plain text",
         [](QMimeData& d) {
             d.setData(messageWireFormat, "hi <@1>");
             d.setText("hi @Ann");
         },
         true, true, Kind::message, ""},
        {"in a safe the plain text",
         [](QMimeData& d) {
             d.setData(messageWireFormat, "hi <@1>");
             d.setText("hi @Ann");
         },
         true, false, Kind::text, ""},
        {"editing in a safe: no image, the text",
         [](QMimeData& d) {
             d.setData("image/png", "PNG");
             d.setText("caption");
         },
         false, false, Kind::text, ""},
        {"nothing", [](QMimeData&) {}, true, true, Kind::none, ""},
    };
    for (const Case& c : cases) {
        QMimeData data;
        c.fill(data);
        const PastedMedia got = readPastedMedia(data, c.attachments, c.wire);
        EXPECT_EQ(got.kind, c.want) << c.name;
        EXPECT_EQ(got.extension, QString::fromLatin1(c.extension)) << c.name;
    }
}
