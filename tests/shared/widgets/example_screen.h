#pragma once

// The example screen of the kit: how a screen is written.
//
// 1. State lives in the account's provider container (here a small controller); the screen never keeps a
//    second copy of it.
// 2. The screen is a ui::Screen: it watches what it shows with select semantics and gets one refresh() per
//    turn of the event loop.
// 3. refresh() updates children in place: texts through setText, rows through a KeyedList by key, so a
//    change of one channel touches only that channel's row (and its focus, hover and caret survive).
// 4. Every element carries its key as objectName; colours are read from the tokens when painting; texts from
//    outside (channel names) are plain text.
// 5. Menus and modals go through the window's layers and are awaited.

#include <QCoroTask>
#include <QVBoxLayout>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/spawn.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::example {

struct Channel {
    QString id;
    QString name;
    int unread = 0;
    bool operator==(const Channel&) const = default;
};

struct ChannelsState {
    QString title;
    std::vector<Channel> channels;
    bool operator==(const ChannelsState&) const = default;
};

class ChannelsController : public state::Notifier<ChannelsState> {
public:
    ChannelsState build() override { return {QStringLiteral("Channels"), {}}; }
    void setChannels(std::vector<Channel> channels) {
        ChannelsState next = state();
        next.channels = std::move(channels);
        setState(std::move(next));
    }
    void rename(const QString& id, const QString& name) {
        ChannelsState next = state();
        for (Channel& c : next.channels) {
            if (c.id == id) c.name = name;
        }
        setState(std::move(next));
    }
    void setTitle(const QString& title) {
        ChannelsState next = state();
        next.title = title;
        setState(std::move(next));
    }
};

inline const state::NotifierProvider<ChannelsController> channelsProvider("exampleChannelsProvider");

// One row: updated in place; repaints only when what it shows changed.
class ChannelRow : public ui::ChromeButton {
public:
    ChannelRow() {
        setRadius(6);
        setMinimumHeight(36);
        contentLayout()->setContentsMargins(10, 0, 10, 0);
        name_ = new ui::TextBox({}, ui::TextStyle::of(14).ink(ui::Ink::n200).lines(1));
        contentLayout()->addWidget(name_, 1, Qt::AlignVCenter);
        badge_ = new ui::CountBadge(0, ui::CountBadge::Look{18, 10.5, 5, false, std::nullopt, 2});
        contentLayout()->addWidget(badge_, 0, Qt::AlignVCenter);
        setOnTap([] {});
    }
    void setChannel(const Channel& channel) {
        if (channel == shown_) return;
        shown_ = channel;
        name_->setText(channel.name);
        badge_->setCount(channel.unread);
        badge_->setVisible(channel.unread > 0);
        ++updates;
    }
    int updates = 0;

private:
    Channel shown_;
    ui::TextBox* name_;
    ui::CountBadge* badge_;
};

class ChannelsScreen : public ui::Screen {
public:
    explicit ChannelsScreen(QWidget* parent) : Screen(parent) {
        setObjectName("channels-screen");
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(2);
        title_ = new ui::TextBox({}, ui::TextStyle::of(19, 500).ink(ui::Ink::text).lines(1));
        title_->setObjectName("channels-title");
        column->addWidget(title_);
        column->addStretch(1);
        rows_ = std::make_unique<ui::KeyedList<ChannelRow>>(column, 1);
        // What the screen shows, watched with select semantics: a change elsewhere does not refresh it.
        watch(state::select(channelsProvider, [](const ChannelsState& s) { return s; }));
        refresh();
    }

protected:
    void refresh() override {
        const ChannelsState s = read(channelsProvider);
        title_->setText(s.title);
        std::vector<QString> keys;
        keys.reserve(s.channels.size());
        for (const Channel& c : s.channels) keys.push_back(QStringLiteral("channel:") + c.id);
        rows_->update(
            keys, [](const QString&) { return new ChannelRow; },
            [&s](ChannelRow* row, const QString& key) {
                const QString id = key.mid(8);
                for (const Channel& c : s.channels) {
                    if (c.id == id) row->setChannel(c);
                }
            });
    }

private:
    ui::TextBox* title_;
    std::unique_ptr<ui::KeyedList<ChannelRow>> rows_;
};

}  // namespace talemo::example
