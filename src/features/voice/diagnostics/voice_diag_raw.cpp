#include "features/voice/diagnostics/voice_diag_raw.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/json/value.h"

namespace talemo::voice {

namespace {

// Values that carry an address of this machine or of the far end: the candidates' addresses and the
// addresses they were derived from, and candidate texts and relay URLs that embed them.
constexpr std::array<std::string_view, 5> kAddressValues = {"address", "ip", "relatedAddress", "url",
                                                            "candidate"};

bool isAddressValue(const std::string& name) {
    for (std::string_view a : kAddressValues) {
        if (name == a) return true;
    }
    return false;
}

Json reportsObject(const json::List<contracts::VoiceStatsReport>& reports, RawDumpUse use) {
    Json out = Json::object();
    for (const contracts::VoiceStatsReport& report : reports) {
        Json values = Json::object();
        for (const auto& [name, value] : report.values) {
            const std::string key = name.toStdString();
            if (use == RawDumpUse::logBundle && isAddressValue(key) && value.json().is_string()) {
                values[key] = kMaskedAddress;
            } else {
                values[key] = value.json();
            }
        }
        // A later report of the same type and id replaces the values at the earlier position.
        out[(report.type + u':' + report.id).toStdString()] = std::move(values);
    }
    return out;
}

}  // namespace

QString voiceDiagnosticsRawJson(const contracts::VoiceStatsFrame& frame, RawDumpUse use) {
    Json top = Json::object();
    top["publisher"] = reportsObject(frame.publisher, use);
    top["subscriber"] = reportsObject(frame.subscriber, use);
    return QString::fromStdString(top.dump(2, ' ', false, Json::error_handler_t::replace));
}

}  // namespace talemo::voice
