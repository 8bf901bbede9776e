#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "shared/markdown_view/preview_spans.h"
#include "shared/widgets/kit/text.h"
#include "token_pictures.h"

namespace talemo::markdown {
namespace {

// A picture that records where it was painted and fills its box red.
struct Painted {
    std::vector<QRectF> boxes;
};

class RecordingPicture : public InlinePicture {
public:
    explicit RecordingPicture(std::shared_ptr<Painted> painted) : painted_(std::move(painted)) {}
    void paint(QPainter& painter, const QRectF& box) const override {
        painted_->boxes.push_back(box);
        painter.fillRect(box, Qt::red);
    }

private:
    std::shared_ptr<Painted> painted_;
};

const QString kSmile = QStringLiteral("\U0001F642");

InlinePictureFinder finder(std::shared_ptr<Painted> painted) {
    return tokenPictures(std::make_shared<RecordingPicture>(std::move(painted)));
}

NameLookup from(QHash<QString, QString> names) {
    return [names](const QString& id) -> std::optional<QString> {
        if (const auto it = names.find(id); it != names.end()) return *it;
        return std::nullopt;
    };
}

struct Shape {
    QString text;
    bool picture;
    qreal edge;
    bool operator==(const Shape&) const = default;
};

std::vector<Shape> shapes(const std::vector<PreviewSpan>& spans) {
    std::vector<Shape> out;
    for (const PreviewSpan& span : spans) out.push_back({span.text, span.picture != nullptr, span.edge});
    return out;
}

TEST(PreviewSpans, FlattensNamesAndCutsOutPictures) {
    struct Case {
        QString text;
        std::optional<qreal> emojiSize;
        std::vector<Shape> spans;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("**hi** <@12>\n\n> <#9> ") + kSmile + QStringLiteral(" <:5:png> end"),
         std::nullopt,
         {{"hi @Ann #general ", false, 0},
          {kSmile, true, 17.5},
          {" ", false, 0},
          {"<:5:png>", true, 17.5},
          {" end", false, 0}}},
        // The caller's emoji size; unknown names as the token resolver names them.
        {kSmile + QStringLiteral(" <@&3> <#4>"), 15.0, {{kSmile, true, 15}, {" @unknown #lost", false, 0}}},
        {QStringLiteral("plain words"), 15.0, {{"plain words", false, 0}}},
        {QString(), 15.0, {}},
    };
    const auto painted = std::make_shared<Painted>();
    for (const Case& c : cases) {
        const auto spans =
            previewSpans(c.text, finder(painted), from({{"9", "general"}}), from({}), ui::TextStyle::of(14),
                         QStringLiteral("lost"), c.emojiSize, from({{"12", "Ann"}}));
        EXPECT_EQ(shapes(spans), c.spans) << c.text.toStdString();
    }
    // Without a finder everything stays text, and the joined text is the plain preview.
    const auto plain = previewSpans(kSmile + QStringLiteral(" <@12>"), {}, {}, {}, ui::TextStyle::of(14), {},
                                    std::nullopt, from({{"12", "Ann"}}));
    EXPECT_EQ(shapes(plain), (std::vector<Shape>{{kSmile + QStringLiteral(" @Ann"), false, 0}}));
}

TEST(PreviewSpans, LineKeepsPositionsAndCutsBeforeAPictureThatDoesNotFit) {
    const auto painted = std::make_shared<Painted>();
    const ui::TextStyle style = ui::TextStyle::of(14, 400, 1.4).lines(1);
    const auto spans = previewSpans(QStringLiteral("ab ") + kSmile + QStringLiteral(" cd ") + kSmile +
                                        QStringLiteral(" the rest of a long preview line"),
                                    finder(painted), {}, {}, style, {}, 20.0, {});
    // Shown text keeps the preview's length (search marks index it), pictures over widened spaces.
    const PicturedText pictured = picturedText(spans, ui::fontFor(style));
    EXPECT_EQ(pictured.shown.size(), previewPlainText(spans).size());
    ASSERT_EQ(pictured.pictures.size(), 2u);
    EXPECT_EQ(pictured.pictures[0].start, 3);

    const QSizeF natural = previewLineSize(spans, style);
    EXPECT_NEAR(natural.height(), 14 * 1.4, 1);
    QImage image(600, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paintPreviewLine(painter, QRectF(0, 0, 600, natural.height()), spans, style, Qt::black);
    }
    ASSERT_EQ(painted->boxes.size(), 2u);
    EXPECT_EQ(painted->boxes[0].width(), 20);
    EXPECT_LT(painted->boxes[0].right(), painted->boxes[1].left());
    // Each picture has its room: the text after it starts past its box.
    EXPECT_GT(natural.width(), painted->boxes[1].right());

    // Cut with an ellipsis just inside the second picture: it is not painted, the first one is.
    const qreal cutAt = painted->boxes[1].left() + 8;
    painted->boxes.clear();
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paintPreviewLine(painter, QRectF(0, 0, cutAt, natural.height()), spans, style, Qt::black);
    }
    ASSERT_EQ(painted->boxes.size(), 1u);
    for (int x = int(cutAt) + 1; x < 600; ++x)
        ASSERT_EQ(image.pixelColor(x, int(natural.height() / 2)), QColor(Qt::white)) << x;
}

}  // namespace
}  // namespace talemo::markdown
