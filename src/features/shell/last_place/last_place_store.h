#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/state/provider.h"

namespace talemo::shell {

// Where the last place is kept between runs.
class LastPlaceStore {
public:
    virtual ~LastPlaceStore() = default;
    // The stored text, or none.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString text) = 0;
    virtual QCoro::Task<> remove() = 0;
};

// The preference key of the stored place.
inline constexpr const char* kLastPlaceKey = "classic.lastPlace.v1";

// Keeps the text under "classic.lastPlace.v1" in the profile's preferences. Fails when the preferences
// could not be read or written.
class PrefsLastPlaceStore final : public LastPlaceStore {
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString text) override;
    QCoro::Task<> remove() override;
};

extern const state::Provider<std::shared_ptr<LastPlaceStore>> lastPlaceStoreProvider;

}  // namespace talemo::shell
