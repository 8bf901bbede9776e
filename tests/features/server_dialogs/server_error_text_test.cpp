// The text the servers' dialogs show for a failed server operation: link failures, the refusals they know
// (in any letter case, anywhere in the server's text), the quarantine text, else the server's own text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "features/servers/dialogs/dialog_common.h"
#include "shared/widgets/kit/layers.h"

using namespace talemo;

namespace {

struct ErrorCase {
    const char* name;
    std::function<std::exception_ptr()> failure;
    // The expected text: a translation key, or the text itself when `raw`.
    const char* expected;
    bool raw = false;
};

std::exception_ptr refusal(const char* text) {
    return std::make_exception_ptr(net::GatewayException(QString::fromUtf8(text)));
}

}  // namespace

TEST(ServerErrorText, KnownRefusalsBecomeTheirTextsAndOthersStayAsTheServerSaid) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const std::vector<ErrorCase> cases = {
        {"grant above", [] { return refusal("Cannot grant permissions you lack"); }, "role.error.grantAbove"},
        {"not a channel permission", [] { return refusal("kick is not a channel permission"); },
         "channel.rights.error.notChannel"},
        {"not a control right", [] { return refusal("x is Not A Control Right"); },
         "control.rights.error.notRight"},
        {"at or above", [] { return refusal("Role is at or above your highest role"); },
         "channel.rights.error.above"},
        {"equal or higher", [] { return refusal("target has an equal or higher role"); },
         "channel.rights.error.above"},
        {"owner", [] { return refusal("Cannot act on the server owner"); }, "channel.rights.error.above"},
        {"member gone", [] { return refusal("non-member of this server"); },
         "channel.rights.error.memberGone"},
        {"role gone", [] { return refusal("role from another server"); }, "channel.rights.error.roleGone"},
        {"channel gone", [] { return refusal("Channel NOT FOUND"); }, "channel.rights.error.channelGone"},
        // Control refusals read as their own codes: a translated code gives its text, another the code.
        {"control refusal", [] { return refusal("control_forbidden"); }, "control.error.control_forbidden"},
        {"untranslated control code", [] { return refusal("control_denied"); }, "control_denied", true},
        {"outside address", [] { return refusal("ssrf_blocked"); }, "control.error.ssrf_blocked"},
        {"not sent", [] { return std::make_exception_ptr(net::GatewayNotConnected("down")); },
         "link.error.notSent"},
        {"no answer", [] { return std::make_exception_ptr(net::GatewayAckLost("late")); },
         "link.error.noAnswer"},
        {"unknown refusal", [] { return refusal("something else"); }, "something else", true},
        {"plain error", [] { return std::make_exception_ptr(std::runtime_error("disk full")); }, "disk full",
         true},
        {"not an exception", [] { return std::make_exception_ptr(42); }, "common.error"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = c.raw ? QString::fromUtf8(c.expected) : tr.t(c.expected);
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(servers::dialogs::serverErrorText(tr, c.failure()), expected);
    }
    // The quarantine refusal names the action and the time left.
    const QString quarantine = servers::dialogs::serverErrorText(tr, refusal("quarantine:server_create:600"));
    EXPECT_EQ(quarantine,
              tr.t("quarantine.error.serverCreate", {{"time", tr.t("time.minutesShort", {{"n", 10}})}}));
}
