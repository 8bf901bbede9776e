#pragma once

#include <QString>

namespace talemo::config {

// The built-in configuration: the environment and the four endpoints the client talks to. The build's
// default points at the development backend on loopback; tests replace it with setCurrent.
struct AppConfig {
    QString env;      // environment name
    QString api;      // REST endpoint, a URL without a path
    QString gw;       // gateway endpoint
    QString lk;       // media server endpoint
    QString updates;  // update feed: the update storage endpoint with the path "/talemo/updates"

    // "AppConfig(env=..., api=..., gw=..., lk=...)"; the update feed is not part of it.
    QString toString() const;

    static const AppConfig& current();
    static void setCurrent(const AppConfig& config);
    // The built-in record of this build.
    static AppConfig builtIn();
    // A configuration whose endpoints all point at one backend base address (the development backend).
    static AppConfig forBackend(const QString& base);
};

}  // namespace talemo::config
