#include "core/record_helpers/sound_event_settings.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json/hashing.h"

namespace talemo::settings {

bool isSoundEventName(QStringView name) {
    return std::any_of(kSoundEventNames.begin(), kSoundEventNames.end(),
                       [&](const char16_t* known) { return name == QStringView(known); });
}

SoundEventSettings SoundEventSettings::fromJson(const Json& json) {
    SoundEventSettings entry;
    if (!json.is_object()) return entry;
    if (const auto it = json.find("enabled"); it != json.end() && it->is_boolean())
        entry.enabled = it->get<bool>();
    if (const auto it = json.find("volume"); it != json.end() && it->is_number()) {
        entry.volume = clampSoundEventVolume(it->get<double>());
    }
    return entry;
}

Json SoundEventSettings::toJson() const {
    Json json = Json::object();
    json["enabled"] = enabled;
    json["volume"] = volume;
    return json;
}

SoundEventSettings SoundEventSettings::copyWith(const Changes& changes) const {
    return {changes.enabled.value_or(enabled), changes.volume.value_or(volume)};
}

SoundEventSettings SoundEventSettings::withLevel(double level) const {
    if (level < 0.005) return {false, volume};
    return {true, clampSoundEventVolume(level)};
}

std::size_t SoundEventSettings::hash() const {
    return json::Hasher(json::typeSeed("SoundEventSettings")).add(enabled).add(volume).value();
}

Json soundEventsToJson(const SoundEventMap& events) {
    Json json = Json::object();
    for (const auto& [name, entry] : events) {
        if (!entry.isDefault()) json[name.toStdString()] = entry.toJson();
    }
    return json;
}

SoundEventMap soundEventsFromJson(const Json& json) {
    if (!json.is_object()) return {};
    std::vector<SoundEventMap::Entry> entries;
    for (const auto& [key, value] : json.items()) {
        const QString name = QString::fromStdString(key);
        if (value.is_object() && isSoundEventName(name))
            entries.emplace_back(name, SoundEventSettings::fromJson(value));
    }
    return SoundEventMap(std::move(entries));
}

double clampSoundEventVolume(double value) {
    return std::clamp(value, 0.0, 1.0);
}

double wholePercentLevel(double value) {
    return std::round(std::clamp(value, 0.0, 1.0) * 100.0) / 100.0;
}

double effectiveSoundVolume(const SoundEventSettings& entry, double masterVolume) {
    return std::clamp(masterVolume * entry.volume, 0.0, 1.0);
}

}  // namespace talemo::settings
