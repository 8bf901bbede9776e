#include "features/control/editor/schedule_rules.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace talemo::control {

namespace {

QString textOf(const Json& schedule, const char* key) {
    if (!schedule.is_object()) return {};
    const auto it = schedule.find(key);
    if (it == schedule.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

const QRegularExpression& timePattern() {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    return re;
}

// The zone's names in the translation tables, written out so the key check sees them.
const char* zoneKey(const QString& zone) {
    static const std::pair<const char*, const char*> kKeys[] = {
        {"UTC", i18n::trKey("control.tz.UTC")},
        {"Europe/Kaliningrad", i18n::trKey("control.tz.Europe/Kaliningrad")},
        {"Europe/Moscow", i18n::trKey("control.tz.Europe/Moscow")},
        {"Europe/Samara", i18n::trKey("control.tz.Europe/Samara")},
        {"Asia/Yekaterinburg", i18n::trKey("control.tz.Asia/Yekaterinburg")},
        {"Asia/Omsk", i18n::trKey("control.tz.Asia/Omsk")},
        {"Asia/Novosibirsk", i18n::trKey("control.tz.Asia/Novosibirsk")},
        {"Asia/Krasnoyarsk", i18n::trKey("control.tz.Asia/Krasnoyarsk")},
        {"Asia/Irkutsk", i18n::trKey("control.tz.Asia/Irkutsk")},
        {"Asia/Yakutsk", i18n::trKey("control.tz.Asia/Yakutsk")},
        {"Asia/Vladivostok", i18n::trKey("control.tz.Asia/Vladivostok")},
        {"Asia/Magadan", i18n::trKey("control.tz.Asia/Magadan")},
        {"Asia/Kamchatka", i18n::trKey("control.tz.Asia/Kamchatka")},
        {"Europe/Minsk", i18n::trKey("control.tz.Europe/Minsk")},
        {"Europe/Kyiv", i18n::trKey("control.tz.Europe/Kyiv")},
        {"Asia/Almaty", i18n::trKey("control.tz.Asia/Almaty")},
        {"Asia/Tashkent", i18n::trKey("control.tz.Asia/Tashkent")},
        {"Asia/Tbilisi", i18n::trKey("control.tz.Asia/Tbilisi")},
        {"Asia/Yerevan", i18n::trKey("control.tz.Asia/Yerevan")},
        {"Asia/Baku", i18n::trKey("control.tz.Asia/Baku")},
        {"Europe/Istanbul", i18n::trKey("control.tz.Europe/Istanbul")},
        {"Europe/Warsaw", i18n::trKey("control.tz.Europe/Warsaw")},
        {"Europe/Berlin", i18n::trKey("control.tz.Europe/Berlin")},
        {"Europe/London", i18n::trKey("control.tz.Europe/London")},
        {"America/New_York", i18n::trKey("control.tz.America/New_York")},
        {"America/Chicago", i18n::trKey("control.tz.America/Chicago")},
        {"America/Los_Angeles", i18n::trKey("control.tz.America/Los_Angeles")},
    };
    for (const auto& [id, key] : kKeys)
        if (zone == QLatin1String(id)) return key;
    return nullptr;
}

// The system's zone of an id; an invalid zone for an unknown id (and for an empty one).
QTimeZone zoneOf(const QString& id) {
    if (id.isEmpty()) return {};
    return QTimeZone(id.toUtf8());
}

}  // namespace

QString scheduleMode(const Json& schedule) {
    const QString mode = textOf(schedule, "mode");
    if (mode == u"interval" || mode == u"weekly") return mode;
    return QStringLiteral("daily");
}

QString scheduleZone(const Json& schedule) {
    const QString tz = textOf(schedule, "tz");
    return tz.isEmpty() ? QString::fromLatin1(kScheduleZone) : tz;
}

std::optional<std::int64_t> scheduleEvery(const Json& schedule) {
    if (!schedule.is_object()) return std::nullopt;
    const auto it = schedule.find("every");
    if (it == schedule.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (d != d || d < -9e18 || d > 9e18 || d != static_cast<double>(static_cast<std::int64_t>(d)))
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (it->is_string()) {
        bool ok = false;
        const qlonglong n = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parseScheduleEvery(const QString& text) {
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok || n < 1 || n > kScheduleEveryMax) return std::nullopt;
    return n;
}

std::optional<QDateTime> nextScheduleRun(const Json& schedule, const QDateTime& now) {
    const QString mode = scheduleMode(schedule);
    if (mode == u"interval") {
        const auto every = scheduleEvery(schedule);
        if (!every || *every <= 0 || *every > std::numeric_limits<std::int64_t>::max() / 60000)
            return std::nullopt;
        const std::int64_t step = *every * 60;
        const std::int64_t s = now.toMSecsSinceEpoch() / 1000;
        const std::int64_t k = s / step + 1;
        if (k > std::numeric_limits<std::int64_t>::max() / 1000 / step) return std::nullopt;
        return QDateTime::fromSecsSinceEpoch(k * step, Qt::UTC);
    }
    const QTimeZone zone = zoneOf(scheduleZone(schedule));
    if (!zone.isValid()) return std::nullopt;
    std::vector<int> minutes;
    if (schedule.is_object())
        if (const auto it = schedule.find("times"); it != schedule.end() && it->is_array())
            for (const Json& t : *it) {
                const QString text = t.is_string() ? QString::fromStdString(t.get<std::string>())
                                                   : QString::fromStdString(t.dump());
                const auto m = timePattern().match(text);
                if (m.hasMatch()) minutes.push_back(m.captured(1).toInt() * 60 + m.captured(2).toInt());
            }
    std::sort(minutes.begin(), minutes.end());
    if (minutes.empty()) return std::nullopt;
    std::set<int> days;
    if (schedule.is_object())
        if (const auto it = schedule.find("days"); it != schedule.end() && it->is_array())
            for (const Json& d : *it)
                if (d.is_number_integer()) days.insert(d.get<int>());
    const bool weekly = mode == u"weekly";
    if (weekly && days.empty()) return std::nullopt;
    const QDate today = now.toTimeZone(zone).date();
    for (int i = 0; i <= 7; ++i) {
        const QDate date = today.addDays(i);
        if (weekly && !days.contains(date.dayOfWeek())) continue;
        for (const int m : minutes) {
            // A wall-clock time of that day in the zone (25:00 is 01:00 of the next day), with the zone's
            // offset of that moment.
            const QDateTime candidate(date.addDays(m / 1440), QTime(0, 0).addSecs((m % 1440) * 60), zone);
            if (candidate.isValid() && candidate > now) return candidate.toUTC();
        }
    }
    return std::nullopt;
}

const QStringList& scheduleZones() {
    static const QStringList kZones = {"UTC",
                                       "Europe/Kaliningrad",
                                       "Europe/Moscow",
                                       "Europe/Samara",
                                       "Asia/Yekaterinburg",
                                       "Asia/Omsk",
                                       "Asia/Novosibirsk",
                                       "Asia/Krasnoyarsk",
                                       "Asia/Irkutsk",
                                       "Asia/Yakutsk",
                                       "Asia/Vladivostok",
                                       "Asia/Magadan",
                                       "Asia/Kamchatka",
                                       "Europe/Minsk",
                                       "Europe/Kyiv",
                                       "Asia/Almaty",
                                       "Asia/Tashkent",
                                       "Asia/Tbilisi",
                                       "Asia/Yerevan",
                                       "Asia/Baku",
                                       "Europe/Istanbul",
                                       "Europe/Warsaw",
                                       "Europe/Berlin",
                                       "Europe/London",
                                       "America/New_York",
                                       "America/Chicago",
                                       "America/Los_Angeles"};
    return kZones;
}

QString scheduleZoneLabel(const i18n::Translator& tr, const QString& zone, const QDateTime& at) {
    QString name = zone;
    if (const char* key = zoneKey(zone)) {
        const QString said = tr.t(key);
        if (said != QLatin1String(key)) name = said;
    }
    const QTimeZone z = zoneOf(zone);
    if (!z.isValid()) return name;
    const int offset = z.offsetFromUtc(at) / 60;
    if (offset == 0) return name;
    const int whole = std::abs(offset);
    QString text = name + QStringLiteral(" (UTC") + (offset > 0 ? u'+' : u'-') + QString::number(whole / 60);
    if (whole % 60) text += u':' + QStringLiteral("%1").arg(whole % 60, 2, 10, QChar(u'0'));
    return text + u')';
}

QString scheduleWhen(const i18n::Translator& tr, const QDateTime& next, const QDateTime& now) {
    const QDateTime t = next.toLocalTime();
    const QString hm = t.toString(QStringLiteral("HH:mm"));
    const qint64 d = now.toLocalTime().date().daysTo(t.date());
    if (d == 0) return tr.t("control.schedule.today", {{"time", hm}});
    if (d == 1) return tr.t("control.schedule.tomorrow", {{"time", hm}});
    return tr.t("control.schedule.on", {{"date", t.toString(QStringLiteral("dd.MM"))}, {"time", hm}});
}

Json scheduleWith(const Json& schedule, const char* key, Json value) {
    Json next = schedule.is_object() ? schedule : Json::object();
    next[key] = std::move(value);
    return next;
}

}  // namespace talemo::control
