#pragma once

// The control journal: who did what on one control, read page by page from the server, newest first,
// narrowed to one person or one scenario. The sentence and time of an entry, and the pager the journal
// pane keeps: it numbers its requests and applies only the latest answer.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/net/ops/control_ops.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

// The sentence of an entry ({scenario} is the scenario's name, "—" without one).
QString controlJournalWords(const i18n::Translator& tr, const contracts::ControlJournalRow& row);
// The time of an entry in local time: "hh:mm:ss" on the day of `now`, else "dd.MM hh:mm:ss"; a text that
// does not read as a time comes back unchanged.
QString journalWhen(const QString& at, const QDateTime& now);
// The outcome line of an entry ("" when it has no outcome).
QString journalOutcomeLine(const i18n::Translator& tr, const contracts::ControlJournalRow& row);

// What the journal pane shows.
struct JournalView {
    std::vector<contracts::ControlJournalRow> rows;
    bool more = false;
    bool loading = false;
    std::optional<QString> error;  // the failure's control error code
    QString person;                // "" for everybody
    QString scenario;              // "" for all scenarios
    // Every actor and scenario seen in any page, in the order first seen (the latest name of an actor).
    std::vector<std::pair<QString, QString>> people;
    std::vector<std::pair<QString, QString>> scenarios;
};

class ControlJournalPager {
public:
    ControlJournalPager(net::ControlOps ops, QString channelId);
    ~ControlJournalPager();
    ControlJournalPager(const ControlJournalPager&) = delete;
    ControlJournalPager& operator=(const ControlJournalPager&) = delete;

    const JournalView& view() const { return view_; }
    // Called after every change of the view.
    std::function<void()> changed;

    // The first page (replacing the rows), or with `next` the page after the last row (appended).
    QCoro::Task<> load(bool next = false);
    // Changes the filters given, keeps the other, empties the list and loads the first page.
    QCoro::Task<> filter(std::optional<QString> person, std::optional<QString> scenario);

private:
    void notify();
    net::ControlOps ops_;
    QString channelId_;
    JournalView view_;
    std::uint64_t request_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control
