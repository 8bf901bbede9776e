#include "shared/markdown_view/custom_emoji_tap.h"

#include <QRegularExpression>

namespace talemo::markdown {

state::Plug<void(QWidget* from, const CustomEmojiTap& tap)> customEmojiCardOpener;

bool openCustomEmojiCard(QWidget* from, const CustomEmojiTap& tap) {
    if (!customEmojiCardOpener || tap.mediaId.isEmpty()) return false;
    customEmojiCardOpener(from, tap);
    return true;
}

std::optional<std::pair<QString, QString>> customEmojiTokenParts(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(^<:(\d+):(webp|png|tgs|webm)>$)"));
    const auto match = re.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return std::make_pair(match.captured(1), match.captured(2));
}

}  // namespace talemo::markdown
