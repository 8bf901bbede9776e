// The refusals the user is told about, by the toast each failure shows.
#include "features/folders/refusals/refusal_explainers.h"

#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/alive_token.h"
#include "shared/widgets/status_toasts.h"

using namespace talemo;
using namespace talemo::folders;

namespace {

class RefusalExplainerTest : public ::testing::Test, public test::ContainerFixture {
protected:
    RefusalExplainerTest()
        : test::ContainerFixture({i18n::i18nDataProvider.overrideWithValue(
              std::make_shared<const i18n::I18nData>(i18n::I18nData::load()))}) {}
    void SetUp() override {
        subscriptions.push_back(container->listen(ui::statusToastsProvider, [this](auto*, const auto& s) {
            if (s.toast) toasts << s.toast->message;
        }));
    }
    QString text(const char* key, int n) {
        return container->read(i18n::translatorProvider).t(key, {{QStringLiteral("n"), QString::number(n)}});
    }
    QStringList toasts;
};

std::exception_ptr refusal(const char* text) {
    return std::make_exception_ptr(net::GatewayException(QString::fromLatin1(text)));
}

struct RefusalCase {
    const char* name;
    std::exception_ptr error;
    std::optional<QString> orElse;
    bool handled;
    const char* toastKey;  // nullptr: nothing shown
    int n;                 // the limit the toast names
};

}  // namespace

TEST_F(RefusalExplainerTest, EachRefusalShowsItsOwnText) {
    const RefusalCase cases[] = {
        {"pinLimit", refusal("pin_limit:25"), std::nullopt, true, "chat.pin.limit", 25},
        {"folderLimit", refusal("folder_limit:20"), std::nullopt, true, "folders.limit", 20},
        {"chatsLimit", refusal("folder_chats_limit:200"), std::nullopt, true, "folders.chatsLimit", 200},
        {"gone", refusal("Folder not found"), std::nullopt, true, "folders.gone", 0},
        {"otherWithFallback", refusal("boom"), QStringLiteral("folders.saveFailed"), true,
         "folders.saveFailed", 0},
        {"otherAlone", refusal("boom"), std::nullopt, false, nullptr, 0},
        {"notAGatewayRefusal", std::make_exception_ptr(std::runtime_error("pin_limit:3")), std::nullopt,
         false, nullptr, 0},
    };
    const auto explain = FolderRefusalExplainer::of(*container);
    for (const auto& c : cases) {
        toasts.clear();
        EXPECT_EQ(explain(c.error, c.orElse), c.handled) << c.name;
        const QStringList expected = c.toastKey ? QStringList{text(c.toastKey, c.n)} : QStringList{};
        EXPECT_EQ(toasts, expected) << c.name;
    }
    EXPECT_TRUE(PinLimitExplainer::of(*container)(refusal("pin_limit:5")));
    EXPECT_FALSE(PinLimitExplainer::of(*container)(refusal("folder_limit:5")));
}

TEST_F(RefusalExplainerTest, OnceTheViewIsGoneOnlyPinLimitsAreShownAndEverythingCountsAsHandled) {
    auto view = std::make_unique<state::Lifetime>();
    const auto explain = FolderRefusalExplainer::of(*container, view->token());
    view.reset();
    EXPECT_TRUE(explain(refusal("boom")));
    EXPECT_TRUE(explain(refusal("folder_limit:20"), QStringLiteral("folders.saveFailed")));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(explain(refusal("pin_limit:25")));
    EXPECT_EQ(toasts, (QStringList{text("chat.pin.limit", 25)}));
}
