#include "features/control/editor/schedule_editor.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "features/control/editor/control_segment.h"
#include "features/control/editor/editor_choosers.h"
#include "features/control/editor/schedule_rules.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"

namespace talemo::control {

namespace {

// The add-time box: a plus mark and the field inside a dashed rounded frame.
class DashedBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(ui::tokensOf(this).step(600), 1);
        pen.setDashPattern({4, 3.5});
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    }
};

QLineEdit* lineField(const QString& key) {
    auto* f = new QLineEdit;
    f->setObjectName(key);
    f->setFrame(false);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    f->setPalette(pal);
    return f;
}

QStringList timesOf(const Json& v) {
    QStringList out;
    if (!v.is_object()) return out;
    if (const auto it = v.find("times"); it != v.end() && it->is_array())
        for (const Json& t : *it)
            out << (t.is_string() ? QString::fromStdString(t.get<std::string>())
                                  : QString::fromStdString(t.dump()));
    return out;
}

QList<int> daysOf(const Json& v) {
    QList<int> out;
    if (!v.is_object()) return out;
    if (const auto it = v.find("days"); it != v.end() && it->is_array())
        for (const Json& d : *it)
            if (d.is_number_integer()) out << d.get<int>();
    return out;
}

}  // namespace

ScheduleEditor::ScheduleEditor(const QString& key, Changed onChanged, OpenZones openZones, QWidget* parent)
    : QWidget(parent),
      onChanged_(std::move(onChanged)),
      openZones_(std::move(openZones)),
      now_([] { return QDateTime::currentDateTimeUtc(); }) {
    setObjectName(key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    mode_ = new ControlSegment(ControlSegmentSize::compact, true);
    column->addWidget(mode_);

    // Every few minutes.
    intervalBox_ = new QWidget;
    {
        auto* l = new QVBoxLayout(intervalBox_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        everyLabel_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
        l->addWidget(everyLabel_);
        auto* everyBox = new EditorField(QStringLiteral("control-schedule-every"), 36);
        every_ = everyBox->line();
        every_->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), every_));
        l->addWidget(everyBox);
        everyError_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::danger));
        everyError_->setObjectName(QStringLiteral("control-schedule-every-error"));
        everyError_->hide();
        l->addWidget(everyError_);
        QObject::connect(every_, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (readOnly_) return;
            // Only minutes within 1 .. 525,600 are written; anything else keeps the stored value.
            const auto n = parseScheduleEvery(text);
            everyError_->setVisible(!n && !text.trimmed().isEmpty());
            if (n) write("every", *n);
        });
    }
    column->addWidget(intervalBox_);

    // Times, and the week days.
    timesBox_ = new QWidget;
    {
        auto* l = new QVBoxLayout(timesBox_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        chips_ = new QWidget;
        new ui::WrapLayout(6, chips_);
        l->addWidget(chips_);
        timeError_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::danger));
        timeError_->setObjectName(QStringLiteral("control-schedule-time-error"));
        timeError_->hide();
        l->addWidget(timeError_);
    }
    addBox_ = new DashedBox;
    {
        addBox_->setFixedSize(110, 30);
        auto* l = new QHBoxLayout(addBox_);
        l->setContentsMargins(10, 0, 10, 0);
        l->setSpacing(4);
        auto* plus = new ui::AppIcon(ui::AppIconName::plus, 12);
        plus->setInk(ui::Ink::n400);
        plus->setFixedSize(12, 12);
        l->addWidget(plus);
        time_ = lineField(QStringLiteral("control-schedule-time"));
        l->addWidget(time_, 1);
        QObject::connect(time_, &QLineEdit::returnPressed, this, [this] { addTime(); });
        QObject::connect(time_, &QLineEdit::editingFinished, this, [this] {
            if (!time_->hasFocus() && !time_->text().trimmed().isEmpty()) addTime();
        });
    }
    column->addWidget(timesBox_);

    daysBox_ = new QWidget;
    new ui::WrapLayout(6, daysBox_);
    for (int day = 1; day <= 7; ++day) {
        auto* chip =
            new EditorChip(QStringLiteral("control-schedule-day:%1").arg(day), {}, false, [this, day] {
                if (readOnly_) return;
                QList<int> next = daysOf(value_);
                if (next.contains(day)) {
                    next.removeAll(day);
                } else {
                    next << day;
                    std::sort(next.begin(), next.end());
                }
                Json list = Json::array();
                for (const int d : next) list.push_back(d);
                write("days", list);
            });
        days_.push_back(chip);
        daysBox_->layout()->addWidget(chip);
    }
    column->addWidget(daysBox_);

    zone_ = new EditorPicker(QStringLiteral("control-schedule-tz"), {}, [this](QWidget* button) {
        if (readOnly_ || !openZones_) return;
        const QString current = scheduleZone(value_);
        const QDateTime at = now_();
        std::vector<std::pair<QString, QString>> zones{{current, scheduleZoneLabel(tr_, current, at)}};
        for (const QString& z : scheduleZones())
            if (z != current) zones.emplace_back(z, scheduleZoneLabel(tr_, z, at));
        const QPointer<ScheduleEditor> self(this);
        openZones_(button, std::move(zones), [self](const QString& id) {
            if (self && !self->readOnly_) self->write("tz", id.toStdString());
        });
    });
    column->addWidget(zone_);

    next_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n300));
    next_->setObjectName(QStringLiteral("control-schedule-next"));
    column->addWidget(next_);

    refresh_.setSingleShot(true);
    QObject::connect(&refresh_, &QTimer::timeout, this, [this] { refreshNext(); });
}

ScheduleEditor::~ScheduleEditor() = default;

void ScheduleEditor::setClock(std::function<QDateTime()> now) {
    now_ = std::move(now);
    refreshNext();
}

void ScheduleEditor::write(const char* key, Json value) {
    const Json next = scheduleWith(value_, key, std::move(value));
    if (next == value_) return;
    if (onChanged_) onChanged_(next);
}

void ScheduleEditor::addTime() {
    if (readOnly_) return;
    const QString text = time_->text().trimmed();
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch() || m.captured(1).toInt() > 23 || m.captured(2).toInt() > 59) {
        timeBad_ = true;
        timeError_->setText(tr_.t("control.schedule.badTime"));
        timeError_->show();
        return;
    }
    timeBad_ = false;
    timeError_->hide();
    time_->clear();
    const QString hm = QStringLiteral("%1:%2")
                           .arg(m.captured(1).toInt(), 2, 10, QChar(u'0'))
                           .arg(m.captured(2).toInt(), 2, 10, QChar(u'0'));
    QStringList times = timesOf(value_);
    if (times.contains(hm)) return;
    times << hm;
    times.sort();
    Json list = Json::array();
    for (const QString& t : times) list.push_back(t.toStdString());
    write("times", list);
}

void ScheduleEditor::rebuildTimes(const QStringList& times) {
    if (times == shownTimes_ && timesReadOnly_ == readOnly_ && chips_->layout()->count() > 0) return;
    shownTimes_ = times;
    timesReadOnly_ = readOnly_;
    QLayout* wrap = chips_->layout();
    // The add box stays; the chips are made anew (a short list, changed by a tap).
    wrap->removeWidget(addBox_);
    while (QLayoutItem* item = wrap->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const QString& t : times) {
        auto* chip = new EditorChip(QStringLiteral("control-schedule-at:") + t, t, false, {});
        chip->contentLayout()->setContentsMargins(12, 0, 6, 0);
        if (!readOnly_) {
            auto* close = new ui::ChromeButton;
            close->setObjectName(QStringLiteral("control-schedule-remove:") + t);
            close->setRadius(8);
            close->setFixedSize(16, 16);
            auto* x = new ui::AppIcon(ui::AppIconName::x, 10);
            x->setInk(ui::Ink::n400);
            x->setFixedSize(10, 10);
            close->contentLayout()->setContentsMargins(3, 3, 3, 3);
            close->contentLayout()->addWidget(x);
            close->setOnTap([this, t] {
                if (readOnly_) return;
                Json list = Json::array();
                for (const QString& kept : timesOf(value_))
                    if (kept != t) list.push_back(kept.toStdString());
                write("times", list);
            });
            chip->contentLayout()->addWidget(close);
        }
        wrap->addWidget(chip);
    }
    wrap->addWidget(addBox_);
    addBox_->setVisible(!readOnly_);
}

void ScheduleEditor::rebuildDays(const QList<int>& days) {
    for (int day = 1; day <= 7; ++day) {
        EditorChip* chip = days_[static_cast<std::size_t>(day - 1)];
        chip->setLabel(tr_.t(i18n::trKey(
            std::array{"control.schedule.day.1", "control.schedule.day.2", "control.schedule.day.3",
                       "control.schedule.day.4", "control.schedule.day.5", "control.schedule.day.6",
                       "control.schedule.day.7"}[static_cast<std::size_t>(day - 1)])));
        chip->setSelected(days.contains(day));
    }
}

void ScheduleEditor::set(const i18n::Translator& tr, const Json& value, bool readOnly) {
    tr_ = tr;
    value_ = value.is_object() ? value : Json::object();
    readOnly_ = readOnly;
    const QString mode = scheduleMode(value_);
    mode_->set(
        {
            {QStringLiteral("interval"), tr.t("control.schedule.mode.interval"),
             QStringLiteral("control-schedule-mode:interval")},
            {QStringLiteral("daily"), tr.t("control.schedule.mode.daily"),
             QStringLiteral("control-schedule-mode:daily")},
            {QStringLiteral("weekly"), tr.t("control.schedule.mode.weekly"),
             QStringLiteral("control-schedule-mode:weekly")},
        },
        mode, readOnly ? ControlSegment::Changed{} : ControlSegment::Changed([this](const QString& m) {
            if (!readOnly_) write("mode", m.toStdString());
        }));
    intervalBox_->setVisible(mode == u"interval");
    timesBox_->setVisible(mode != u"interval");
    daysBox_->setVisible(mode == u"weekly");

    everyLabel_->setText(tr.t("control.schedule.everyLabel"));
    everyError_->setText(tr.t("control.schedule.badEvery"));
    every_->setReadOnly(readOnly);
    every_->setPlaceholderText(tr.t("control.schedule.everyHint"));
    // The field follows the stored minutes while it is not being typed in.
    if (!every_->hasFocus()) {
        const auto stored = scheduleEvery(value_);
        const QString want = QString::number(stored.value_or(60));
        if (every_->text() != want) every_->setText(want);
        everyError_->hide();
    }

    time_->setPlaceholderText(tr.t("control.schedule.timeHint"));
    if (timeBad_) timeError_->setText(tr.t("control.schedule.badTime"));
    rebuildTimes(timesOf(value_));
    rebuildDays(daysOf(value_));

    // The zone follows the stored value too.
    zone_->setTitle(tr.t("control.schedule.tz"));
    zone_->set(scheduleZoneLabel(tr, scheduleZone(value_), now_()), readOnly);
    refreshNext();
}

void ScheduleEditor::refreshNext() {
    const QDateTime now = now_();
    const auto next = nextScheduleRun(value_, now);
    next_->setVisible(next.has_value());
    if (next) next_->setText(tr_.t("control.schedule.next", {{"when", scheduleWhen(tr_, *next, now)}}));
    // Computed again when that run has come, or at local midnight when the words "today" and "tomorrow"
    // move on, whichever is first.
    refresh_.stop();
    refreshAt_.reset();
    if (!next) return;
    const QDateTime local = now.toLocalTime();
    const QDateTime midnight(local.date().addDays(1), QTime(0, 0));
    const QDateTime at = std::min(next->addMSecs(250), midnight.toUTC());
    refreshAt_ = at;
    const qint64 wait = std::clamp<qint64>(now.msecsTo(at), 0, 24LL * 3600 * 1000);
    refresh_.start(static_cast<int>(wait));
}

}  // namespace talemo::control
