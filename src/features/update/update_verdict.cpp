#include "features/update/update_verdict.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "core/logging/app_logger.h"

namespace talemo::update {

namespace {

const logging::Logger& log() {
    static const logging::Logger logger(QStringLiteral("updater"));
    return logger;
}

}  // namespace

UpdateVerdict::UpdateVerdict(QStringList keys, QString updatesDir)
    : keys_(std::move(keys)), updatesDir_(std::move(updatesDir)) {}

const QStringList& UpdateVerdict::acceptedKinds() {
    static const QStringList kinds{QStringLiteral("linux")};
    return kinds;
}

UpdateSignatureVerdict UpdateVerdict::verdictOf(const UpdateManifest& manifest,
                                                const UpdateArtifact& artifact, UpdateChannel source) {
    if (!artifact.sig || artifact.sig->isEmpty()) return UpdateSignatureVerdict::absent;
    if (!acceptedKinds().contains(artifact.kind)) return UpdateSignatureVerdict::invalid;
    UpdateSignatureVerdict verdict = UpdateSignatureVerdict::invalid;
    try {
        verdict = checkUpdateSignature(SignatureInput{wireName(source), artifact.kind, artifact.sha512,
                                                      artifact.sig, artifact.url, manifest.version},
                                       keys_, verifier_);
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("updater.signature.error error=") + QString::fromUtf8(e.what()));
        return UpdateSignatureVerdict::invalid;
    }
    if (verdict == UpdateSignatureVerdict::valid) latch();
    return verdict;
}

void UpdateVerdict::latch() {
    const QString path = QDir(updatesDir_).filePath(QStringLiteral("signed-feed"));
    if (latched_ || QFileInfo::exists(path)) return;
    latched_ = true;
    log().info(QStringLiteral("updater.signature.latched"));
    QDir().mkpath(updatesDir_);
    QSaveFile file(path);
    const QByteArray text =
        (QStringLiteral("signed feed seen ") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
            .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        log().warning(QStringLiteral("updater.signature.latch.write error=") + file.errorString());
    }
}

}  // namespace talemo::update
