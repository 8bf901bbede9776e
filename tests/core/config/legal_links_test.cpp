#include <gtest/gtest.h>

#include "core/config/legal_links.h"

namespace talemo::config {
namespace {

TEST(ExternalLinks, OnlyWebPagesAndMailAddressesMayLeaveTheApplication) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.org/a?b=1", true},
        {"http://example.org", true},
        {"HTTPS://example.org", true},
        {"mailto:someone@example.org", true},
        {"mailto:", false},
        {"https://", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"talemo://u/1", false},
        {"ftp://example.org", false},
        {"example.org", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openableExternally(QString::fromLatin1(c.url)), c.openable) << c.url;
}

}  // namespace
}  // namespace talemo::config
