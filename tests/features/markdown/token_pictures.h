#pragma once

// A picture finder for tests: U+1F642 and custom emoji tokens ("<:id:png>") become runs of 1.25 times the
// font size, each drawn by the given picture.

#include <memory>
#include <vector>

#include "shared/markdown_view/inline_pictures.h"

namespace talemo::markdown {

inline InlinePictureFinder tokenPictures(std::shared_ptr<const InlinePicture> picture) {
    return [picture](const QString& text, qreal fontSize, const QColor&) {
        std::vector<InlineRun> runs;
        for (int i = 0; i < text.size(); ++i) {
            if (text.mid(i, 2) == QStringLiteral("\U0001F642")) {
                runs.push_back({i, 2, fontSize * 1.25, picture});
                ++i;
            } else if (text.mid(i, 2) == QStringLiteral("<:")) {
                const int end = int(text.indexOf(QLatin1Char('>'), i));
                if (end < 0) break;
                runs.push_back({i, end - i + 1, fontSize * 1.25, picture});
                i = end;
            }
        }
        return runs;
    };
}

}  // namespace talemo::markdown
