#include "features/calls/diagnostics/voice_diagnostics_screen.h"

#include "features/calls/diagnostics/diag_metrics.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/calls/diagnostics/voice_diagnostics_panel.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/diagnostics/voice_diagnostics.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {

std::optional<QString> serverNameOf(const servers::ServersState& s, const std::optional<QString>& id) {
    if (!id) return std::nullopt;
    for (const auto& server : s.servers) {
        if (server.id == *id) return server.name;
    }
    return std::nullopt;
}

}  // namespace

std::pair<QString, std::optional<QString>> voiceDiagnosticsPlace(
    const i18n::Translator& tr, const std::optional<voice::ActiveVoiceChannel>& active,
    const std::optional<QString>& activeServerName, const QString& channelName,
    const std::optional<QString>& openServerName) {
    if (!active) return {channelName, openServerName};
    if (active->kind == voice::VoiceSurfaceKind::call) return {active->name, tr.t("voice.panel.dmCall")};
    return {active->name, activeServerName};
}

QString voiceDiagnosticsSubtitle(const i18n::Translator& tr, const QString& place,
                                 const std::optional<QString>& node,
                                 const std::optional<QString>& serverLabel) {
    if (!serverLabel) return place;
    if (!node) return place + QStringLiteral(" · ") + *serverLabel;
    return tr.t("diag.subtitle", {{"channel", place}, {"server", *serverLabel}, {"node", *node}});
}

VoiceDiagnosticsScreen::VoiceDiagnosticsScreen(const QString& channelName, QWidget* parent)
    : Screen(parent), channelName_(channelName) {
    setObjectName(QStringLiteral("voice-diagnostics-screen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headRow = new QWidget;
    auto* row = new QHBoxLayout(headRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(DiagPanelMetrics::headerSpacing);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    title_ = new ui::TextBox(
        {}, ui::TextStyle::of(DiagPanelMetrics::titleText, 500).ink(ui::Ink::text).lines(1), headRow);
    subtitle_ = new ui::TextBox(
        {}, ui::TextStyle::of(DiagPanelMetrics::subtitleText).ink(ui::Ink::n400).lines(1), headRow);
    subtitle_->setObjectName(QStringLiteral("voice-diag-subtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    copy_ = new VoiceDiagButton(
        ui::AppIconName::copy, {},
        [this] { copyVoiceDiagnosticsRaw(container().read(voice::voiceDiagnosticsProvider.notifier())); },
        DiagPanelMetrics::copyHeight, DiagPanelMetrics::copyPadding, DiagPanelMetrics::copyIcon, std::nullopt,
        false, headRow);
    copy_->setObjectName(QStringLiteral("voice-diag-copy"));
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    auto* closeButton = new ui::ChromeButton(headRow);
    closeButton->setObjectName(QStringLiteral("voice-diag-close"));
    closeButton->setRadius(DiagPanelMetrics::closeRadius);
    closeButton->setFixedSize(DiagPanelMetrics::close, DiagPanelMetrics::close);
    auto* x = new ui::AppIcon(ui::AppIconName::x, DiagPanelMetrics::closeIcon, std::nullopt, closeButton);
    closeButton->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    // Full ink while hovered or pressed, the softer ink otherwise.
    closeButton->setOnState([closeButton, x](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(closeButton);
        x->setColor(s.enabled && (s.hovered || s.pressed) ? t.text : t.step(300));
    });
    close_ = closeButton;
    QPointer<VoiceDiagnosticsScreen> self(this);
    closeButton->setOnTap([self] {
        if (self) self->close();
    });
    row->addWidget(closeButton, 0, Qt::AlignVCenter);
    auto* header = new ui::CenterHeaderBar(
        headRow, QMargins(DiagPanelMetrics::headerLeft, 0, DiagPanelMetrics::headerRight, 0),
        DiagPanelMetrics::headerHeight, false, this);
    header->setObjectName(QStringLiteral("voice-diag-header"));
    column->addWidget(header);

    panel_ = new VoiceDiagnosticsPanel(false, this);
    column->addWidget(panel_, 1);

    watch(state::select(voice::voiceControllerProvider,
                        [](const voice::VoiceUiState& s) { return std::make_pair(s.active, s.serverNode); }));
    watch(state::select(servers::serversControllerProvider,
                        [](const servers::ServersState& s) { return s.servers; }));
    watch(state::select(view::viewControllerProvider, [](const view::ViewState& s) { return s.serverId; }));
    watch(state::select(voice::voiceDiagnosticsProvider,
                        [](const voice::VoiceDiagnosticsState& s) { return s.sample.isEmpty(); }));
    refresh();
    // Escape works at once, without a click first.
    QTimer::singleShot(0, this, [self] {
        if (self) self->setFocus(Qt::OtherFocusReason);
    });
}

void VoiceDiagnosticsScreen::refresh() {
    const i18n::Translator& tr = read(i18n::translatorProvider);
    const voice::VoiceUiState& v = read(voice::voiceControllerProvider);
    const servers::ServersState& servers = read(servers::serversControllerProvider);
    const std::optional<QString> openServer =
        serverNameOf(servers, read(view::viewControllerProvider).serverId);
    const std::optional<QString> activeServer =
        v.active ? serverNameOf(servers, v.active->serverId) : std::optional<QString>();
    const auto [place, label] = voiceDiagnosticsPlace(tr, v.active, activeServer, channelName_, openServer);
    std::optional<QString> node;
    if (v.active && v.serverNode) {
        node = v.serverNode->region && !v.serverNode->region->isEmpty() ? *v.serverNode->region
                                                                        : v.serverNode->id;
    }
    title_->setText(tr.t("diag.title"));
    subtitle_->setText(voiceDiagnosticsSubtitle(tr, place, node, label));
    copy_->setLabel(tr.t("diag.copyRaw"));
    close_->setTooltip(tr.t("common.close"));
    close_->setAccessibleName(tr.t("common.close"));
    const bool empty = read(voice::voiceDiagnosticsProvider).sample.isEmpty();
    if (empty == copy_->enabledForTap()) {
        QPointer<VoiceDiagnosticsScreen> self(this);
        copy_->setOnTap(empty ? std::function<void()>() : std::function<void()>([self] {
            if (self)
                copyVoiceDiagnosticsRaw(self->container().read(voice::voiceDiagnosticsProvider.notifier()));
        }));
    }
}

void VoiceDiagnosticsScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    Screen::keyPressEvent(event);
}

void VoiceDiagnosticsScreen::close() {
    container().read(view::viewControllerProvider.notifier()).closeDiagnostics();
}

}  // namespace talemo::calls
