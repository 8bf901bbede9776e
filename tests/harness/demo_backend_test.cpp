// The development backend's demo world as `scripts/run` starts it: sessions and world kept in a state file
// across restarts, a damaged file set aside, and the pictures it draws for server icons and avatars.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "dev_server.h"

using talemo::test::DevServer;

namespace {

const QByteArray kLogin = R"({"email":"anna@demo.talemo.test","password":"anna-demo-2026"})";

struct SignIn {
    QByteArray bearer;
    QByteArray cookie;
};

SignIn signInAnna(DevServer& server) {
    const DevServer::Reply r = server.request("POST", "/api/auth/login", kLogin);
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    const QByteArray setCookie = r.header("Set-Cookie");
    return {"Bearer " + QByteArray::fromStdString(r.json()["accessToken"].get<std::string>()),
            setCookie.left(setCookie.indexOf(';'))};
}

DevServer::Reply me(DevServer& server, const QByteArray& bearer) {
    return server.request("GET", "/api/auth/me", {}, "application/json", {{"Authorization", bearer}});
}

}  // namespace

TEST(DemoBackendState, ARestartKeepsTheSessionAndTheWorld) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("state.json");
    SignIn anna;
    {
        DevServer server;
        server.addArguments({"--seed", "--state", file});
        ASSERT_TRUE(server.start());
        anna = signInAnna(server);
        ASSERT_EQ(me(server, anna.bearer).status, 200);
        server.stop();
    }
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files).isEmpty());  // no temporary file left

    DevServer again;
    again.addArguments({"--seed", "--state", file});
    ASSERT_TRUE(again.start());
    const DevServer::Reply who = me(again, anna.bearer);
    EXPECT_EQ(who.status, 200);
    EXPECT_EQ(who.json()["username"], "demo.anna");
    // The long-lived session cookie refreshes as before the restart.
    const DevServer::Reply refreshed =
        again.request("POST", "/api/auth/refresh", "{}", "application/json", {{"Cookie", anna.cookie}});
    EXPECT_EQ(refreshed.status, 200) << refreshed.body.toStdString();

    // Without a state file nothing is kept: the backend the tests start knows no such session.
    DevServer memory;
    memory.addArguments({"--seed"});
    ASSERT_TRUE(memory.start());
    EXPECT_EQ(me(memory, anna.bearer).status, 401);
}

TEST(DemoBackendState, ADamagedFileIsSetAsideAndTheWorldStartsFresh) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("state.json");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"version\":1,\"sections\":");
    }
    DevServer server;
    server.addArguments({"--seed", "--state", file});
    ASSERT_TRUE(server.start());
    EXPECT_EQ(me(server, signInAnna(server).bearer).status, 200);
    QFile bad(file + ".bad");
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), QByteArray("{\"version\":1,\"sections\":"));  // what was there is kept
}

TEST(DemoBackendPictures, ServerIconsAndAvatarsAreDrawnByTheBackend) {
    DevServer server;
    server.addArguments({"--seed"});
    ASSERT_TRUE(server.start());
    for (const char* key : {"icons/workshop.png", "icons/news.png", "avatars/anna.png"}) {
        const DevServer::Reply r = server.request("GET", QStringLiteral("/api/media/objects/") + key);
        EXPECT_EQ(r.status, 200) << key;
        EXPECT_EQ(r.header("Content-Type"), "image/png") << key;
        EXPECT_TRUE(r.body.startsWith("\x89PNG\r\n\x1a\n")) << key;
    }
    EXPECT_EQ(server.request("GET", "/api/media/objects/icons/none.png").status, 404);
}
