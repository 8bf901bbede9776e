#include "features/chat/link_preview/youtube_inline_player.h"

#include <QUrlQuery>
#include <QWidget>

#include "core/config/app_config.h"
#ifdef TALEMO_WEBENGINE
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include "core/logging/app_logger.h"
#endif

namespace talemo::chat {

namespace {

bool webScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

}  // namespace

QUrl inlinePlayerEmbedUri(const QUrl& origin, const QString& videoId, std::optional<int> startSeconds) {
    QUrl embed;
    embed.setScheme(origin.scheme());
    embed.setHost(origin.host());
    embed.setPort(origin.port());
    embed.setPath(QStringLiteral("/player/yt"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QString::fromLatin1(QUrl::toPercentEncoding(videoId)));
    if (startSeconds && *startSeconds > 0)
        query.addQueryItem(QStringLiteral("start"), QString::number(*startSeconds));
    embed.setQuery(query);
    return embed;
}

bool isInlinePlayerEmbed(const QUrl& url, const QUrl& embed) {
    if (!url.isValid() || url.isEmpty()) return false;
    return url.host().compare(embed.host(), Qt::CaseInsensitive) == 0 && url.path() == embed.path();
}

InlineNavigation decideInlineNavigation(const QUrl& url, bool mainFrame, const QUrl& embed) {
    if (!url.isValid() || url.isEmpty()) return InlineNavigation::refuse;
    if (!mainFrame) return InlineNavigation::allow;
    if (isInlinePlayerEmbed(url, embed)) return InlineNavigation::allow;
    if (webScheme(url)) return InlineNavigation::external;
    return InlineNavigation::refuse;
}

#ifdef TALEMO_WEBENGINE

namespace {

void log(const QString& line) {
    logging::AppLogger::root().info(QStringLiteral("preview.player: ") + line);
}

// The page of the player: decides its navigations and hands new windows to the link handling.
class InlinePlayerPage final : public QWebEnginePage {
public:
    InlinePlayerPage(QUrl embed, std::function<void(QString)> external, QObject* parent)
        : QWebEnginePage(parent), embed_(std::move(embed)), external_(std::move(external)) {
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            // A link meant for a new window leaves the embed like a main-frame navigation; nothing opens
            // here.
            const QUrl url = request.requestedUrl();
            if (webScheme(url) && !isInlinePlayerEmbed(url, embed_)) report(url);
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        switch (decideInlineNavigation(url, isMainFrame, embed_)) {
            case InlineNavigation::allow:
                return true;
            case InlineNavigation::external:
                report(url);
                return false;
            case InlineNavigation::refuse:
                return false;
        }
        return false;
    }

private:
    void report(const QUrl& url) {
        // Called back after this event: the link handling may close the player, and with it this page.
        QPointer<InlinePlayerPage> self(this);
        const QString text = url.toString(QUrl::FullyEncoded);
        QTimer::singleShot(0, this, [self, text] {
            if (self && self->external_) self->external_(text);
        });
    }

    QUrl embed_;
    std::function<void(QString)> external_;
};

class YoutubeInlinePlayer final : public QWidget {
public:
    YoutubeInlinePlayer(InlinePlayerArgs args, QWidget* parent, std::chrono::milliseconds stuckAfter)
        : QWidget(parent), args_(std::move(args)) {
        setObjectName(QStringLiteral("link-preview-player"));
        embed_ =
            inlinePlayerEmbedUri(QUrl(config::AppConfig::current().api), args_.videoId, args_.startSeconds);
        clock_.start();
        log(QStringLiteral("start"));
        noPage_ = new QTimer(this);
        noPage_->setSingleShot(true);
        noPage_->setInterval(stuckAfter);
        connect(noPage_, &QTimer::timeout, this, [this, stuckAfter] {
            fired_ = true;
            log(QStringLiteral("no page in %1 s").arg(stuckAfter.count() / 1000));
            call(args_.onStuck);
        });
        noPage_->start();

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new QWebEngineView(this);
        view_->setObjectName(QStringLiteral("link-preview-player-view"));
        auto* page = new InlinePlayerPage(embed_, args_.onExternalNavigation, view_);
        view_->setPage(page);
        layout->addWidget(view_);
        connect(page, &QWebEnginePage::loadingChanged, this,
                [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
        view_->load(embed_);
    }

    ~YoutubeInlinePlayer() override { noPage_->stop(); }

private:
    void loadingChanged(const QWebEngineLoadingInfo& info) {
        // Loading infos are those of the main frame only.
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                if (isInlinePlayerEmbed(info.url(), embed_) && noPage_->isActive() && !fired_) {
                    noPage_->stop();
                    setProperty("page", QStringLiteral("loaded"));
                    log(QStringLiteral("page loaded in %1 ms").arg(clock_.elapsed()));
                }
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                noPage_->stop();
                if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                    log(QStringLiteral("page answered %1").arg(info.errorCode()));
                else
                    log(QStringLiteral("embed failed: %1 %2")
                            .arg(int(info.errorDomain()))
                            .arg(info.errorString()));
                call(args_.onFailed);
                break;
            case QWebEngineLoadingInfo::LoadStartedStatus:
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;
        }
    }

    // A callback may close the player: it runs after this event, while the player still lives.
    void call(const std::function<void()>& callback) {
        QPointer<YoutubeInlinePlayer> self(this);
        std::function<void()> copy = callback;
        QTimer::singleShot(0, this, [self, copy] {
            if (self && copy) copy();
        });
    }

    InlinePlayerArgs args_;
    QUrl embed_;
    QElapsedTimer clock_;
    QTimer* noPage_ = nullptr;
    bool fired_ = false;
    QWebEngineView* view_ = nullptr;
};

}  // namespace

QWidget* makeYoutubeInlinePlayer(InlinePlayerArgs args, QWidget* parent,
                                 std::chrono::milliseconds stuckAfter) {
    return new YoutubeInlinePlayer(std::move(args), parent, stuckAfter);
}

QCoro::Task<bool> inlinePlayerRuntimeAvailable() {
    static std::optional<bool> known;
    if (known) co_return *known;
    // The runtime is the web engine's helper process beside the Qt libraries (or where the environment
    // names it) and the engine's version.
    const char* version = qWebEngineChromiumVersion();
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (helper.isEmpty())
        helper =
            QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
    const bool available = version && *version && QFileInfo(helper).isExecutable();
    if (!available) log(QStringLiteral("webview2 probe failed: no runtime at ") + helper);
    known = available;
    co_return available;
}

const state::Provider<bool> inlinePlayerSupportedProvider("inlinePlayerSupportedProvider",
                                                          [](state::Ref&) { return true; });

#else

QWidget* makeYoutubeInlinePlayer(InlinePlayerArgs, QWidget*, std::chrono::milliseconds) {
    return nullptr;
}

QCoro::Task<bool> inlinePlayerRuntimeAvailable() {
    co_return false;
}

// This build has no web view: the card opens the link.
const state::Provider<bool> inlinePlayerSupportedProvider("inlinePlayerSupportedProvider",
                                                          [](state::Ref&) { return false; });

#endif

const state::Provider<InlinePlayerBuilder> inlinePlayerBuilderProvider(
    "inlinePlayerBuilderProvider", [](state::Ref&) -> InlinePlayerBuilder {
        return [](InlinePlayerArgs args, QWidget* parent) {
            return makeYoutubeInlinePlayer(std::move(args), parent, std::chrono::seconds(8));
        };
    });

}  // namespace talemo::chat
