#pragma once

// A test whose links are read and made against one example site: the application's configuration points at
// "https://talemo.example/" (its API at "https://api.talemo.example") while each test runs, and is put back
// after.

#include <gtest/gtest.h>

#include <QString>

#include "core/config/app_config.h"

namespace talemo::test {

class ExampleSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = config::AppConfig::current();
        config::AppConfig c = saved;
        c.site = QStringLiteral("https://talemo.example/");
        c.api = QStringLiteral("https://api.talemo.example");
        config::AppConfig::setCurrent(c);
    }
    void TearDown() override { config::AppConfig::setCurrent(saved); }
    config::AppConfig saved;
};

}  // namespace talemo::test
