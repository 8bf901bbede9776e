// The crop the modal computes is one the development backend accepts: it refuses a square outside the
// picture, which the unclamped formula gives for a tiny image dragged to its edge.
#include <gtest/gtest.h>

#include <QImage>

#include "../../core/net/rest_fixture.h"
#include "core/net/rest/api_exception.h"
#include "features/servers/avatar_crop.h"

using namespace talemo;

namespace {

class AvatarCropBackendTest : public test::RestFixture {};

}  // namespace

TEST_F(AvatarCropBackendTest, TheComputedCropIsAcceptedAndOneOutsideIsRefused) {
    auto c = signedIn();
    const QString file = dir.path() + QStringLiteral("/tiny.png");
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(file, "PNG"));

    const contracts::AvatarCrop crop = servers::computeAvatarCrop(1, 1, QPointF(-1000, 0), 2);
    EXPECT_EQ(crop, (contracts::AvatarCrop{.x = 0, .y = 0, .width = 1, .height = 1}));
    EXPECT_NO_THROW(test::runTask(c->uploadServerIcon(QStringLiteral("200"), file, crop)));
    try {
        test::runTask(c->uploadServerIcon(QStringLiteral("200"), file,
                                          contracts::AvatarCrop{.x = 1, .y = 0, .width = 1, .height = 1}));
        ADD_FAILURE() << "a crop outside the image was accepted";
    } catch (const net::ApiException& e) {
        EXPECT_EQ(e.statusCode(), 400);
        EXPECT_EQ(e.code(), QStringLiteral("invalid_crop"));
    }
}
