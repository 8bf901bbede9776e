#pragma once

// One fenced code block of a message: a rounded, bordered box with the code in JetBrains Mono, coloured by
// the highlighter when the tag names a known language, a header line with the tag, a copy button while the
// pointer is over it, and for more than 20 laid-out lines (when it may fold) the first 20 with a fade and
// an expand/collapse toggle underneath. A row block: sized and painted without widgets.

#include <QColor>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/markdown/code_highlight.h"
#include "shared/widgets/virtual_list.h"

class QTimer;
class QTextLayout;

namespace talemo::markdown {

enum class CodeBlockPart { none, code, copy, toggle };

class MessageCodeBlock : public ui::RowBlock {
public:
    struct Colors {
        std::optional<QColor> background;  // default: the scheme's code ground
        std::optional<QColor> border;      // default: the scheme's line colour
        std::optional<QColor> textColor;   // default: the scheme's text colour
    };
    MessageCodeBlock(QString code, std::optional<QString> language, bool collapsible, Colors colors = {});
    ~MessageCodeBlock() override;

    const QString& code() const { return code_; }
    const std::optional<QString>& language() const { return language_; }

    QSize sizeFor(int width) const override;
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override;
    ui::ItemHit hitTest(QPoint local) const override;

    CodeBlockPart partAt(QPoint local, int width) const;
    bool foldable(int width) const;
    bool folded(int width) const { return foldable(width) && !expanded_; }
    int lineCount(int width) const;

    // The phone layout: the copy button always shows, and a block whose first line runs under it gets a
    // header line (empty without a tag) that keeps the button off the code.
    void setPhone(bool phone) { phone_ = phone; }
    bool phone() const { return phone_; }
    bool headerShown(int width) const;
    bool copyShown() const { return phone_ || hovered_ || copied_; }

    bool hovered() const { return hovered_; }
    void setHovered(bool hovered);
    bool expanded() const { return expanded_; }
    void toggleExpanded();
    bool copied() const { return copied_; }
    // Puts the whole code on the clipboard and shows the check for 1.5 s (a second copy restarts it).
    void copy();

    // Called when the look changed (hover, fold, copy feedback): the owner repaints or relays out.
    void setOnChanged(std::function<void(bool relayout)> onChanged) { onChanged_ = std::move(onChanged); }

    // The translated labels ("copy", "message.code.expand", "message.code.collapse").
    struct Labels {
        QString copy = QStringLiteral("Copy");
        QString expand = QStringLiteral("Show more");
        QString collapse = QStringLiteral("Show less");
    };
    void setLabels(Labels labels) { labels_ = std::move(labels); }

    static constexpr int kFoldLines = 20;

private:
    struct Drawn {
        int width = -1;
        int lines = 0;
        qreal firstLineWidth = 0;
        int cut = 0;
    };
    const Drawn& measure(int textWidth) const;
    bool measureWithoutLayout(int textWidth, Drawn& drawn) const;
    QRect boxRect(int width) const;

    QString code_;
    std::optional<QString> language_;
    bool collapsible_;
    Colors colors_;
    Labels labels_;
    std::optional<std::vector<CodeToken>> tokens_;
    mutable Drawn drawn_;
    mutable std::unique_ptr<QTextLayout> painted_;
    mutable int paintedWidth_ = -1;
    mutable int paintedLength_ = -1;
    mutable QRgb paintedScheme_ = 0;
    bool hovered_ = false;
    bool expanded_ = false;
    bool copied_ = false;
    bool phone_ = false;
    std::unique_ptr<QTimer> copyReset_;
    std::function<void(bool)> onChanged_;
};

}  // namespace talemo::markdown
