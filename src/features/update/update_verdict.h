#pragma once

#include <QString>
#include <QStringList>

#include "features/update/update_channel.h"
#include "features/update/update_manifest.h"
#include "features/update/update_signature.h"

namespace talemo::update {

// The updater's verdict on an offered artifact: only the kinds this build installs are accepted, the
// statement carries the channel of the manifest file it came from, and the first valid verdict is recorded in
// the updates folder's "signed-feed" file.
class UpdateVerdict {
public:
    UpdateVerdict(QStringList keys, QString updatesDir);

    UpdateSignatureVerdict verdictOf(const UpdateManifest& manifest, const UpdateArtifact& artifact,
                                     UpdateChannel source);
    static const QStringList& acceptedKinds();

private:
    void latch();
    QStringList keys_;
    QString updatesDir_;
    bool latched_ = false;
    UpdateSignatureVerifier verifier_;
};

}  // namespace talemo::update
