#pragma once

// The REST tests' fixture: a development backend of their own, a temporary application folder with its
// cookie jars under a fixed key, and clients made on it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/config/app_identity.h"
#include "core/net/cookies/cookie_store.h"
#include "core/net/cookies/protected_cookie_cipher.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/data_protection.h"
#include "core/platform/preferences.h"
#include "dev_server.h"
#include "run_task.h"

namespace talemo::test {

using Json = nlohmann::ordered_json;

inline std::shared_ptr<net::CookieJarRegistry> registryOn(const QString& folder) {
    net::CookieJarRegistry::Options options;
    options.folder = folder;
    auto cipher = std::make_shared<net::ProtectedCookieCipher>(
        platform::DataProtection::withKey(QByteArray(platform::DataProtection::keyBytes, '\x5a')));
    options.cipher = [cipher]() -> QCoro::Task<std::shared_ptr<const net::CookieCipher>> {
        co_return cipher;
    };
    return net::CookieJarRegistry::create(std::move(options));
}

class RestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        const QString prefsFile = platform::livePrefsFilePath(dir.path());
        platform::Preferences prefs(std::make_shared<platform::PrefsFileStore>(prefsFile));
        config::AppIdentity::init(config::AppIdentity::prefsStore(prefs));
        registry = registryOn(dir.path());
    }
    void TearDown() override { config::AppIdentity::resetForTests(); }

    std::shared_ptr<net::RestClient> client(const QString& jar = QStringLiteral("cookies"),
                                            std::shared_ptr<net::CookieJarRegistry> on = nullptr) {
        net::RestClientOptions options;
        options.baseUrl = server.baseUrl();
        options.registry = on ? on : registry;
        return runTask(net::RestClient::create(jar, options));
    }
    std::shared_ptr<net::RestClient> signedIn(const QString& jar = QStringLiteral("cookies")) {
        auto c = client(jar);
        runTask(c->login(QStringLiteral("alice@example.test"), QStringLiteral("correct horse")));
        return c;
    }
    // The requests the server received on `path`, in order.
    Json received(const QString& path) { return server.query(QStringLiteral("/rest/received?path=") + path); }
    int count(const QString& path, const char* method = nullptr) {
        int n = 0;
        for (const auto& r : received(path)) n += (!method || r["method"] == method) ? 1 : 0;
        return n;
    }
    void script(const QString& method, const QString& path, int status, const Json& body = Json::object(),
                int times = 1, const Json& extra = Json::object()) {
        Json b = {{"method", method.toStdString()},
                  {"path", path.toStdString()},
                  {"status", status},
                  {"body", body},
                  {"times", times}};
        for (const auto& [k, v] : extra.items()) b[k] = v;
        server.control(QStringLiteral("/rest/script"), b);
    }

    QTemporaryDir dir;
    DevServer server;
    std::shared_ptr<net::CookieJarRegistry> registry;
};

// Names of the raw headers in the order they were sent.
inline std::vector<std::string> headerNames(const Json& request) {
    std::vector<std::string> names;
    const auto& raw = request["rawHeaders"];
    for (size_t i = 0; i + 1 < raw.size(); i += 2) names.push_back(raw[i].get<std::string>());
    return names;
}

}  // namespace talemo::test
