#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>

#include "core/json/json_fwd.h"
#include "core/json/map.h"

namespace talemo::settings {

// The names of the twenty interface sound events, as the settings store them.
inline constexpr std::array<const char16_t*, 20> kSoundEventNames = {
    u"appOpen",      u"voiceJoin",     u"voiceLeave", u"streamStart",  u"streamStop",
    u"notification", u"poke",          u"error",      u"callIncoming", u"callOutgoing",
    u"callEnd",      u"callRoomKnock", u"pttOn",      u"pttOff",       u"micMute",
    u"micUnmute",    u"deafen",        u"undeafen",   u"afkOn",        u"afkOff"};

bool isSoundEventName(QStringView name);

// The settings of one interface sound event; the default entry is enabled with volume 1.0.
struct SoundEventSettings {
    bool enabled = true;
    double volume = 1.0;

    struct Changes {
        std::optional<bool> enabled{};
        std::optional<double> volume{};
    };

    // "enabled" when a JSON boolean, else true; "volume" when a number, else 1.0, clamped to 0..1.
    static SoundEventSettings fromJson(const Json& json);
    Json toJson() const;
    SoundEventSettings copyWith(const Changes& changes) const;
    // A level below 0.005 turns the event off and keeps its volume; any other turns it on at that level
    // (clamped to 0..1).
    SoundEventSettings withLevel(double level) const;
    bool isDefault() const { return enabled && volume == 1.0; }

    bool operator==(const SoundEventSettings&) const = default;
    std::size_t hash() const;
};

// Event name -> settings, in insertion order.
using SoundEventMap = json::Map<SoundEventSettings>;

// Every entry that is not the default entry, under its event's name.
Json soundEventsToJson(const SoundEventMap& events);
// Members named after one of the twenty events whose value is an object; others are dropped. Anything
// but an object gives the empty map.
SoundEventMap soundEventsFromJson(const Json& json);

double clampSoundEventVolume(double value);
// Clamped to 0..1 and rounded to whole percent (halves away from zero).
double wholePercentLevel(double value);
// Master volume times the entry's volume, clamped to 0..1 (whether the event is enabled is not looked at).
double effectiveSoundVolume(const SoundEventSettings& entry, double masterVolume);

}  // namespace talemo::settings
