#include "features/control/machines/machine_format.h"

#include <QDateTime>
#include <cmath>

#include "core/i18n/number_text.h"
#include "core/i18n/translator.h"
#include "core/json/instant.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/error_text.h"

namespace talemo::control {

namespace {

constexpr double kTb = 1099511627776.0;
constexpr double kGb = 1073741824.0;
constexpr double kMb = 1048576.0;
constexpr double kKb = 1024.0;
// Beyond this a value from an agent is not a measure any more: it is written as this.
constexpr double kLargest = 1e15;

double tame(double value) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, -kLargest, kLargest);
}

double numberOf(const json::Number& n) {
    return tame(n.toDouble());
}
double numberOf(const std::optional<json::Number>& n) {
    return n ? numberOf(*n) : 0.0;
}

QString trimmed(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

}  // namespace

QString machineNumber(double value, const i18n::Translator& tr) {
    const double a = std::round(tame(value) * 10) / 10;
    QString text;
    if (a >= 10 || a == std::trunc(a)) {
        text = QString::number(static_cast<long long>(std::llround(a)));
    } else {
        text = QString::number(a, 'f', 1);
    }
    return i18n::decimalText(text, tr.language());
}

double machineUnitOf(double bytes) {
    bytes = tame(bytes);
    for (double d : {kTb, kGb, kMb, kKb}) {
        if (bytes >= d) return d;
    }
    return 1;
}

QString machineUnitText(double divisor, const QString& n, const i18n::Translator& tr) {
    if (divisor >= kTb) return tr.t("machines.unit.tb", {{"n", n}});
    if (divisor >= kGb) return tr.t("machines.unit.gb", {{"n", n}});
    if (divisor >= kMb) return tr.t("machines.unit.mb", {{"n", n}});
    if (divisor >= kKb) return tr.t("machines.unit.kb", {{"n", n}});
    return tr.t("machines.unit.b", {{"n", n}});
}

QString machineBytes(double bytes, const i18n::Translator& tr) {
    bytes = std::max(0.0, tame(bytes));
    const double unit = machineUnitOf(bytes);
    if (unit == 1)
        return machineUnitText(1, QString::number(static_cast<long long>(std::llround(bytes))), tr);
    return machineUnitText(unit, machineNumber(bytes / unit, tr), tr);
}

QString machineRate(double bytesPerSecond, const i18n::Translator& tr) {
    return tr.t("machines.unit.perSecond", {{"size", machineBytes(bytesPerSecond, tr)}});
}

QString machineBytesIn(double bytes, double divisor, const i18n::Translator& tr) {
    return machineNumber(std::max(0.0, tame(bytes)) / (divisor > 0 ? divisor : 1), tr);
}

double machineShare(double used, double total) {
    used = tame(used);
    total = tame(total);
    if (total <= 0) return 0;
    return std::clamp(used / total * 100, 0.0, 100.0);
}

std::pair<double, double> machineNet(const contracts::MachineSample* sample) {
    if (!sample) return {0, 0};
    double rx = 0;
    double tx = 0;
    for (const auto& n : sample->net) {
        rx += std::max(0.0, numberOf(n.rxBps));
        tx += std::max(0.0, numberOf(n.txBps));
    }
    return {tame(rx), tame(tx)};
}

const contracts::MachineDiskSample* machineMainDisk(const contracts::MachineSample* sample) {
    if (!sample || sample->disks.size() == 0) return nullptr;
    for (const auto& d : sample->disks) {
        if (d.mount == QLatin1String("/") || d.mount.toUpper().startsWith(QLatin1String("C:"))) return &d;
    }
    const contracts::MachineDiskSample* best = nullptr;
    for (const auto& d : sample->disks) {
        if (!best || numberOf(d.total) > numberOf(best->total)) best = &d;
    }
    return best;
}

QString machineSpan(std::int64_t seconds, const i18n::Translator& tr) {
    if (seconds < 60) return tr.t("machines.justNow");
    if (seconds < 3600) return tr.t("machines.span.minutes", {{"n", seconds / 60}});
    if (seconds >= 86400) return tr.t("machines.span.days", {{"n", seconds / 86400}});
    return tr.t("machines.span.hours", {{"n", seconds / 3600}});
}

QString machineAwaySpan(std::int64_t seconds, const i18n::Translator& tr) {
    if (seconds >= 60) return machineSpan(seconds, tr);
    return tr.t("machines.span.lessMinute");
}

std::optional<std::int64_t> machineTimeMs(const QString& iso) {
    const auto at = json::Instant::tryParse(iso);
    if (!at) return std::nullopt;
    return at->millisecondsSinceEpoch();
}

std::optional<std::int64_t> machineTimeMs(const std::optional<QString>& iso) {
    return iso ? machineTimeMs(*iso) : std::nullopt;
}

QString machineStateLine(const contracts::MachinePayload& machine, std::int64_t nowMs,
                         const i18n::Translator& tr) {
    if (machine.removedOnMachineAt) return tr.t("machines.state.removedOnMachine");
    if (machine.online) return tr.t("machines.state.online");
    const auto seen = machineTimeMs(machine.lastSeenAt);
    if (!seen) return tr.t("machines.state.neverLinked");
    return tr.t("machines.state.offlineFor", {{"span", machineSpan((nowMs - *seen) / 1000, tr)}});
}

QString machineOs(const contracts::MachineFacts* facts) {
    if (!facts) return QStringLiteral("—");
    const QString name = machineOneLine(trimmed(facts->osName));
    if (!name.isEmpty()) return name;
    if (facts->os == QLatin1String("linux")) return QStringLiteral("Linux");
    if (facts->os == QLatin1String("windows")) return QStringLiteral("Windows");
    if (facts->os.isEmpty()) return QStringLiteral("—");
    return machineOneLine(facts->os);
}

QString machineHardware(const contracts::MachineFacts* facts, const i18n::Translator& tr) {
    if (!facts || facts->cores <= 0) return QStringLiteral("—");
    QString out = tr.plural("machines.cores", facts->cores);
    const double mem = numberOf(facts->memTotal);
    if (mem > 0) out += QStringLiteral(" · ") + machineBytes(mem, tr);
    return out;
}

QString machineVersionLine(const contracts::MachinePayload& machine, const i18n::Translator& tr) {
    const QString version = machineOneLine(machine.version.value_or(QString()));
    const QString latest = machineOneLine(machine.latestVersion.value_or(QString()));
    if (version.isEmpty()) return QStringLiteral("—");
    if (latest.isEmpty()) return version;
    if (version == latest) return tr.t("machines.version.latest", {{"v", version}});
    return tr.t("machines.version.behind", {{"v", version}, {"latest", latest}});
}

std::optional<QString> machineRights(const contracts::MachineFacts* facts, const i18n::Translator& tr) {
    if (!facts) return std::nullopt;
    const QString account = machineOneLine(trimmed(facts->account));
    if (account.isEmpty()) return std::nullopt;
    if (facts->admin) return tr.t("machines.rights.admin", {{"account", account}});
    return tr.t("machines.rights.limited", {{"account", account}});
}

std::optional<QString> machineUpdateLine(const contracts::MachinePayload& machine,
                                         const i18n::Translator& tr) {
    if (!machine.update) return std::nullopt;
    const QString& state = machine.update->state;
    if (state == QLatin1String("downloading"))
        return tr.t("machines.update.downloading",
                    {{"to", machineOneLine(machine.update->to.value_or(QString()))}});
    if (state == QLatin1String("rolled_back")) return tr.t("machines.update.rolledBack");
    if (state == QLatin1String("failed")) return tr.t("machines.update.failed");
    return std::nullopt;
}

QString machineClock(std::int64_t timeMs, std::int64_t nowMs) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs).toLocalTime();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime();
    const QString clock = time.toString(QStringLiteral("HH:mm"));
    if (time.date() == now.date()) return clock;
    return time.toString(QStringLiteral("dd.MM ")) + clock;
}

QString machineDate(std::int64_t timeMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString machineLinkText(MachineLink link) {
    static const char* const names[] = {"online", "offline", "removed"};
    return QStringLiteral("MachineLink.") + QLatin1String(names[static_cast<int>(link)]);
}

MachineLink machineLinkOf(const contracts::MachinePayload& machine) {
    if (machine.removedOnMachineAt) return MachineLink::removed;
    return machine.online ? MachineLink::online : MachineLink::offline;
}

QString machineTileName(MachineTile tile) {
    static const char* const names[] = {"cpu", "memory", "disk", "network"};
    return QLatin1String(names[static_cast<int>(tile)]);
}

QString machineTileText(MachineTile tile) {
    return QStringLiteral("MachineTile.") + machineTileName(tile);
}

const char* machineErrorKeyOf(const QString& text) {
    static const std::pair<const char*, const char*> codes[] = {
        {"machine_offline", i18n::trKey("machines.error.machine_offline")},
        {"machine_no_answer", i18n::trKey("machines.error.machine_no_answer")},
        {"machine_not_found", i18n::trKey("machines.error.machine_not_found")},
        {"machine_name_mismatch", i18n::trKey("machines.error.machine_name_mismatch")},
        {"machine_codes_limit", i18n::trKey("machines.error.machine_codes_limit")},
        {"control_forbidden", i18n::trKey("machines.error.control_forbidden")},
        {"control_disabled", i18n::trKey("machines.error.control_disabled")},
    };
    for (const auto& [code, key] : codes) {
        if (text.contains(QLatin1String(code))) return key;
    }
    return i18n::trKey("machines.error.other");
}

const char* machineErrorKey(const std::exception_ptr& failure) {
    // A gateway error reads in its text form ("GatewayException: " and the message).
    return machineErrorKeyOf(state::errorText(failure, QString()));
}

QString machineWhole(const QString& text) {
    static const QString breakers = QStringLiteral("-/.:=?&|\\");
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        out += c;
        if (breakers.contains(c)) out += QChar(0x2060);
    }
    return out;
}

QString machineOneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return out;
}

}  // namespace talemo::control
