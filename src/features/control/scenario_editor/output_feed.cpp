#include "features/control/scenario_editor/output_feed.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include "features/control/control_grounds.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::control {

namespace {

constexpr int kLineHeight = 20;
constexpr int kSide = 12;

QFont lineFont() {
    ui::TextStyle s = ui::TextStyle::of(12);
    s.mono = true;
    return ui::fontFor(s);
}

// The clock time of a trace line's ISO time, in the local zone; empty when it does not parse.
QString clockOf(const QString& iso) {
    const auto t = localTime(iso);
    return t ? t->toString(QStringLiteral("HH:mm:ss")) : QString();
}

// One trace line: its time, its text on one line (line breaks as blanks, cut with "…"), and the go-to
// arrow of a line that names a node. The whole text is its tooltip.
class TraceLineItem final : public ui::ListItem {
public:
    TraceLineItem(contracts::ControlTraceLine line, int index, QString goToWords)
        : line_(std::move(line)), index_(index), goToWords_(std::move(goToWords)) {}

    int layout(int width) override {
        width_ = width;
        return kLineHeight;
    }
    void paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) override {
        if (state.hovered) p.fillRect(rect, ui::tint(t.accent, 0.06));
        const QFont font = lineFont();
        p.setFont(font);
        const QFontMetricsF fm(font);
        const QString clock = clockOf(line_.at);
        const qreal timeW = fm.horizontalAdvance(QStringLiteral("00:00:00")) + 10;
        p.setPen(t.step(400));
        p.drawText(QRectF(kSide, 0, timeW, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, clock);
        const bool error = line_.level == u"error";
        const bool warning = line_.level == u"warning";
        const bool ok = line_.level == u"ok";
        p.setPen(error     ? t.dangerInk
                 : warning ? QColor::fromRgba(ControlGrounds::of(t.steps()).warning())
                 : ok      ? t.online
                           : t.text);
        const qreal right = rect.width() - kSide - (named() ? 22 : 0);
        const QRectF textBox(kSide + timeW, 0, std::max<qreal>(10, right - kSide - timeW), rect.height());
        QString shown = line_.text;
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(shown, Qt::ElideRight, textBox.width()));
        if (named()) {
            p.setPen(state.hovered ? t.accent : t.step(500));
            p.drawText(goToRect(), Qt::AlignCenter, QStringLiteral("→"));
        }
    }
    ui::ItemHit hitTest(QPoint local) const override {
        ui::ItemHit hit;
        if (named()) hit.cursor = Qt::PointingHandCursor;
        hit.toolTip = named() && goToRect().contains(local) ? goToWords_ : line_.text;
        return hit;
    }
    QString accessibleName() const override { return line_.text; }
    std::vector<Part> parts() const override {
        std::vector<Part> out;
        out.push_back({QStringLiteral("control-editor-line:%1").arg(index_), QRect(0, 0, width_, kLineHeight),
                       line_.text});
        if (named())
            out.push_back(
                {QStringLiteral("control-editor-line-goto:%1").arg(index_), goToRect(), *line_.node});
        return out;
    }

private:
    bool named() const { return line_.node && !line_.node->isEmpty(); }
    QRect goToRect() const { return QRect(width_ - kSide - 20, 0, 20, kLineHeight); }

    contracts::ControlTraceLine line_;
    int index_;
    QString goToWords_;
    int width_ = 0;
};

}  // namespace

class OutputFeed::Source final : public ui::VirtualListSource {
public:
    TraceLines lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>();
    QString goToWords;
    std::size_t count() const override { return lines->size(); }
    QString keyAt(std::size_t index) const override { return QString::number(index); }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        bool ok = false;
        const qulonglong i = key.toULongLong(&ok);
        if (!ok || i >= lines->size()) return std::nullopt;
        return static_cast<std::size_t>(i);
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto i = indexOf(key);
        if (!i) return nullptr;
        return std::make_unique<TraceLineItem>((*lines)[*i], static_cast<int>(*i), goToWords);
    }
    int estimatedHeightAt(std::size_t) const override { return kLineHeight; }
    QString selectionTextAt(std::size_t index) override {
        return index < lines->size() ? (*lines)[index].text : QString();
    }
};

OutputFeed::OutputFeed(QWidget* parent) : QWidget(parent), source_(std::make_unique<Source>()) {
    setObjectName(QStringLiteral("control-editor-output"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    summary_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).lines(1), this);
    summary_->setObjectName(QStringLiteral("control-editor-output-summary"));
    summary_->setContentsMargins(kSide, 0, kSide, 0);
    column->addWidget(summary_);
    inputs_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400), this);
    inputs_->setObjectName(QStringLiteral("control-editor-output-inputs"));
    inputs_->setContentsMargins(kSide, 0, kSide, 0);
    column->addWidget(inputs_);
    none_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400), this);
    none_->setObjectName(QStringLiteral("control-editor-output-none"));
    none_->setContentsMargins(kSide, 4, kSide, 0);
    column->addWidget(none_);
    list_ = new ui::VirtualList(this);
    list_->setObjectName(QStringLiteral("control-editor-output-feed"));
    list_->setEstimatedHeight(kLineHeight);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setGround([](const ui::Tokens& t) { return t.surface; });
    list_->setSource(source_.get());
    list_->onActivated = [this](const QString& key) {
        const auto i = source_->indexOf(key);
        if (!i || !goTo_) return;
        const auto& line = (*source_->lines)[*i];
        if (line.node && !line.node->isEmpty()) goTo_(*line.node);
    };
    column->addWidget(list_, 1);
}

OutputFeed::~OutputFeed() {
    list_->setSource(nullptr);
}

void OutputFeed::set(const i18n::Translator& tr, TraceLines lines,
                     const std::optional<OutputSummary>& summary, std::function<void(const QString&)> goTo) {
    tr_ = tr;
    goTo_ = std::move(goTo);
    if (!lines) lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>();
    summary_->setVisible(summary.has_value());
    if (summary) {
        summary_->setText(summary->text);
        summary_->setStyle(
            ui::TextStyle::of(12.5, 500).lines(1).ink(summary->ok ? ui::Ink::text : ui::Ink::dangerInk));
        ui::setPlainToolTip(summary_, summary->text);
    }
    inputs_->setVisible(summary && summary->inputs);
    if (summary && summary->inputs) {
        inputs_->setText(*summary->inputs);
        ui::setPlainToolTip(inputs_, *summary->inputs);
    }
    none_->setVisible(lines->empty());
    none_->setText(tr.t("control.editor.output.none"));
    list_->setVisible(!lines->empty());
    // Another list of lines (not merely equal ones): the feed starts again at its top.
    if (lines != lines_) {
        lines_ = lines;
        source_->lines = lines;
        source_->goToWords = tr.t("control.editor.output.goTo");
        list_->reload();
        if (!lines->empty()) list_->scrollTo(QStringLiteral("0"));
    }
}

}  // namespace talemo::control
