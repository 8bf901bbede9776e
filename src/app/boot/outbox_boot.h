#pragma once

// What start-up needs of the outbox: the store of the profile, made at start and read only when used. The
// conversation data feature replaces it with its own full form; the name and shape stay.

#include <QString>
#include <memory>

namespace talemo::app {

class OutboxStore {
public:
    explicit OutboxStore(QString profileSegment) : profileSegment_(std::move(profileSegment)) {}
    // "main" for the default profile, else the profile's name.
    const QString& profileSegment() const { return profileSegment_; }

private:
    QString profileSegment_;
};

// The file outbox store of `profile` (the empty text for the default profile); touches no file.
std::shared_ptr<OutboxStore> createPlatformOutboxStore(const QString& profile);

}  // namespace talemo::app
