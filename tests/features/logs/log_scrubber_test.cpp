// What the scrubber removes before log text leaves the machine.
#include <gtest/gtest.h>

#include "features/logs/log_scrubber.h"

using talemo::logs::scrubLog;

namespace {

struct Case {
    const char* name;
    QString in;
    QString out;
};

// Each case also runs with Cyrillic text and a no-break space around it.
void expectScrubbed(const std::vector<Case>& cases) {
    const QString before = QStringLiteral("Вход\u00a0");
    const QString after = QStringLiteral("\u00a0готово");
    for (const auto& c : cases) {
        EXPECT_EQ(scrubLog(c.in), c.out) << c.name;
        EXPECT_EQ(scrubLog(before + c.in + after), before + c.out + after) << c.name << " (Cyrillic beside)";
    }
}

}  // namespace

TEST(ScrubLog, TokensAndSafeData) {
    expectScrubbed({
        {"jwt", QStringLiteral("t=eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl end"), QStringLiteral("t=‹токен› end")},
        {"jwt of two parts", QStringLiteral("eyJhbGciOi.eyJzdWIiOi"), QStringLiteral("‹токен›")},
        {"bearer", QStringLiteral("Bearer abcdefgh123"), QStringLiteral("Bearer ‹токен›")},
        {"lower-case bearer", QStringLiteral("bearer abcdefgh123"), QStringLiteral("bearer ‹токен›")},
        {"basic", QStringLiteral("Basic dXNlcjpwYXNz"), QStringLiteral("Basic ‹токен›")},
        {"short bearer stays", QStringLiteral("Bearer abc"), QStringLiteral("Bearer abc")},
        {"safe envelope", QStringLiteral("sv2.AAAABBBBCCCC"), QStringLiteral("‹ключ сейфа›")},
        {"sealed file", QStringLiteral("vsf1AAAABBBBCCCC"), QStringLiteral("‹ключ сейфа›")},
        {"query token", QStringLiteral("GET /a?page=2&Access_Token=xyz&x=1"),
         QStringLiteral("GET /a?page=2&Access_Token=‹токен›&x=1")},
        {"query sig", QStringLiteral("/f.png?SIG=abc"), QStringLiteral("/f.png?SIG=‹токен›")},
        {"page stays", QStringLiteral("/a?page=2"), QStringLiteral("/a?page=2")},
    });
}

TEST(ScrubLog, CookiesAndAuthorizationHideTheRestOfTheLine) {
    EXPECT_EQ(scrubLog(QStringLiteral("Set-Cookie: sid=abc; Path=/\nnext")),
              QStringLiteral("Set-Cookie: ‹скрыто›\nnext"));
    const Case cases[] = {
        {"authorization", QStringLiteral("authorization: Token7"), QStringLiteral("authorization: ‹скрыто›")},
        {"scheme and secret", QStringLiteral("Authorization: Token s3cr3t-value\nnext"),
         QStringLiteral("Authorization: ‹скрыто›\nnext")},
        {"bearer", QStringLiteral("Authorization: Bearer abcdefgh123 extra\r\nnext"),
         QStringLiteral("Authorization: ‹скрыто›\r\nnext")},
        {"digest", QStringLiteral("{\"authorization\": \"Digest username=anna, response=6629fae4\"}"),
         QStringLiteral("{\"authorization\": ‹скрыто›")},
        {"cookies", QStringLiteral("cookies=sid=1; theme=dark\nnext"),
         QStringLiteral("cookies=‹скрыто›\nnext")},
        {"cookies header", QStringLiteral("Cookies: a=b"), QStringLiteral("Cookies: ‹скрыто›")},
    };
    for (const auto& c : cases) EXPECT_EQ(scrubLog(c.in), c.out) << c.name;
    EXPECT_EQ(scrubLog(QStringLiteral("Вход {\"COOKIE\"=\"sid=1\"} готово")),
              QStringLiteral("Вход {\"COOKIE\"=‹скрыто›"));
}

TEST(ScrubLog, SecretAndTextFields) {
    expectScrubbed({
        {"password", QStringLiteral("{\"password\": \"hunter2\", \"x\": 1}"),
         QStringLiteral("{\"password\": ‹скрыто›, \"x\": 1}")},
        {"escaped quote", QStringLiteral("{\"secret\":\"a\\\"b\"}"), QStringLiteral("{\"secret\":‹скрыто›}")},
        {"single quotes", QStringLiteral("otp='123456'"), QStringLiteral("otp=‹скрыто›")},
        {"bare value", QStringLiteral("pwd=abc,next"), QStringLiteral("pwd=‹скрыто›,next")},
        {"token already a marker", QStringLiteral("\"token\":\"eyJhbGciOi.eyJzdWIiOi\""),
         QStringLiteral("\"token\":\"‹токен›\"")},
        {"x-api-key", QStringLiteral("x-api-key: k123"), QStringLiteral("x-api-key: ‹скрыто›")},
        {"apikey", QStringLiteral("apiKey=k123"), QStringLiteral("apiKey=‹скрыто›")},
        {"content", QStringLiteral("{\"content\":\"привет, мир\"}"), QStringLiteral("{\"content\":‹текст›}")},
        {"subject", QStringLiteral("subject='Hi'"), QStringLiteral("subject=‹текст›")},
        {"contents stays", QStringLiteral("contents: x"), QStringLiteral("contents: x")},
    });
}

TEST(ScrubLog, SecretWordsJoinedToANameBase64AfterEqualsAndEncodedMail) {
    const QString blob = QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlq");
    expectScrubbed({
        {"rconPassword", QStringLiteral("rconPassword=hunter2 port=27015"),
         QStringLiteral("rconPassword=‹скрыто› port=27015")},
        {"rcon_password", QStringLiteral("{\"rcon_password\": \"hunter2\"}"),
         QStringLiteral("{\"rcon_password\": ‹скрыто›}")},
        {"newPassword", QStringLiteral("newPassword: 'n3w'"), QStringLiteral("newPassword: ‹скрыто›")},
        {"webhookSecret", QStringLiteral("webhookSecret=whsec_1,next"),
         QStringLiteral("webhookSecret=‹скрыто›,next")},
        {"deviceToken", QStringLiteral("\"deviceToken\":\"fcm:abc\""),
         QStringLiteral("\"deviceToken\":‹скрыто›")},
        {"device-token", QStringLiteral("x-device-token: abc"), QStringLiteral("x-device-token: ‹скрыто›")},
        {"tokenCount stays", QStringLiteral("tokenCount=3"), QStringLiteral("tokenCount=3")},
        {"base64 after equals", QStringLiteral("blob=") + blob, QStringLiteral("blob=‹данные›")},
        {"base64 with padding after equals", QStringLiteral("k=") + blob + QStringLiteral("=="),
         QStringLiteral("k=‹данные›")},
        {"short value after equals stays", QStringLiteral("k=QUJDREVG"), QStringLiteral("k=QUJDREVG")},
        {"encoded mail", QStringLiteral("GET /invite?to=anna%40demo.talemo.test&x=1"),
         QStringLiteral("GET /invite?to=‹почта›&x=1")},
        {"encoded mail, encoded local part", QStringLiteral("u=anna%2Bwork%40demo.talemo.test"),
         QStringLiteral("u=‹почта›")},
        {"mail after mail", QStringLiteral("a@b.test@c.test"), QStringLiteral("‹почта›")},
        {"percent forty alone stays", QStringLiteral("load 40%40 done"), QStringLiteral("load 40%40 done")},
    });
}

TEST(ScrubLog, AHostileMailLineKeepsItsText) {
    // A long run of local-part characters before an at sign without a domain (dotted, so that no rule of
    // long blobs takes it first): each start used to read the whole run again. Its cost is measured by
    // BM_ScrubHostileMailLine (bench/logs_bench.cpp); here, what it gives back.
    QString run;
    while (run.size() < 160 * 1024) run += QStringLiteral("a.");
    const QString line = run + QStringLiteral("@ end");
    EXPECT_EQ(scrubLog(line), line);
    QString encoded;
    while (encoded.size() < 160 * 1024) encoded += QStringLiteral("a%40");
    EXPECT_EQ(scrubLog(encoded), encoded);
    // The same run with a domain is one address.
    EXPECT_EQ(scrubLog(run + QStringLiteral("a@demo.talemo.test")), QStringLiteral("‹почта›"));
}

TEST(ScrubLog, BlobsMailPathsAndAddresses) {
    const QString hex40 = QString(40, QLatin1Char('a'));
    const QString hex39 = QString(39, QLatin1Char('a'));
    expectScrubbed({
        {"40 characters", QStringLiteral("sha ") + hex40, QStringLiteral("sha ‹данные›")},
        {"39 characters stay", QStringLiteral("sha ") + hex39, QStringLiteral("sha ") + hex39},
        {"base64 with plus", QStringLiteral("AAAAAAAAAAAAAAAAAAAA+AAAAAAAAAAAAAAAAAAAAA=="),
         QStringLiteral("‹данные›")},
        {"mail", QStringLiteral("to anna@demo.talemo.test."), QStringLiteral("to ‹почта›.")},
        {"windows home", QStringLiteral("C:\\Users\\anna\\AppData"),
         QStringLiteral("C:\\Users\\‹имя›\\AppData")},
        {"linux home", QStringLiteral("/home/anna/.local/x"), QStringLiteral("/home/‹имя›/.local/x")},
        {"mac home", QStringLiteral("/Users/anna/Library"), QStringLiteral("/Users/‹имя›/Library")},
        {"ipv4", QStringLiteral("peer 192.168.1.20:3478"), QStringLiteral("peer ‹адрес›:3478")},
        {"loopback stays", QStringLiteral("http://127.0.0.1:8838/api"),
         QStringLiteral("http://127.0.0.1:8838/api")},
        {"ipv6", QStringLiteral("via 2001:db8::8a2e:370:7334 ok"), QStringLiteral("via ‹адрес› ok")},
        {"full ipv6", QStringLiteral("fe80:0:0:0:202:b3ff:fe1e:8329"), QStringLiteral("‹адрес›")},
        {"ipv6 loopback stays", QStringLiteral("[::1]:80"), QStringLiteral("[::1]:80")},
        {"clock time stays", QStringLiteral("05:12:33.123"), QStringLiteral("05:12:33.123")},
        {"version stays", QStringLiteral("talemo 0.1.1"), QStringLiteral("talemo 0.1.1")},
    });
}

// Only a value that is exactly a marker stays: one that merely begins with "‹" is a secret as any other.
TEST(ScrubLog, AValueBeginningAsAMarkerIsStillHidden) {
    expectScrubbed({
        {"bare", QStringLiteral("password=\u2039hunter2 next"), QStringLiteral("password=‹скрыто› next")},
        {"quoted", QStringLiteral("{\"password\": \"\u2039hunter2\"}"),
         QStringLiteral("{\"password\": ‹скрыто›}")},
        {"a marker and more", QStringLiteral("secret='‹скрыто›tail'"), QStringLiteral("secret=‹скрыто›")},
        {"a marker glued to more", QStringLiteral("pwd=‹токен›tail,x"), QStringLiteral("pwd=‹скрыто›,x")},
        {"half a marker of two words", QStringLiteral("pwd=‹ключ,x"), QStringLiteral("pwd=‹скрыто›,x")},
        {"text beginning as a marker", QStringLiteral("text: \"‹текст› and the rest\""),
         QStringLiteral("text: ‹текст›")},
        {"a marker of two words stays", QStringLiteral("secret=sv2.AAAABBBBCCCC;x"),
         QStringLiteral("secret=‹ключ сейфа›;x")},
        {"a quoted marker stays", QStringLiteral("'password': '‹скрыто›'"),
         QStringLiteral("'password': '‹скрыто›'")},
    });
}

TEST(ScrubLog, EmptyAndCleanTextsStay) {
    EXPECT_EQ(scrubLog(QString()), QString());
    const QString clean = QStringLiteral("2027-01-01T05:12:33.045 [INFO] talemo: voice.join ok");
    EXPECT_EQ(scrubLog(clean), clean);
}

TEST(ScrubLog, LinesKeepTheirBreaksAndEachLineIsScrubbed) {
    const QString in =
        QStringLiteral("first line\nmail anna@demo.talemo.test\r\n\npeer 10.1.2.3\nlast fe80::1 end\n");
    EXPECT_EQ(scrubLog(in), QStringLiteral("first line\nmail ‹почта›\r\n\npeer ‹адрес›\nlast ‹адрес› end\n"));
    EXPECT_EQ(scrubLog(QStringLiteral("\n\n")), QStringLiteral("\n\n"));
    // A quoted secret that runs over a line break is still taken whole.
    EXPECT_EQ(scrubLog(QStringLiteral("{\"password\": \"a\nb\"} ok")),
              QStringLiteral("{\"password\": ‹скрыто›} ok"));
}
