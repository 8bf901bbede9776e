#include "features/control/editor/output_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/control/buttons/button_rules.h"
#include "features/control/control_grounds.h"
#include "features/control/editor/editor_chrome_views.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

QColor signalOf(const ui::Tokens& t, const QColor& colour) {
    return QColor::fromRgba(ControlGrounds::of(t.steps()).signal(colour.rgba()));
}
QColor warningOf(const ui::Tokens& t) {
    return QColor::fromRgba(ControlGrounds::of(t.steps()).warning());
}

// A capsule with the colour at 14 % behind an icon and a count, both in the colour's signal form.
class CountPill : public QWidget {
public:
    CountPill(ui::AppIconName icon, bool error, QWidget* parent)
        : QWidget(parent), icon_(icon), error_(error) {
        setFixedHeight(18);
    }
    void setCount(int count) {
        count_ = QString::number(count);
        setFixedWidth(static_cast<int>(std::ceil(ui::measureText(count_, style(), 0).width())) + 30);
        update();
    }
    const QString& text() const { return count_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QColor colour = error_ ? t.danger : warningOf(t);
        const QColor ink = error_ ? signalOf(t, t.danger) : colour;
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(colour, 0.14));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        ui::paintAppIcon(p, QRectF(6, 3, 12, 12), icon_, 12, ink);
        ui::paintText(p, QRectF(21, 1, width() - 24, 16), count_, style(), ink);
    }

private:
    static ui::TextStyle style() { return ui::TextStyle::of(11, 600).lines(1); }
    ui::AppIconName icon_;
    bool error_;
    QString count_;
};

ui::ChromeButton* iconButton(const QString& key, ui::AppIconName icon, ui::AppIcon** made, QWidget* parent) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setFixedSize(28, 28);
    b->setRadius(6);
    auto* i = new ui::AppIcon(icon, 14);
    i->setFixedSize(14, 14);
    i->setInk(ui::Ink::n300);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    if (made) *made = i;
    return b;
}

}  // namespace

OutputPanel::OutputPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-editor-bottom"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);
    head_ = new QWidget(this);
    head_->setFixedHeight(kHeadHeight);
    auto* row = new QHBoxLayout(head_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    const char* keys[] = {"control-editor-output", "control-editor-check", "control-editor-runs"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new ui::ChromeButton(head_);
        b->setObjectName(QString::fromLatin1(keys[i]));
        b->setRadius(6);
        b->setFixedHeight(30);
        b->contentLayout()->setContentsMargins(10, 0, 10, 0);
        b->contentLayout()->setSpacing(6);
        auto* label = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).lines(1));
        b->contentLayout()->addWidget(label);
        tabLabels_[static_cast<std::size_t>(i)] = label;
        b->setOnTap([this, i] {
            if (in_.onTab) in_.onTab(i);
        });
        if (i == 1) {
            auto* errors = new CountPill(ui::AppIconName::warningCircle, true, b);
            errors->setObjectName(QStringLiteral("control-editor-check-errors"));
            auto* warnings = new CountPill(ui::AppIconName::warning, false, b);
            warnings->setObjectName(QStringLiteral("control-editor-check-warnings"));
            b->contentLayout()->addWidget(errors);
            b->contentLayout()->addWidget(warnings);
            errorsPill_ = errors;
            warningsPill_ = warnings;
        }
        tabs_[static_cast<std::size_t>(i)] = b;
        row->addWidget(b);
    }
    row->addStretch(1);
    ran_ = new QWidget(head_);
    ran_->setObjectName(QStringLiteral("control-editor-ran"));
    auto* ranRow = new QHBoxLayout(ran_);
    ranRow->setContentsMargins(8, 0, 8, 0);
    ranRow->setSpacing(6);
    // Aligned right in the free space, the icon and the line centred in the band; a long line is cut.
    ranRow->addStretch(1);
    ranIcon_ = new ui::AppIcon(ui::AppIconName::check, 13, std::nullopt, ran_);
    ranIcon_->setFixedSize(14, 14);
    ranIcon_->setObjectName(QStringLiteral("control-editor-ran-icon"));
    ranRow->addWidget(ranIcon_, 0, Qt::AlignVCenter);
    ranText_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n300), ran_);
    ranText_->setObjectName(QStringLiteral("control-editor-ran-text"));
    ranRow->addWidget(ranText_, 0, Qt::AlignVCenter);
    row->addWidget(ran_, 1000);
    copy_ = iconButton(QStringLiteral("control-editor-bottom-copy"), ui::AppIconName::copy, nullptr, head_);
    copy_->setDimWhenDisabled(true);
    row->addWidget(copy_);
    fold_ = iconButton(QStringLiteral("control-editor-bottom-fold"), ui::AppIconName::caretDown, &foldIcon_,
                       head_);
    fold_->setOnTap([this] {
        if (in_.onFold) in_.onFold();
    });
    row->addWidget(fold_);
    column->addWidget(head_);
    feed_ = new OutputFeedView(this);
    column->addWidget(feed_, 1);
    check_ = new PanelRows(this, QStringLiteral("control-editor-check-lines"));
    column->addWidget(check_, 1);
    runs_ = new PanelRows(this, QStringLiteral("control-editor-runs-lines"));
    column->addWidget(runs_, 1);
}

OutputPanel::~OutputPanel() = default;

void OutputPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), editorPanelGround(t));
    p.fillRect(QRect(0, 0, width(), 1), t.divider);
    p.fillRect(QRect(0, kHeadHeight, width(), 1), t.divider);
    const auto* tab = tabs_[static_cast<std::size_t>(std::clamp(in_.tab, 0, 2))];
    if (tab->isVisible()) {
        const QRect r(tab->mapTo(this, QPoint(0, 0)), tab->size());
        p.fillRect(QRect(r.left() + 6, kHeadHeight - 1, r.width() - 12, 2), t.accent);
    }
}

void OutputPanel::set(const i18n::Translator& tr, OutputPanelInputs inputs) {
    in_ = std::move(inputs);
    if (!in_.lines) in_.lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>();
    const char* words[] = {i18n::trKey("control.editor.output"), i18n::trKey("control.editor.check"),
                           i18n::trKey("control.editor.runsTab")};
    for (int i = 0; i < 3; ++i) {
        const bool on = in_.tab == i;
        tabLabels_[static_cast<std::size_t>(i)]->setText(tr.t(words[i]));
        tabLabels_[static_cast<std::size_t>(i)]->setStyle(
            ui::TextStyle::of(12.5, on ? 600 : 500).lines(1).ink(on ? ui::Ink::accent : ui::Ink::n300));
    }
    tabs_[2]->setVisible(in_.runs.has_value());
    const auto [errors, warnings] = issueCounts(in_.issues);
    static_cast<CountPill*>(errorsPill_)->setCount(errors);
    static_cast<CountPill*>(warningsPill_)->setCount(warnings);
    errorsPill_->setVisible(errors > 0);
    warningsPill_->setVisible(warnings > 0);

    const bool showRan = in_.tab == 0 && in_.summary.has_value();
    ran_->setVisible(showRan);
    if (showRan) {
        ranIcon_->setIcon(in_.summary->ok ? ui::AppIconName::check : ui::AppIconName::x);
        const ui::Tokens& t = ui::tokensOf(this);
        ranIcon_->setColor(in_.summary->ok ? signalOf(t, t.online) : signalOf(t, t.danger));
        ranText_->setText(in_.summary->text);
        ui::setPlainToolTip(ran_, in_.summary->detail.value_or(QString()));
    }
    copy_->setVisible(in_.tab == 0 || in_.tab == 1 || !in_.runs);
    const bool copyable = in_.tab == 0 ? !in_.lines->empty() : !in_.issues.empty();
    copy_->setTooltip(tr.t("control.editor.bottom.copy"));
    if (copyable) {
        const int tabNow = in_.tab == 0 ? 0 : 1;
        copy_->setOnTap([this, tabNow] {
            QApplication::clipboard()->setText(outputCopyText(tabNow, *in_.lines, in_.issues));
            if (in_.onCopied) in_.onCopied();
        });
    } else {
        copy_->setOnTap({});
    }
    copy_->setEnabled(copyable);
    fold_->setTooltip(tr.t(in_.folded ? i18n::trKey("control.editor.bottom.unfold")
                                      : i18n::trKey("control.editor.bottom.fold")));
    foldIcon_->setIcon(in_.folded ? ui::AppIconName::caretUp : ui::AppIconName::caretDown);

    const bool runsBody = in_.tab == 2 && in_.runs;
    const bool feedBody = in_.tab == 0;
    feed_->setVisible(!in_.folded && feedBody);
    check_->setVisible(!in_.folded && !feedBody && !runsBody);
    runs_->setVisible(!in_.folded && runsBody);
    if (feedBody)
        feed_->set(tr, in_.lines, in_.graph, in_.catalog, in_.ran, in_.onGoTo, in_.onCopied, in_.nodeIcon);
    else if (runsBody)
        fillRuns(tr);
    else
        fillCheck(tr);
    update();
}

void OutputPanel::fillCheck(const i18n::Translator& tr) {
    const auto sorted = sortedIssues(in_.issues);
    QString sig = tr.t("control.editor.noIssues") + QChar(3) + (in_.onInsertValue ? u'i' : u'-');
    for (const auto& i : sorted)
        sig += i.rule + QChar(1) + i.severity + QChar(1) + i.text + QChar(1) + i.node.value_or(QString()) +
               QChar(1) + i.pin.value_or(QString()) + QChar(2);
    if (in_.graph)
        for (const auto& n : in_.graph->nodes) sig += n.id + QChar(4);
    check_->fill(sig, [&]() -> std::vector<QWidget*> {
        std::vector<QWidget*> rows;
        if (sorted.empty()) {
            auto* none =
                new ui::TextBox(tr.t("control.editor.noIssues"), ui::TextStyle::of(12.5).ink(ui::Ink::n400));
            none->setObjectName(QStringLiteral("control-editor-no-issues"));
            none->setContentsMargins(8, 4, 8, 4);
            rows.push_back(none);
            return rows;
        }
        int k = 0;
        for (const auto& issue : sorted) {
            auto* b = new ui::ChromeButton;
            b->setObjectName(QStringLiteral("control-editor-issue:%1").arg(k++));
            b->setRadius(6);
            auto* row = b->contentLayout();
            row->setContentsMargins(8, 5, 8, 5);
            row->setSpacing(8);
            const bool error = issue.severity == u"error";
            auto* icon =
                new ui::AppIcon(error ? ui::AppIconName::warningCircle : ui::AppIconName::warning, 14);
            icon->setFixedSize(14, 14);
            const ui::Tokens& t = ui::tokensOf(this);
            icon->setColor(error ? signalOf(t, t.danger) : warningOf(t));
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* text = new ui::TextBox(issue.text, ui::TextStyle::of(12.5).ink(ui::Ink::n200));
            text->setObjectName(QStringLiteral("control-editor-issue-text"));
            row->addWidget(text, 1);
            if (issue.rule == u"brace_literal" && in_.onInsertValue && issue.node && issue.pin) {
                auto* insert = new ui::ChromeButton;
                insert->setObjectName(
                    QStringLiteral("control-editor-issue-insert:%1:%2").arg(*issue.node, *issue.pin));
                insert->setRadius(6);
                insert->setBorderColorOf(
                    [](const ui::Tokens& tk) { return std::optional<QColor>(tk.divider); });
                insert->contentLayout()->setContentsMargins(8, 2, 8, 2);
                insert->contentLayout()->addWidget(
                    new ui::TextBox(tr.t("control.editor.insertValue"),
                                    ui::TextStyle::of(12, 500).lines(1).ink(ui::Ink::accent)));
                const QString node = *issue.node, pin = *issue.pin;
                insert->setOnTap([this, node, pin] {
                    if (in_.onInsertValue) in_.onInsertValue(node, pin);
                });
                row->addWidget(insert, 0, Qt::AlignVCenter);
            }
            if (issue.node && in_.graph) {
                const auto& nodes = in_.graph->nodes;
                const auto it = std::find_if(nodes.begin(), nodes.end(),
                                             [&](const auto& n) { return n.id == *issue.node; });
                if (it != nodes.end()) {
                    const int n = static_cast<int>(it - nodes.begin()) + 1;
                    auto* number =
                        new ui::TextBox(tr.t("control.editor.nodeNumber", {{"n", QString::number(n)}}),
                                        ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
                    number->setObjectName(QStringLiteral("control-editor-issue-node"));
                    row->addWidget(number, 0, Qt::AlignVCenter);
                    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowRight, 13);
                    arrow->setFixedSize(14, 14);
                    arrow->setInk(ui::Ink::n400);
                    b->setOnState([arrow](const ui::ChromeState& s) {
                        arrow->setInk(s.hovered ? ui::Ink::n200 : ui::Ink::n400);
                    });
                    row->addWidget(arrow, 0, Qt::AlignVCenter);
                }
            }
            b->setOnTap([this, issue] {
                if (in_.onIssue) in_.onIssue(issue);
            });
            rows.push_back(b);
        }
        return rows;
    });
}

void OutputPanel::fillRuns(const i18n::Translator& tr) {
    const OutputRuns& runs = *in_.runs;
    QString sig =
        QString::number(runs.pending) + QString::number(runs.failed) + tr.t("control.editor.noRuns");
    for (const auto& r : runs.list)
        sig += r.runId + QChar(1) + r.status + QChar(1) + r.startedAt + QChar(1) + r.actor.name + QChar(1) +
               r.error.value_or(QString()) + QChar(1) + r.failedNode.value_or(QString()) + QChar(2);
    runs_->fill(sig, [&]() -> std::vector<QWidget*> {
        std::vector<QWidget*> rows;
        const auto muted = [&](const QString& text, const QString& key) {
            auto* box = new ui::TextBox(text, ui::TextStyle::of(12.5).ink(ui::Ink::n400));
            box->setObjectName(key);
            box->setContentsMargins(8, 4, 8, 4);
            return box;
        };
        if (runs.pending) {
            rows.push_back(muted(QStringLiteral("…"), QStringLiteral("control-editor-runs-pending")));
            return rows;
        }
        if (runs.failed) {
            rows.push_back(
                muted(tr.t("control.editor.runsFailed"), QStringLiteral("control-editor-runs-failed")));
            return rows;
        }
        if (runs.list.empty()) {
            rows.push_back(muted(tr.t("control.editor.noRuns"), QStringLiteral("control-editor-no-runs")));
            return rows;
        }
        const ui::Tokens& t = ui::tokensOf(this);
        for (const auto& r : runs.list) {
            auto* b = new ui::ChromeButton;
            const bool goes = r.failedNode && !r.failedNode->isEmpty();
            b->setObjectName(goes ? QStringLiteral("control-editor-output-line:") + *r.failedNode
                                  : QStringLiteral("control-editor-run:") + r.runId);
            b->setRadius(6);
            b->contentLayout()->setContentsMargins(8, 4, 8, 4);
            b->contentLayout()->setSpacing(8);
            const bool done = r.status == u"done";
            auto* icon =
                new ui::AppIcon(done ? ui::AppIconName::checkCircleFill : ui::AppIconName::xCircleFill, 14);
            icon->setFixedSize(14, 14);
            icon->setColor(done ? signalOf(t, t.online) : signalOf(t, t.danger));
            b->contentLayout()->addWidget(icon, 0, Qt::AlignTop);
            QStringList parts{runSummaryWhen(r.startedAt), r.actor.name};
            if (r.error && !r.error->isEmpty()) parts << *r.error;
            auto* text = new ui::TextBox(parts.join(QStringLiteral(" · ")),
                                         ui::TextStyle::of(12.5).ink(ui::Ink::n200));
            text->setObjectName(QStringLiteral("control-editor-run-text"));
            b->contentLayout()->addWidget(text, 1);
            if (goes) {
                const QString node = *r.failedNode;
                b->setCursor(Qt::PointingHandCursor);
                b->setOnTap([this, node] {
                    if (in_.onGoTo) in_.onGoTo(node);
                });
            }
            rows.push_back(b);
        }
        return rows;
    });
}

}  // namespace talemo::control
