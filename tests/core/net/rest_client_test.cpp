// The REST client against the development backend: headers, retries, the shared token refresh, session
// restore, jar switches, cookies across restarts, errors and the operations' bodies.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <QUrl>

#include "core/config/app_config.h"
#include "core/json/failures.h"
#include "core/logging/app_logger.h"
#include "core/net/cookies/persistent_cookie_jar.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/network_watch.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/network_exception.h"
#include "core/state/spawn.h"
#include "hostile_json.h"
#include "manual_clock.h"
#include "rest_fixture.h"

using namespace talemo;
using namespace talemo::test;
using namespace std::chrono_literals;
using net::ApiException;
using net::NetworkException;

namespace {

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> collectInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    collectInto(std::move(task), out);
    return out;
}

template <typename F>
ApiException apiFailure(F call) {
    try {
        call();
    } catch (const ApiException& e) {
        return e;
    }
    ADD_FAILURE() << "no ApiException";
    return ApiException(QStringLiteral("none"), std::nullopt);
}

std::string b64url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// A token whose claims are the given JSON text.
QString jwtOfText(const std::string& claims) {
    return QString::fromStdString(b64url(R"({"alg":"none"})") + "." + b64url(claims) + ".sig");
}

QString jwt(const Json& claims) {
    return jwtOfText(claims.dump());
}

}  // namespace

class RestClientTest : public RestFixture {};

TEST_F(RestClientTest, SignsInAndSendsItsHeadersInOrder) {
    auto c = client();
    const auto auth =
        runTask(c->login(QStringLiteral("alice@example.test"), QStringLiteral("correct horse")));
    EXPECT_EQ(c->accessToken(), auth.accessToken);
    EXPECT_EQ(auth.user.email, QStringLiteral("alice@example.test"));
    EXPECT_EQ(runTask(c->getMe()).id, QStringLiteral("15018393600002"));
    EXPECT_EQ(auth.toString().indexOf(auth.accessToken), -1) << "the token never reaches a text form";

    const Json login = received(QStringLiteral("/api/auth/login"))[0];
    EXPECT_EQ(login["body"], Json({{"email", "alice@example.test"}, {"password", "correct horse"}}));
    EXPECT_EQ(login["body"].begin().key(), "email");
    const Json me = received(QStringLiteral("/api/auth/me"))[0];
    const std::string agent = config::AppIdentity::userAgent().toStdString();
    EXPECT_EQ(me["headers"]["user-agent"], agent);
    EXPECT_EQ(me["headers"]["x-device-id"], config::AppIdentity::deviceId()->toStdString());
    EXPECT_FALSE(me["headers"].contains("content-type")) << "no body, no content type";

    auto position = [](const std::vector<std::string>& names, const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    const auto loginNames = headerNames(login);
    EXPECT_LT(position(loginNames, "User-Agent"), position(loginNames, "Content-Type"));
    EXPECT_LT(position(loginNames, "Content-Type"), position(loginNames, "X-Device-Id"));
    EXPECT_EQ(std::count(loginNames.begin(), loginNames.end(), "Authorization"), 0);
    const auto meNames = headerNames(me);
    EXPECT_LT(position(meNames, "User-Agent"), position(meNames, "Authorization"));
    EXPECT_LT(position(meNames, "Authorization"), position(meNames, "X-Device-Id"));
}

TEST_F(RestClientTest, ConcurrentRejectedCallsShareOneRefreshAndResendOnce) {
    auto c = signedIn();
    const QString oldToken = c->accessToken();
    server.control(QStringLiteral("/rest/auth"), {{"refreshDelayMs", 400}});
    server.control(QStringLiteral("/rest/expire-access"));
    auto a = start(c->getMe());
    auto b = start(c->getMe());
    auto d = start(c->listSessions());
    ASSERT_TRUE(spinUntil([&] { return a->done && b->done && d->done; }));
    EXPECT_FALSE(a->error || b->error || d->error);
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), 1);
    EXPECT_EQ(count(QStringLiteral("/api/auth/me")), 4);
    EXPECT_EQ(count(QStringLiteral("/api/auth/sessions")), 2);
    EXPECT_NE(c->accessToken(), oldToken);
    EXPECT_FALSE(c->lastRefreshStatus().has_value());
}

TEST_F(RestClientTest, AFailedRefreshEndsTheSession) {
    auto c = signedIn();
    server.control(QStringLiteral("/rest/expire-access"));
    server.control(QStringLiteral("/rest/revoke-sessions"));
    const ApiException e = apiFailure([&] { runTask(c->getMe()); });
    EXPECT_EQ(e.message(), QStringLiteral("Session expired"));
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_FALSE(e.code().has_value());
    EXPECT_FALSE(e.body());
    EXPECT_FALSE(c->hasAccessToken());
    EXPECT_EQ(c->lastRefreshStatus(), 401);
    EXPECT_EQ(count(QStringLiteral("/api/auth/me")), 1) << "no resend after a failed refresh";

    // A refresh that meets a network error reports no status.
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/refresh"), 200, Json::object(), 1,
           {{"drop", true}});
    EXPECT_FALSE(runTask(c->refreshAccessToken()));
    EXPECT_FALSE(c->lastRefreshStatus().has_value());
}

TEST_F(RestClientTest, ARefreshAnsweredWithoutATokenClearsIt) {
    auto c = signedIn();
    server.control(QStringLiteral("/rest/expire-access"));
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/refresh"), 200, Json::object());
    EXPECT_EQ(apiFailure([&] { runTask(c->getMe()); }).message(), QStringLiteral("Session expired"));
    EXPECT_FALSE(c->hasAccessToken());
}

TEST_F(RestClientTest, AWrongPasswordIsNotASessionToRefresh) {
    auto c = signedIn();
    const QString token = c->accessToken();
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), 401,
           {{"message", "Wrong password"}, {"code", "wrong_password"}});
    const ApiException e = apiFailure([&] { runTask(c->getMe()); });
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(e.code(), QStringLiteral("wrong_password"));
    EXPECT_EQ(count(QStringLiteral("/api/auth/me")), 1) << "the attempt is sent once";
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), 0);
    EXPECT_EQ(c->accessToken(), token) << "the session stays";
}

TEST_F(RestClientTest, ARejectionWithoutATokenIsAnOrdinaryFailure) {
    auto c = client();
    const ApiException e = apiFailure([&] { runTask(c->getMe()); });
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(e.message(), QStringLiteral("Unauthorized"));
    EXPECT_EQ(e.code(), QStringLiteral("unauthorized"));
    ASSERT_TRUE(e.body());
    EXPECT_EQ((*e.body())["code"], "unauthorized");
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), 0);
}

TEST_F(RestClientTest, RetriesReadsButNeverWrites) {
    auto c = signedIn();
    // A GET is resent once after a network error ...
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), 200, Json::object(), 1, {{"drop", true}});
    EXPECT_EQ(runTask(c->getMe()).username, QStringLiteral("alice"));
    EXPECT_EQ(count(QStringLiteral("/api/auth/me")), 2);
    // ... and once more after a retryable status: three sends at most.
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/sessions"), 200, Json::object(), 1,
           {{"drop", true}});
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/sessions"), 503, {{"message", "busy"}}, 1);
    EXPECT_EQ(runTask(c->listSessions()).size(), 1u);
    EXPECT_EQ(count(QStringLiteral("/api/auth/sessions")), 3);
    // Two 503s: the second is the answer.
    script(QStringLiteral("GET"), QStringLiteral("/api/media/upload-policy"), 503, {{"message", "busy"}}, 2);
    const ApiException busy = apiFailure([&] { runTask(c->getUploadPolicy()); });
    EXPECT_EQ(busy.statusCode(), 503);
    EXPECT_EQ(busy.message(), QStringLiteral("busy"));
    EXPECT_EQ(count(QStringLiteral("/api/media/upload-policy")), 2);
    // A POST is not resent.
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/change-password"), 200, Json::object(), 1,
           {{"drop", true}});
    EXPECT_THROW(runTask(c->changePassword(QStringLiteral("a"), QStringLiteral("b"))), NetworkException);
    EXPECT_EQ(count(QStringLiteral("/api/auth/change-password")), 1);
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/change-password"), 503, Json::object());
    EXPECT_EQ(apiFailure([&] {
                  runTask(c->changePassword(QStringLiteral("a"), QStringLiteral("b")));
              }).statusCode(),
              503);
    EXPECT_EQ(count(QStringLiteral("/api/auth/change-password")), 2);
}

TEST_F(RestClientTest, AJarSwitchDuringARefreshLeavesTheNewAccountAlone) {
    auto c = signedIn();
    const QString other = QStringLiteral("cookies-a0badc0de");
    auto otherJar = runTask(registry->openJar(other));
    auto firstJar = registry->registered(QStringLiteral("cookies"));
    const auto sessionBefore =
        runTask(firstJar->cookiesFor(QUrl(server.baseUrl() + QStringLiteral("/api/auth/refresh"))));
    ASSERT_EQ(sessionBefore.size(), 1);

    server.control(QStringLiteral("/rest/auth"), {{"refreshDelayMs", 500}});
    server.control(QStringLiteral("/rest/expire-access"));
    auto call = start(c->getMe());
    ASSERT_TRUE(spinUntil([&] { return count(QStringLiteral("/api/auth/refresh")) == 1; }));
    ASSERT_TRUE(c->useJar(other));
    EXPECT_EQ(c->jar(), other);
    EXPECT_FALSE(c->hasAccessToken()) << "the new jar starts with no token";
    c->setAccessToken(QStringLiteral("token-of-the-other-account"));

    ASSERT_TRUE(spinUntil([&] { return call->done; }));
    ASSERT_TRUE(call->error);
    EXPECT_THROW(std::rethrow_exception(call->error), ApiException);
    EXPECT_EQ(c->accessToken(), QStringLiteral("token-of-the-other-account"));
    EXPECT_EQ(count(QStringLiteral("/api/auth/me")), 1) << "not resent with the other account's token";

    // The refreshed session cookie went back into the jar the refresh was sent from.
    const QUrl refreshUrl(server.baseUrl() + QStringLiteral("/api/auth/refresh"));
    EXPECT_TRUE(runTask(otherJar->cookiesFor(refreshUrl)).isEmpty());
    const auto sessionAfter = runTask(firstJar->cookiesFor(refreshUrl));
    ASSERT_EQ(sessionAfter.size(), 1);
    EXPECT_NE(sessionAfter[0].value(), sessionBefore[0].value()) << "rotated";

    // The next refresh is a new one, on the new jar (which has no session).
    server.control(QStringLiteral("/rest/auth"), {{"refreshDelayMs", 0}});
    EXPECT_FALSE(runTask(c->refreshAccessToken()));
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), 2);
    EXPECT_FALSE(c->useJar(QStringLiteral("cookies-affffffff"))) << "never opened";
}

TEST_F(RestClientTest, RestoresTheSessionAndTellsAGoneOneFromNone) {
    auto fresh = client();
    EXPECT_FALSE(runTask(fresh->restoreSession()).has_value());
    EXPECT_FALSE(fresh->sessionGone()) << "\"No refresh token\"";

    auto c = signedIn();
    const auto restored = runTask(c->restoreSession());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(c->accessToken(), restored->accessToken);

    server.control(QStringLiteral("/rest/revoke-sessions"));
    EXPECT_FALSE(runTask(c->restoreSession()).has_value());
    EXPECT_TRUE(c->sessionGone());

    script(QStringLiteral("POST"), QStringLiteral("/api/auth/refresh"), 403, {{"message", "Forbidden"}});
    EXPECT_FALSE(runTask(c->restoreSession()).has_value());
    EXPECT_FALSE(c->sessionGone());
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/refresh"), 500, {{"message", "down"}});
    const ApiException down = apiFailure([&] { runTask(c->restoreSession()); });
    EXPECT_EQ(down.statusCode(), 500);
    EXPECT_EQ(down.message(), QStringLiteral("down"));
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/refresh"), 200, Json::object(), 1,
           {{"drop", true}});
    EXPECT_THROW(runTask(c->restoreSession()), NetworkException);
}

TEST_F(RestClientTest, RestoresAskedWhileOneIsOnItsWayShareItsAnswer) {
    // The server rotates the refresh token at each use: a second request with the same cookie would be
    // refused, and the account taken for signed out.
    auto c = signedIn();
    const int before = count(QStringLiteral("/api/auth/refresh"));
    server.control(QStringLiteral("/rest/auth"), {{"refreshDelayMs", 300}});
    auto first = start(c->restoreSession());
    auto second = start(c->restoreSession());
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    ASSERT_FALSE(first->error);
    ASSERT_FALSE(second->error);
    ASSERT_TRUE(first->value && *first->value && second->value && *second->value);
    EXPECT_EQ((*first->value)->accessToken, (*second->value)->accessToken);
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), before + 1);

    // Once answered, the next restore is a request of its own.
    server.control(QStringLiteral("/rest/auth"), {{"refreshDelayMs", 0}});
    ASSERT_TRUE(runTask(c->restoreSession()).has_value());
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), before + 2);
}

TEST_F(RestClientTest, TheSessionSurvivesARestartOfTheClientAndEndsWithSignOut) {
    { auto c = signedIn(); }
    // A new process: a new registry on the same folder.
    auto second = client(QStringLiteral("cookies"), registryOn(dir.path()));
    ASSERT_TRUE(runTask(second->restoreSession()).has_value());
    EXPECT_EQ(runTask(second->getMe()).username, QStringLiteral("alice"));
    runTask(second->logout());
    EXPECT_FALSE(second->hasAccessToken());

    auto third = client(QStringLiteral("cookies"), registryOn(dir.path()));
    EXPECT_FALSE(runTask(third->restoreSession()).has_value());
    EXPECT_FALSE(third->sessionGone()) << "the cookie is gone, so no session was offered";

    // A failing sign-out is logged, not thrown, and still clears the token.
    auto fourth = signedIn();
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/logout"), 500, {{"message", "down"}});
    QStringList warnings;
    const auto id =
        logging::AppLogger::addListener([&](const logging::LogRecord& r) { warnings.push_back(r.message); });
    runTask(fourth->logout());
    logging::AppLogger::removeListener(id);
    EXPECT_FALSE(fourth->hasAccessToken());
    EXPECT_TRUE(warnings.contains(QStringLiteral("api logout.error: ApiException(500): down")));
}

// Whether the jar holds a session tells the start-up whether there is one to restore: a fresh jar holds
// none, a signed-in one holds it across a restart, a signed-out one none again, and one whose file cannot be
// read may hold one (the restore then asks the server).
TEST_F(RestClientTest, HoldsASessionWhileItsJarHasTheSessionsCookie) {
    EXPECT_FALSE(runTask(client()->holdsSession()));
    { auto c = signedIn(); }
    auto restarted = client(QStringLiteral("cookies"), registryOn(dir.path()));
    EXPECT_TRUE(runTask(restarted->holdsSession()));
    runTask(restarted->logout());
    EXPECT_FALSE(runTask(client(QStringLiteral("cookies"), registryOn(dir.path()))->holdsSession()));

    { auto c = signedIn(); }
    QDir storage(dir.path() + QStringLiteral("/cookies/ie0_ps1"));
    ASSERT_TRUE(storage.exists(QStringLiteral("127.0.0.1")));
    QFile host(storage.filePath(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(host.open(QIODevice::WriteOnly | QIODevice::Truncate));
    host.write("{\"/\": 5}");
    host.close();
    EXPECT_TRUE(runTask(client(QStringLiteral("cookies"), registryOn(dir.path()))->holdsSession()));
}

TEST_F(RestClientTest, KeepsOnlyCookiesOfItsOwnHost) {
    auto c = signedIn();
    script(
        QStringLiteral("GET"), QStringLiteral("/api/auth/me"), 200,
        {{"id", "1"}, {"username", "a"}, {"displayName", "A"}, {"email", "a@x"}}, 1,
        {{"headers", {{"Set-Cookie", Json::array({"evil=1; Domain=evil.test; Path=/", "fine=1; Path=/"})}}}});
    runTask(c->getMe());
    runTask(c->getUploadPolicy());
    const Json policy = received(QStringLiteral("/api/media/upload-policy"))[0];
    const std::string cookie = policy["headers"].value("cookie", std::string());
    EXPECT_EQ(cookie, "fine=1") << "no foreign-domain cookie, and the session cookie is for /api/auth only";
    runTask(c->listSessions());
    const std::string authCookie =
        received(QStringLiteral("/api/auth/sessions"))[0]["headers"].value("cookie", std::string());
    EXPECT_NE(authCookie.find("talemo_session="), std::string::npos) << authCookie;
    EXPECT_EQ(authCookie.find("evil"), std::string::npos) << authCookie;
}

TEST_F(RestClientTest, ErrorsCarryTheServersTextCodeAndBody) {
    auto c = signedIn();
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), 409,
           {{"message", "boom"}, {"code", "E1"}, {"extra", 1}});
    const ApiException e = apiFailure([&] { runTask(c->getMe()); });
    EXPECT_EQ(e.message(), QStringLiteral("boom"));
    EXPECT_EQ(e.code(), QStringLiteral("E1"));
    ASSERT_TRUE(e.body());
    EXPECT_EQ((*e.body())["extra"], 1);
    EXPECT_EQ(e.toString(), QStringLiteral("ApiException(409): boom"));

    script(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), 404, Json::array({1}));
    const ApiException plain = apiFailure([&] { runTask(c->getMe()); });
    EXPECT_EQ(plain.message(), QStringLiteral("Not Found")) << "the reason phrase";
    EXPECT_FALSE(plain.body());
    EXPECT_FALSE(plain.code());

    EXPECT_EQ(ApiException(QStringLiteral("Request failed"), std::nullopt).toString(),
              QStringLiteral("ApiException(null): Request failed"));
    // A 2xx answer that is not an object is a read failure, not a result.
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), 200, Json::array());
    EXPECT_THROW(runTask(c->getMe()), json::TypeFailure);
}

TEST_F(RestClientTest, AnAnswerNestedTooDeepIsRefusedBeforeItIsRead) {
    auto c = signedIn();
    const std::string deep =
        R"({"id":"1","username":"a","displayName":"A","email":"a@x","extra":)" + nestedArrays(30000) + "}";
    for (const int status : {200, 409}) {
        SCOPED_TRACE(status);
        const int before = count(QStringLiteral("/api/auth/me"));
        script(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), status, Json::object(), 1,
               {{"rawBody", deep}});
        try {
            runTask(c->getMe());
            ADD_FAILURE() << "read";
        } catch (const json::FormatFailure& e) {
            EXPECT_STREQ(e.what(), "JSON nested deeper than 256 levels");
        }
        EXPECT_EQ(count(QStringLiteral("/api/auth/me")), before + 1) << "a refused answer is not asked again";
    }
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), 200,
           {{"id", "1"}, {"username", "a"}, {"displayName", "A"}, {"email", "a@x"}});
    EXPECT_EQ(runTask(c->getMe()).id, QStringLiteral("1"));
}

TEST_F(RestClientTest, SendsTheOperationsBodiesAndReadsTheirAnswers) {
    auto c = signedIn();
    struct Case {
        const char* path;
        std::function<void()> call;
        Json body;
    };
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), 200,
           {{"pendingRegistrationId", "p"}, {"pollToken", "t"}, {"email", "e"}, {"expiresAt", "x"}}, 2);
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/guest/call-room"), 200,
           {{"oneTimeCode", "o"}, {"code", "c"}}, 2);
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/password-reset/request"), 200, Json::object());
    const std::vector<Case> cases = {
        {"/api/auth/register",
         [&] {
             runTask(c->registerAccount(QStringLiteral("bob"), QStringLiteral("b@x"), QStringLiteral("pw"),
                                        QString(), std::nullopt));
         },
         {{"username", "bob"}, {"email", "b@x"}, {"password", "pw"}}},
        {"/api/auth/register",
         [&] {
             runTask(c->registerAccount(QStringLiteral("bob"), QStringLiteral("b@x"), QStringLiteral("pw"),
                                        QStringLiteral("INV"), QStringLiteral("ru")));
         },
         {{"username", "bob"},
          {"email", "b@x"},
          {"password", "pw"},
          {"inviteCode", "INV"},
          {"locale", "ru"}}},
        {"/api/auth/guest/call-room",
         [&] {
             runTask(
                 c->createGuestCallRoom(QStringLiteral("Guest"), QStringLiteral("  "), false, std::nullopt));
         },
         {{"name", "Guest"}}},
        {"/api/auth/guest/call-room",
         [&] {
             runTask(c->createGuestCallRoom(QStringLiteral("Guest"), QStringLiteral(" Room "), true,
                                            QStringLiteral("ct")));
         },
         {{"name", "Guest"}, {"title", "Room"}, {"replace", true}, {"creatorToken", "ct"}}},
        {"/api/auth/password-reset/request",
         [&] { runTask(c->requestPasswordReset(QStringLiteral("a@x"))); },
         {{"email", "a@x"}}},
    };
    std::map<std::string, size_t> seen;
    for (const auto& k : cases) {
        k.call();
        const Json log = received(QString::fromLatin1(k.path));
        const size_t i = seen[k.path]++;
        ASSERT_GT(log.size(), i) << k.path;
        EXPECT_EQ(log[i]["body"].dump(), k.body.dump()) << k.path;
    }

    // A verified registration stores its token; a pending one does not.
    c->setAccessToken(std::nullopt);
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/registration-status"), 200,
           {{"status", "pending"}});
    EXPECT_FALSE(runTask(c->checkRegistrationStatus(QStringLiteral("poll"))).verified());
    EXPECT_FALSE(c->hasAccessToken());
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/registration-status"), 200,
           {{"status", "verified"},
            {"accessToken", "fresh"},
            {"user", {{"id", "7"}, {"username", "bob"}, {"displayName", "Bob"}, {"email", "b@x"}}}});
    const auto verified = runTask(c->checkRegistrationStatus(QStringLiteral("poll")));
    ASSERT_TRUE(verified.verified());
    EXPECT_EQ(verified.auth()->user.username, QStringLiteral("bob"));
    EXPECT_EQ(c->accessToken(), QStringLiteral("fresh"));
    c = signedIn();

    script(QStringLiteral("POST"), QStringLiteral("/api/auth/delete-account"), 200,
           {{"deleteAt", "2026-02-01T10:00:00.000Z"}});
    EXPECT_EQ(runTask(c->deleteAccount(QStringLiteral("pw"))), json::Instant::parse(u"2026-02-01T10:00:00Z"));
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/guest/call-room"), 200, {{"guests", "true"}});
    EXPECT_FALSE(runTask(c->callRoomGuestsOn()));
    script(QStringLiteral("GET"), QStringLiteral("/api/auth/guest/call-room"), 200, {{"guests", true}});
    EXPECT_TRUE(runTask(c->callRoomGuestsOn()));
    script(QStringLiteral("POST"), QStringLiteral("/api/auth/change-email"), 200, {{"email", "new@x"}});
    EXPECT_EQ(runTask(c->changeEmail(QStringLiteral("new@x"), QStringLiteral("pw"))),
              QStringLiteral("new@x"));

    // Sessions: the real routes.
    const auto sessions = runTask(c->listSessions());
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].userAgent, config::AppIdentity::userAgent());
    const auto gone = runTask(c->revokeSession(QStringLiteral("999")));
    EXPECT_FALSE(gone.ok || gone.current) << "404 gives (false, false)";
    EXPECT_THROW(runTask(c->revokeSession(QStringLiteral(".."))), std::invalid_argument);
    const auto others = runTask(c->revokeOtherSessions());
    EXPECT_TRUE(others.ok);
    EXPECT_EQ(others.revoked, 1);
    QString current;
    for (const auto& s : runTask(c->listSessions())) {
        if (s.current) current = s.id;
    }
    const auto mine = runTask(c->revokeSession(current));
    EXPECT_TRUE(mine.ok && mine.current);
}

TEST_F(RestClientTest, TheGatewayTakesItsTokensAndItsRefreshFromTheRestClient) {
    config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
    auto c = signedIn();
    net::NetworkWatch watch;
    {
        net::GatewayClient gateway(c, {.networkWatch = &watch});
        gateway.connect(c->accessToken());
        EXPECT_TRUE(spinUntil([&] { return gateway.connected(); }, 20s))
            << "the issued token opens the gateway";
        gateway.dispose();
    }
    // A token the server no longer takes: the gateway refreshes it through the REST client and dials again.
    const QString stale = c->accessToken();
    server.control(QStringLiteral("/rest/expire-access"));
    net::GatewayClient gateway(c, {.networkWatch = &watch});
    gateway.connect(stale);
    EXPECT_TRUE(spinUntil([&] { return gateway.connected(); }, 30s));
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), 1);
    EXPECT_NE(c->accessToken(), stale);
    gateway.dispose();
    spinFor(10ms);
}

TEST(RestClientToken, ExpiresByTheLocalClockWhenTheServersClockDisagrees) {
    ManualClock clock;
    QTemporaryDir dir;
    net::RestClientOptions options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:9");
    options.registry = registryOn(dir.path());
    options.clock = &clock;
    auto c = runTask(net::RestClient::create(std::nullopt, options));

    EXPECT_TRUE(c->accessTokenExpiresWithin(60s)) << "no token";
    // The local clock is two hours behind the server; the token lives 900 s.
    const std::int64_t serverNow = clock.wallNowMs() / 1000 + 7200;
    c->setAccessToken(jwt({{"iat", serverNow}, {"exp", serverNow + 900}}));
    EXPECT_EQ(c->accessTokenExpiry(), clock.wallNowMs() + 900'000);
    EXPECT_FALSE(c->accessTokenExpiresWithin(60s));
    clock.advance(839s);
    EXPECT_FALSE(c->accessTokenExpiresWithin(60s));
    clock.advance(2s);
    EXPECT_TRUE(c->accessTokenExpiresWithin(60s));

    // Only "exp": the server's time counts.
    c->setAccessToken(jwt({{"exp", clock.wallNowMs() / 1000 + 30}}));
    EXPECT_TRUE(c->accessTokenExpiresWithin(60s));
    EXPECT_FALSE(c->accessTokenExpiresWithin(10s));
    const std::string deepClaims = R"({"exp":)" + std::to_string(clock.wallNowMs() / 1000 + 900) +
                                   R"(,"x":)" + nestedArrays(30000) + "}";
    for (const QString& unreadable :
         {QStringLiteral("opaque"), QStringLiteral("a.b.c"), jwt({{"exp", "soon"}}),
          jwt({{"exp", 1e300}}).replace(QLatin1Char('.'), QStringLiteral("..")), jwtOfText(deepClaims)}) {
        c->setAccessToken(unreadable);
        EXPECT_FALSE(c->accessTokenExpiry().has_value()) << unreadable.toStdString();
        EXPECT_TRUE(c->accessTokenExpiresWithin(60s));
    }
    c->setAccessToken(jwt({{"exp", 1e300}, {"iat", -1e300}}));
    EXPECT_TRUE(c->accessTokenExpiry().has_value()) << "huge numbers are clamped, not overflowed";
}

TEST(RestClientUrls, MediaObjectAndAbsoluteUrls) {
    QTemporaryDir dir;
    net::RestClientOptions options;
    options.baseUrl = QStringLiteral("https://api.example.test");
    options.registry = registryOn(dir.path());
    auto c = runTask(net::RestClient::create(std::nullopt, options));
    EXPECT_FALSE(c->mediaObjectUrl(std::nullopt).has_value());
    EXPECT_FALSE(c->mediaObjectUrl(QString()).has_value());
    EXPECT_EQ(c->mediaObjectUrl(QStringLiteral("avatars/1 2.webp")),
              QStringLiteral(
                  "https://api.example.test/api/media/objects/avatars/1%202.webp?v=avatars%2F1%202.webp"));
    // Segments that could leave the objects path or end it early stay inside it.
    EXPECT_EQ(c->mediaObjectUrl(QStringLiteral("../../auth/x?y#z")),
              QStringLiteral("https://api.example.test/api/media/objects/%2E%2E/%2E%2E/auth/x%3Fy%23z"
                             "?v=..%2F..%2Fauth%2Fx%3Fy%23z"));
    EXPECT_EQ(c->absoluteUrl(QStringLiteral("/api/media/objects/a")),
              QStringLiteral("https://api.example.test/api/media/objects/a"));
    EXPECT_EQ(c->absoluteUrl(QStringLiteral("api/x")), QStringLiteral("https://api.example.test/api/x"));
    EXPECT_EQ(c->absoluteUrl(QStringLiteral("HTTPS://cdn.example.test/x")),
              QStringLiteral("HTTPS://cdn.example.test/x"));
    // Another scheme is not a path of the server: nothing to ask it.
    for (const char* refused : {"file:///etc/passwd", "FILE:/home/a/p.png", "data:image/png;base64,AAAA",
                                "ftp://cdn.example.test/x", "javascript:alert(1)", "x-y.z+1:anything"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(c->absoluteUrl(QString::fromUtf8(refused)), QString());
    }
    // A ":" after a "/", "?" or "#" starts no scheme.
    EXPECT_EQ(c->absoluteUrl(QStringLiteral("api/a:b")), QStringLiteral("https://api.example.test/api/a:b"));
    EXPECT_EQ(c->absoluteUrl(QStringLiteral("/a:b")), QStringLiteral("https://api.example.test/a:b"));
    EXPECT_EQ(c->absoluteUrl(QStringLiteral("x?v=a:b")), QStringLiteral("https://api.example.test/x?v=a:b"));
}
