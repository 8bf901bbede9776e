#pragma once

// The words and numbers of the machine screens: every machine view formats through these, so one value
// reads the same everywhere. Texts come from the translator; numbers use a decimal comma in Russian.
// Values come from a remote agent: a negative, huge or non-finite number is clamped before it is written.

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "core/contracts/control/control_agent.gen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

// ---- numbers and sizes
QString machineNumber(double value, const i18n::Translator& tr);
QString machineBytes(double bytes, const i18n::Translator& tr);
QString machineRate(double bytesPerSecond, const i18n::Translator& tr);
// The divisor of the first unit from TB down to KB that the value reaches, else 1.
double machineUnitOf(double bytes);
// The unit's text with "n" (key "machines.unit.gb" ... "machines.unit.b" by the divisor).
QString machineUnitText(double divisor, const QString& n, const i18n::Translator& tr);
QString machineBytesIn(double bytes, double divisor, const i18n::Translator& tr);
// Percent, 0..100; 0 when the total is 0 or less.
double machineShare(double used, double total);
// (received, sent) bytes per second over the interfaces.
std::pair<double, double> machineNet(const contracts::MachineSample* sample);
const contracts::MachineDiskSample* machineMainDisk(const contracts::MachineSample* sample);

// ---- texts of a machine
QString machineSpan(std::int64_t seconds, const i18n::Translator& tr);
QString machineAwaySpan(std::int64_t seconds, const i18n::Translator& tr);
QString machineStateLine(const contracts::MachinePayload& machine, std::int64_t nowMs,
                         const i18n::Translator& tr);
QString machineOs(const contracts::MachineFacts* facts);
QString machineHardware(const contracts::MachineFacts* facts, const i18n::Translator& tr);
QString machineVersionLine(const contracts::MachinePayload& machine, const i18n::Translator& tr);
std::optional<QString> machineRights(const contracts::MachineFacts* facts, const i18n::Translator& tr);
std::optional<QString> machineUpdateLine(const contracts::MachinePayload& machine,
                                         const i18n::Translator& tr);
// "09:05", or "07.03 09:05" for a time on another day than now (both local).
QString machineClock(std::int64_t timeMs, std::int64_t nowMs);
// "07.03.2026" in local time.
QString machineDate(std::int64_t timeMs);
// Milliseconds since the epoch of an ISO-8601 text; none when it does not parse.
std::optional<std::int64_t> machineTimeMs(const QString& iso);
std::optional<std::int64_t> machineTimeMs(const std::optional<QString>& iso);

// ---- link and metrics
enum class MachineLink { online, offline, removed };
QString machineLinkText(MachineLink link);  // "MachineLink.online" ...
MachineLink machineLinkOf(const contracts::MachinePayload& machine);
enum class MachineTile { cpu, memory, disk, network };
inline constexpr MachineTile kMachineTiles[] = {MachineTile::cpu, MachineTile::memory, MachineTile::disk,
                                                MachineTile::network};
QString machineTileName(MachineTile tile);  // "cpu" ...
QString machineTileText(MachineTile tile);  // "MachineTile.cpu" ...

// ---- failures and commands
// "machines.error." + the first code the failure's text holds, else "machines.error.other".
const char* machineErrorKey(const std::exception_ptr& failure);
const char* machineErrorKeyOf(const QString& text);
// The text with a word joiner after each of - / . : = ? & | \, so a long command wraps at its blanks.
QString machineWhole(const QString& text);
// Outside text on one line: line breaks and other controls become blanks.
QString machineOneLine(const QString& text);

}  // namespace talemo::control
