#include "features/settings/screens/controls_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "features/preferences/keys/key_binding.h"
#include "features/preferences/keys/key_combo.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/key_bind_button.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::settings {

namespace {

constexpr auto kNoticeTime = std::chrono::seconds(2);

ui::AppButton::Options buttonOptions(ui::AppButtonKind kind, ui::AppButtonSize size) {
    ui::AppButton::Options options;
    options.kind = kind;
    options.size = size;
    return options;
}

// The row's box: the ink at 7 % while it is the one a replacement took the binding from, fading in and out
// over 150 ms.
class KeyRowBox : public QWidget {
public:
    KeyRowBox()
        : fade_([this](double v) {
              share_ = v;
              update();
          }) {}
    void setFlashed(bool on) {
        if (on == flashed_) return;
        flashed_ = on;
        fade_.start(share_, on ? 1 : 0, std::chrono::milliseconds(150));
    }
    double share() const { return share_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (share_ <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(ui::tokensOf(this).text, 0.07 * share_));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    bool flashed_ = false;
    double share_ = 0;
    ui::Tween fade_;
};

// The box floating under a field: the refusal, the conflict or the capture hint.
class FieldOverlay : public QWidget {
public:
    bool boxed = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!boxed) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.step(800), 1));
        p.setBrush(t.bg);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

const char* titleKey(KeyBindAction a) {
    switch (a) {
        case KeyBindAction::ptt:
            return i18n::trKey("settings.voice.pttKey");
        case KeyBindAction::mute:
            return i18n::trKey("settings.voice.muteKey");
        case KeyBindAction::deafen:
            return i18n::trKey("settings.voice.deafenKey");
        case KeyBindAction::afk:
            return i18n::trKey("settings.voice.afkKey");
        case KeyBindAction::leave:
            return i18n::trKey("settings.voice.leaveKey");
    }
    return "";
}

const char* hintKey(KeyBindAction a) {
    switch (a) {
        case KeyBindAction::ptt:
            return i18n::trKey("settings.voice.pttKeyHint");
        case KeyBindAction::mute:
            return i18n::trKey("settings.voice.muteKeyHint");
        case KeyBindAction::deafen:
            return i18n::trKey("settings.voice.deafenKeyHint");
        case KeyBindAction::afk:
            return i18n::trKey("settings.voice.afkKeyHint");
        case KeyBindAction::leave:
            return i18n::trKey("settings.voice.leaveKeyHint");
    }
    return "";
}

const char* actionKey(KeyBindAction a) {
    switch (a) {
        case KeyBindAction::ptt:
            return i18n::trKey("settings.voice.action.ptt");
        case KeyBindAction::mute:
            return i18n::trKey("settings.voice.action.mute");
        case KeyBindAction::deafen:
            return i18n::trKey("settings.voice.action.deafen");
        case KeyBindAction::afk:
            return i18n::trKey("settings.voice.action.afk");
        case KeyBindAction::leave:
            return i18n::trKey("settings.voice.action.leave");
    }
    return "";
}

}  // namespace

QString keyBindActionName(KeyBindAction action) {
    switch (action) {
        case KeyBindAction::ptt:
            return QStringLiteral("ptt");
        case KeyBindAction::mute:
            return QStringLiteral("mute");
        case KeyBindAction::deafen:
            return QStringLiteral("deafen");
        case KeyBindAction::afk:
            return QStringLiteral("afk");
        case KeyBindAction::leave:
            return QStringLiteral("leave");
    }
    return {};
}

bool showsKeyReset(KeyBindAction action, const std::optional<QString>& code) {
    if (action == KeyBindAction::ptt) return code != QStringLiteral("Space");
    return code.has_value();
}

std::optional<QString> storedBinding(const preferences::SettingsState& s, KeyBindAction action) {
    switch (action) {
        case KeyBindAction::ptt:
            return s.pttKey;
        case KeyBindAction::mute:
            return s.muteKey;
        case KeyBindAction::deafen:
            return s.deafenKey;
        case KeyBindAction::afk:
            return s.afkKey;
        case KeyBindAction::leave:
            return s.leaveKey;
    }
    return std::nullopt;
}

QWidget* makeControlsSection(QWidget* parent) {
    return new ControlsSection(parent);
}

ControlsSection::ControlsSection(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("settings-controls-section"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    bindWhenPlaced();
}

ControlsSection::~ControlsSection() {
    refusalTimer_.reset();
    flashTimer_.reset();
}

void ControlsSection::bind() {
    watch(i18n::translatorProvider);
    watch(preferences::settingsControllerProvider);
    hooks_ = platform::GlobalKeyboardHook::instance().unavailableChanges().listen(
        [this](const std::optional<platform::GlobalKeysUnavailable>&) { markDirty(); });
    mouseHooks_ = platform::GlobalMouseHook::instance().unavailableChanges().listen(
        [this](const std::optional<platform::GlobalKeysUnavailable>&) { markDirty(); });
    const i18n::Translator tr = read(i18n::translatorProvider);
    column_->addWidget(settingsGroupCaption(tr.t("settings.voice.keys")));
    column_->addSpacing(20);
    QPointer<ControlsSection> self(this);
    for (KeyBindAction a : kKeyBindActions) {
        Row& r = rowOf(a);
        auto* box = new KeyRowBox;
        r.box = box;
        box->setObjectName(QStringLiteral("settings-key-row:") + keyBindActionName(a));
        r.boxColumn = new QVBoxLayout(box);
        r.boxColumn->setContentsMargins(0, 0, 0, 0);
        r.boxColumn->setSpacing(2);
        r.control = new QWidget;
        auto* controlRow = new QHBoxLayout(r.control);
        controlRow->setContentsMargins(0, 0, 0, 0);
        controlRow->setSpacing(16);
        r.button = new KeyBindButton(
            container(), {},
            [self, a](std::optional<QString> text) {
                if (self) self->captured(a, std::move(text));
            },
            [self, a](bool on) {
                if (!self) return;
                if (on) {
                    self->capturing_ = a;
                    self->clash_.reset();
                } else if (self->capturing_ == a) {
                    self->capturing_.reset();
                }
                self->changed();
            });
        r.button->setObjectName(QStringLiteral("settings-bind-") + keyBindActionName(a));
        controlRow->addWidget(r.button);
        r.reset = new ui::AppButton(
            tr.t(a == KeyBindAction::ptt ? "settings.appearance.reset" : "settings.voice.clear"),
            [self, a] {
                if (!self) return;
                if (a == KeyBindAction::ptt)
                    self->captured(a, QStringLiteral("Space"));
                else
                    self->set(a, std::nullopt);
            },
            buttonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::small));
        r.reset->setObjectName(QStringLiteral("key-reset:") + keyBindActionName(a));
        controlRow->addWidget(r.reset);
        r.footer = new ui::TextBox(tr.t("settings.voice.pttLetter"),
                                   ui::TextStyle::of(12.5).ink(ui::Ink::n500).aligned(Qt::AlignRight));
        r.footer->setObjectName(QStringLiteral("key-ptt-letter"));
        r.footer->hide();
        r.boxColumn->addWidget(r.footer);
        auto* overlay = new FieldOverlay;
        overlay->setParent(this);
        overlay->hide();
        r.overlay = overlay;
        column_->addWidget(box);
    }
    column_->addSpacing(20);
    auto* hint = settingsHintCard(ui::AppIconName::info, tr.t("settings.voice.rebindHint"), 13);
    hint->setObjectName(QStringLiteral("settings-rebind-hint"));
    column_->addWidget(hint);
    refresh();
}

void ControlsSection::changed() {
    refresh();
    syncPortals();
}

void ControlsSection::captured(KeyBindAction action, std::optional<QString> text) {
    if (!text) {
        set(action, std::nullopt);
        return;
    }
    if (const auto caption = preferences::systemReserved(preferences::KeyCombo::parse(*text))) {
        refusalTimer_.reset();
        reserved_ = Reserved{action, *text, *caption};
        QPointer<ControlsSection> self(this);
        refusalTimer_ = ui::kitClock().createTimer([self] {
            if (!self) return;
            self->reserved_.reset();
            self->changed();
        });
        refusalTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kNoticeTime));
        changed();
        return;
    }
    // Push-to-talk's key counts in voice-activity mode too: switching back would give it two actions.
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const preferences::KeyCombo wanted = preferences::KeyCombo::parse(*text);
    for (KeyBindAction other : kKeyBindActions) {
        if (other == action) continue;
        const auto stored = storedBinding(s, other);
        if (stored && preferences::KeyCombo::parse(*stored) == wanted) {
            clash_ = Clash{action, *text, other};
            changed();
            return;
        }
    }
    clash_.reset();
    set(action, text);
    changed();
}

void ControlsSection::replace() {
    if (!clash_) return;
    const Clash c = *clash_;
    set(c.other, std::nullopt);
    set(c.action, c.text);
    flashTimer_.reset();
    clash_.reset();
    flash_ = c.other;
    QPointer<ControlsSection> self(this);
    flashTimer_ = ui::kitClock().createTimer([self] {
        if (!self) return;
        self->flash_.reset();
        self->changed();
    });
    flashTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kNoticeTime));
    changed();
}

void ControlsSection::set(KeyBindAction action, std::optional<QString> text) {
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    switch (action) {
        case KeyBindAction::ptt:
            if (text) settings.setPttKey(*text);
            break;
        case KeyBindAction::mute:
            settings.setMuteKey(text);
            break;
        case KeyBindAction::deafen:
            settings.setDeafenKey(text);
            break;
        case KeyBindAction::afk:
            settings.setAfkKey(text);
            break;
        case KeyBindAction::leave:
            settings.setLeaveKey(text);
            break;
    }
}

void ControlsSection::refresh() {
    if (!bound() || !rowOf(KeyBindAction::ptt).box) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    const bool keysAway = platform::GlobalKeyboardHook::instance().unavailable().has_value();
    const bool buttonsAway = platform::GlobalMouseHook::instance().unavailable().has_value();
    for (KeyBindAction a : kKeyBindActions) {
        Row& r = rowOf(a);
        const std::optional<QString> stored = storedBinding(s, a);
        r.box->setVisible(a != KeyBindAction::ptt || s.voiceMode != u"vad");
        static_cast<KeyRowBox*>(r.box)->setFlashed(flash_ == a);
        // A binding the global hooks cannot see, or one whose hook cannot hear (no keyboard hook for a
        // key or a button's modifiers, no mouse hook for a button: Wayland), works only while focused.
        bool notGlobal = false;
        if (stored) {
            const preferences::KeyBinding b = preferences::bindingFromCode(*stored);
            if (b.desktopMouseButton)
                notGlobal = buttonsAway || (keysAway && preferences::KeyCombo::parse(*stored).mods != 0);
            else
                notGlobal = keysAway || !b.desktopKeycode;
        }
        QString hint = tr.t(notGlobal ? "settings.voice.notGlobal" : hintKey(a));
        if (a != KeyBindAction::ptt && s.voiceMode == u"vad" && stored &&
            preferences::KeyCombo::parse(*stored) == preferences::KeyCombo::parse(s.pttKey))
            hint += QStringLiteral(" ") + tr.t("settings.voice.pttKeptInVad");
        if (!r.row || hint != r.hint) {
            r.hint = hint;
            r.control->setParent(nullptr);
            delete r.row;
            r.row = new SettingsRow(tr.t(titleKey(a)), hint, r.control);
            r.boxColumn->insertWidget(0, r.row);
            r.row->show();
            r.control->show();
        }
        std::optional<QString> shown = stored;
        bool conflicted = false;
        if (clash_ && clash_->action == a) {
            shown = clash_->text;
            conflicted = true;
        } else if (reserved_ && reserved_->action == a) {
            shown = reserved_->text;
            conflicted = true;
        }
        r.button->setParams({shown, a == KeyBindAction::ptt, conflicted});
        r.reset->setVisible(showsKeyReset(a, stored));
        r.footer->setVisible(a == KeyBindAction::ptt && preferences::KeyCombo::parse(s.pttKey).isPrintable());
    }
    syncPortals();
}

void ControlsSection::syncPortals() {
    if (!rowOf(KeyBindAction::ptt).box) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<ControlsSection> self(this);
    for (KeyBindAction a : kKeyBindActions) {
        Row& r = rowOf(a);
        auto* overlay = static_cast<FieldOverlay*>(r.overlay);
        QString look;
        if (clash_ && clash_->action == a)
            look = QStringLiteral("clash|") + keyBindActionName(clash_->other) + clash_->text;
        else if (reserved_ && reserved_->action == a)
            look = QStringLiteral("reserved|") + reserved_->caption;
        else if (capturing_ == a)
            look = QStringLiteral("capture");
        if (look != r.overlayLook) {
            r.overlayLook = look;
            qDeleteAll(overlay->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
            delete overlay->layout();
            overlay->boxed = false;
            if (!look.isEmpty()) {
                auto* row = new QHBoxLayout(overlay);
                row->setSpacing(8);
                if (look.startsWith(u"clash")) {
                    overlay->boxed = true;
                    overlay->setObjectName(QStringLiteral("key-clash"));
                    row->setContentsMargins(12, 8, 8, 8);
                    auto* icon = new ui::AppIcon(ui::AppIconName::warning, 16);
                    icon->setFixedSize(16, 16);
                    icon->setInk(ui::Ink::danger);
                    row->addWidget(icon);
                    row->addWidget(new ui::TextBox(
                        tr.t("settings.voice.bindTaken", {{"action", tr.t(actionKey(clash_->other))}}),
                        ui::TextStyle::of(13).lines(1).ink(ui::Ink::n200)));
                    if (clash_->other != KeyBindAction::ptt) {
                        auto* swap = new ui::AppButton(
                            tr.t("settings.voice.bindReplace"),
                            [self] {
                                if (self) self->replace();
                            },
                            buttonOptions(ui::AppButtonKind::accentOutline, ui::AppButtonSize::tiny));
                        swap->setObjectName(QStringLiteral("key-clash-replace"));
                        row->addWidget(swap);
                    }
                    auto* cancel = new ui::AppButton(
                        tr.t("common.cancel"),
                        [self] {
                            if (!self) return;
                            self->clash_.reset();
                            self->changed();
                        },
                        buttonOptions(ui::AppButtonKind::text, ui::AppButtonSize::tiny));
                    cancel->setObjectName(QStringLiteral("key-clash-cancel"));
                    row->addWidget(cancel);
                } else if (look.startsWith(u"reserved")) {
                    // Boxed on the ground like the clash box: the text floats over the next row and stays
                    // readable there.
                    overlay->boxed = true;
                    overlay->setObjectName(QStringLiteral("key-windows"));
                    row->setContentsMargins(10, 6, 10, 6);
                    row->addWidget(
                        new ui::TextBox(tr.t("settings.voice.bindWindows", {{"combo", reserved_->caption}}),
                                        ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::dangerInk)));
                } else {
                    overlay->boxed = true;
                    overlay->setObjectName(QStringLiteral("key-capture-hint"));
                    row->setContentsMargins(10, 6, 10, 6);
                    row->addWidget(
                        new ui::TextBox(tr.t(a == KeyBindAction::ptt ? "settings.voice.bindKeysHintPtt"
                                                                     : "settings.voice.bindKeysHint"),
                                        ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n500)));
                }
            }
        }
        overlay->setVisible(!look.isEmpty() && r.box->isVisible());
    }
    placeOverlays();
}

void ControlsSection::placeOverlays() {
    // Each box hangs 6 below its field's bottom right corner; again once the layout has placed the fields.
    const auto place = [](ControlsSection* self) {
        for (KeyBindAction a : kKeyBindActions) {
            Row& r = self->rowOf(a);
            if (!r.overlay || !r.overlay->isVisible()) continue;
            r.overlay->adjustSize();
            const QPoint corner = r.button->mapTo(self, QPoint(r.button->width(), r.button->height()));
            r.overlay->move(std::max(0, corner.x() - r.overlay->width()), corner.y() + 6);
            r.overlay->raise();
        }
    };
    place(this);
    QTimer::singleShot(0, this, [self = QPointer<ControlsSection>(this), place] {
        if (self) place(self);
    });
}

void ControlsSection::resizeEvent(QResizeEvent* event) {
    ui::Screen::resizeEvent(event);
    placeOverlays();
}

}  // namespace talemo::settings
