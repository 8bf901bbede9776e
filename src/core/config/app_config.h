#pragma once

#include <QString>
#include <functional>

namespace talemo::config {

// The built-in configuration: the environment and the four endpoints the client talks to, and the product's
// web site (legal documents). The build's default points at the development backend on loopback; the
// environment variables TALEMO_ENV, TALEMO_API, TALEMO_GW, TALEMO_LK, TALEMO_UPDATES and TALEMO_SITE, when
// set and not empty, replace the field of their name (an endpoint only with an absolute URL of its kind:
// http or https, ws or wss for lk); a replaced API moves the update feed to its "/talemo/updates" unless
// TALEMO_UPDATES gives one. Tests replace the whole record with setCurrent.
struct AppConfig {
    QString env;      // environment name
    QString api;      // REST endpoint, a URL without a path
    QString gw;       // gateway endpoint
    QString lk;       // media server endpoint
    QString updates;  // update feed: the update storage endpoint with the path "/talemo/updates"
    QString site;     // the product's web site: the legal documents are its pages /terms, /privacy, /support

    // "AppConfig(env=..., api=..., gw=..., lk=...)"; the update feed is not part of it.
    QString toString() const;

    static const AppConfig& current();
    static void setCurrent(const AppConfig& config);
    // The built-in record of this build, with the environment's replacements.
    static AppConfig builtIn();
    // `base` with the replacements that `environment` (variable name → value) gives.
    static AppConfig withOverrides(AppConfig base, const std::function<QString(const char*)>& environment);
    // A configuration whose endpoints all point at one backend base address (the development backend).
    static AppConfig forBackend(const QString& base);
};

}  // namespace talemo::config
