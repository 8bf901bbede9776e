#!/usr/bin/env python3
"""Cases of tools/check_owned_awaits.py over small made-up source trees: what is a hit (in a function or a
lambda coroutine), what an owned await covers and what a plain one beside it does not, and the baseline,
named by coroutine, that may only shrink."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_owned_awaits.py")

CONTROLLER = """\
class ChannelsController : public state::Notifier<ChannelsState> {
public:
    QCoro::Task<> reload();
    QCoro::Task<> settle();
    static QCoro::Task<> preload(std::shared_ptr<Store> store);
private:
    int generation_ = 0;
};
"""


# Member coroutines of a screen (no controller): `this` named after a plain await, unless the screen is
# checked first, or the owner was taken before the await.
SCREEN = """\
class SchemeEditor : public QWidget {
public:
    QCoro::Task<> pick();
    QCoro::Task<> pickTaken();
    QCoro::Task<> pickChecked();
    QCoro::Task<> pickOwned();
    QCoro::Task<> start();
    QCoro::Task<> startChecked();
    QCoro::Task<> startCheckedInBlock();
    QCoro::Task<> mark();
    QCoro::Task<> markWhileAlive();
private:
    int count_ = 0;
};
QCoro::Task<> SchemeEditor::pick() {
    auto asked = showDialog(this);
    co_await std::move(asked);
    state::spawnFor(this)(flush(), QStringLiteral("flush"));
}
QCoro::Task<> SchemeEditor::pickTaken() {
    const state::Owner owner(this);
    auto asked = showDialog(this);
    co_await std::move(asked);
    state::spawnFor(owner)(flush(), QStringLiteral("flush"));
}
QCoro::Task<> SchemeEditor::pickChecked() {
    QPointer<SchemeEditor> self(this);
    auto asked = showDialog(this);
    const std::optional<bool> sure = co_await std::move(asked);
    if (!sure || !self) co_return;
    state::spawnFor(this)(flush(), QStringLiteral("flush"));
}
QCoro::Task<> SchemeEditor::pickOwned() {
    auto asked = state::owned(this, showDialog(this));
    co_await asked;
    const state::Owner owner(this);
    state::spawnFor(owner)(flush(), QStringLiteral("flush"));
}
QCoro::Task<> SchemeEditor::start() {
    const QPointer<SchemeEditor> self(this);
    auto playing = state::runInWorker(change);
    co_await std::move(playing);
    if (!self || stopped) {
        state::spawnFor(this)(state::runInWorker(end), QStringLiteral("end"));
        throw std::runtime_error("stopped");
    }
}
QCoro::Task<> SchemeEditor::startChecked() {
    const QPointer<SchemeEditor> self(this);
    auto playing = state::runInWorker(change);
    co_await std::move(playing);
    if (!self) throw std::runtime_error("gone");
    state::Owner owner(this, token);
}
QCoro::Task<> SchemeEditor::startCheckedInBlock() {
    const QPointer<SchemeEditor> self(this);
    auto playing = state::runInWorker(change);
    co_await std::move(playing);
    if (!self) {
        log(QStringLiteral("gone"));
        co_return;
    }
    this->count_ += 1;
}
QCoro::Task<> SchemeEditor::mark() {
    co_await nextTick();
    this->count_ += 1;
}
QCoro::Task<> SchemeEditor::markWhileAlive() {
    const QPointer<SchemeEditor> self(this);
    co_await nextTick();
    if (self) this->count_ += 1;
    if (self && this->count_ > 2) log(QStringLiteral("many"));
}
void SchemeEditor::later() {
    auto run = [this]() -> QCoro::Task<> {
        co_await nextTick();
        state::spawnFor(state::Owner(this))(flush());
    };
    auto before = [this]() -> QCoro::Task<> {
        state::spawnFor(this)(flush());
        co_await nextTick();
    };
}
"""


def tree(files, baseline=None):
    root = tempfile.TemporaryDirectory()
    contents = {"features/channels/channels_controller.h": CONTROLLER}
    contents.update(files)
    for path, text in contents.items():
        full = os.path.join(root.name, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
    if baseline is not None:
        os.makedirs(os.path.join(root.name, "tools"))
        with open(os.path.join(root.name, "tools", "owned_awaits_baseline.txt"), "w", encoding="utf-8") as out:
            out.write(baseline)
    return root


def run(root, *extra):
    done = subprocess.run([sys.executable, CHECK, root, *extra], capture_output=True, text=True)
    return done.returncode, done.stdout


HELD_ACROSS = """\
QCoro::Task<> removeAll(QWidget* context, QStringList ids) {
    auto& channels = containerOf(context).read(channelsProvider.notifier());
    for (const auto& id : ids) {
        auto task = channels.remove(id);
        co_await std::move(task);
    }
    channels.refresh();
}
"""

OWNED = """\
QCoro::Task<> removeAll(QWidget* context, QStringList ids) {
    auto& channels = containerOf(context).read(channelsProvider.notifier());
    const state::Owner owner(context, channels.aliveToken());
    for (const auto& id : ids) {
        auto task = state::owned(owner, channels.remove(id));
        co_await task;
    }
}
"""

POINTER_PARAMETER = """\
QCoro::Task<> stop(ChannelsController* channels, QString id) {
    auto stopping = channels->stop(id);
    co_await std::move(stopping);
    channels->forget(id);
}
"""

BEFORE_ONLY = """\
QCoro::Task<> stop(ChannelsController* channels, QString id) {
    auto stopping = channels->stop(id);
    co_await std::move(stopping);
}
"""


OWNED_THEN_PLAIN = """\
QCoro::Task<> removeAll(QWidget* context, QStringList ids) {
    auto& channels = containerOf(context).read(channelsProvider.notifier());
    const state::Owner owner(channels.aliveToken());
    auto task = state::owned(owner, channels.remove(ids.front()));
    co_await task;
    auto asked = askAgain(context);
    co_await std::move(asked);
    channels.refresh();
}
"""

LAMBDAS = """\
void showMenu(QWidget* context) {
    auto& graph = containerOf(context);
    auto first = [](QPointer<QWidget> where) -> QCoro::Task<> {
        co_await nextTick();
    };
    auto second = [](QPointer<QWidget> where, ChannelsController* channels, QString id) -> QCoro::Task<> {
        auto stopping = channels->stop(id);
        co_await std::move(stopping);
        channels->forget(id);
    };
    state::spawn(second(context, &graph.read(channelsProvider.notifier()), QString()));
}
"""

OTHER_COROUTINE = """\
QCoro::Task<> refreshAll(ChannelsController* channels) {
    auto loading = channels->load();
    co_await std::move(loading);
    channels->refresh();
}
"""

# Member coroutines of a controller: `this` is held across the await, named or not.
NAMESPACE_AFTER = """\
QCoro::Task<> ChannelsController::reload() {
    try {
        auto loading = net().load();
        co_await std::move(loading);
    } catch (...) {
        state::warnCaught(QStringLiteral("channels load.error: "), std::current_exception());
    }
}
"""

MEMBERS = """\
QCoro::Task<> ChannelsController::reload() {
    const AliveToken alive = aliveToken();
    auto loading = net().load();
    co_await std::move(loading);
    if (!alive) co_return;
    ++generation_;
}
QCoro::Task<> ChannelsController::settle() {
    auto loading = state::owned(aliveToken(), net().load());
    co_await loading;
    update([](ChannelsState& s) { s.ready = true; });
}
QCoro::Task<> ChannelsController::refreshAll() {
    auto settling = settle();
    co_await std::move(settling);
    co_await reload();
    update([](ChannelsState& s) { s.ready = false; });
}
QCoro::Task<> ChannelsController::settleThenCount() {
    co_await settle();
    generation_ += 1;
}
QCoro::Task<> ChannelsController::preload(std::shared_ptr<Store> store) {
    auto reading = store->read();
    co_await std::move(reading);
    state();
}
QCoro::Task<> ChannelsController::startBoth() {
    auto first = [](std::shared_ptr<Capture> c) -> QCoro::Task<> {
        co_await c->start();
        c->mark();
    }(capture_);
    auto starting = state::owned(aliveToken(), std::move(first));
    co_await starting;
    ++generation_;
}
void ChannelsController::later() {
    auto run = [this]() -> QCoro::Task<> {
        co_await nextTick();
        other.state();
        ++generation_;
    };
    auto quiet = [id = generation_]() -> QCoro::Task<> {
        co_await nextTick();
        log(id);
    };
}
"""

SESSION = """\
class CallSession {
public:
    QCoro::Task<> join(QString id);
    QCoro::Task<> leave();
private:
    Gateway& gateway_;
    QString joined_;
    state::Lifetime alive_;
};
class Untracked {
    QCoro::Task<> poll();
    int count_ = 0;
};
QCoro::Task<> CallSession::join(QString id) {
    const auto alive = alive_.token();
    auto joining = gateway_.join(id);
    co_await std::move(joining);
    if (!alive) co_return;
    joined_ = id;
}
QCoro::Task<> CallSession::leave() {
    auto leaving = state::owned(alive_.token(), gateway_.leave(joined_));
    co_await leaving;
    joined_.clear();
}
QCoro::Task<> Untracked::poll() {
    co_await nextTick();
    ++count_;
}
"""


# A class that takes its lifetime from a base class of the tree (through a template base and a second base).
INHERITED_LIFETIME = """\
template <typename State>
class Publisher {
protected:
    state::Lifetime life_;
    int wishes_ = 0;
};
class ShareManager : public QObject, public Publisher<ShareState> {
    QCoro::Task<> start();
};
class Plain : public QObject {
    QCoro::Task<> poll();
    int count_ = 0;
};
QCoro::Task<> ShareManager::start() {
    const auto alive = life_.token();
    co_await nextTick();
    if (!alive) co_return;
    ++wishes_;
}
QCoro::Task<> Plain::poll() {
    co_await nextTick();
    ++count_;
}
"""


# A namespace that shares a member's name (`state`) and an await the coroutine ends right after.
QUALIFIED_AND_ENDING = """\
QCoro::Task<> ChannelsController::reload() {
    auto loading = net().load();
    co_await std::move(loading);
    log(state::errorText(std::current_exception()));
}
QCoro::Task<> ChannelsController::settle() {
    if (generation_ > 0) {
        auto loading = net().load();
        co_await std::move(loading);
        co_return;
    }
    auto owned = state::owned(aliveToken(), net().load());
    co_await owned;
    ++generation_;
}
"""

# An await followed by `co_return;` inside a try still reaches its handlers; a container bound anew on one
# branch only still holds the one of before the await on the other.
ENDING_IN_TRY_AND_BOUND_ON_ONE_BRANCH = """\
QCoro::Task<> ChannelsController::reload() {
    try {
        auto loading = net().load();
        co_await std::move(loading);
        co_return;
    } catch (...) {
        ++generation_;
    }
}
QCoro::Task<> openIf(QPointer<QWidget> from, bool fresh) {
    auto* c = ui::envOf(from).container();
    co_await nextTick();
    if (fresh) c = ui::envOf(from).container();
    c->read(channelsProvider);
}
QCoro::Task<> openInBlock(QPointer<QWidget> from, bool fresh) {
    auto* c = ui::envOf(from).container();
    co_await nextTick();
    if (fresh) {
        c = ui::envOf(from).container();
    }
    c->read(channelsProvider);
}
QCoro::Task<> openAfterBlock(QPointer<QWidget> from, bool fresh) {
    auto* c = ui::envOf(from).container();
    if (fresh) {
        co_await nextTick();
    }
    c = ui::envOf(from).container();
    c->read(channelsProvider);
}
"""

# The controller held through a capture list: `this` under another name, a reference by a default capture,
# the container bound from a screen.
CAPTURES = """\
void ChannelsController::later() {
    auto run = [ctl = this]() -> QCoro::Task<> {
        co_await nextTick();
        ctl->refresh();
    };
}
void showMenu(QWidget* context) {
    auto& channels = containerOf(context).read(channelsProvider.notifier());
    auto byReference = [&]() -> QCoro::Task<> {
        co_await nextTick();
        channels.refresh();
    };
    auto byValue = [id = QString()]() -> QCoro::Task<> {
        co_await nextTick();
        log(id);
    };
}
QCoro::Task<> openAll(QWidget* w) {
    auto& c = w->container();
    co_await nextTick();
    c.read(channelsProvider);
}
QCoro::Task<> openAgain(QPointer<QWidget> from) {
    auto* c = ui::envOf(from).container();
    co_await nextTick();
    if (!from) co_return;
    c = ui::envOf(from).container();
    c->read(channelsProvider);
}
"""

# A catch (...) around an owned await: it takes the owner's end for an error.
CATCHES = """\
QCoro::Task<> ChannelsController::reload() {
    try {
        auto loading = state::owned(aliveToken(), net().load());
        co_await loading;
    } catch (...) {
        ++generation_;
    }
}
QCoro::Task<> ChannelsController::settle() {
    try {
        auto loading = state::owned(aliveToken(), net().load());
        co_await loading;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        ++generation_;
    }
}
QCoro::Task<> ChannelsController::refreshAll() {
    try {
        auto loading = state::owned(aliveToken(), net().load());
        co_await loading;
    } catch (...) {
        log(QStringLiteral("failed"));
        co_return;
    }
    update([](ChannelsState& s) { s.ready = true; });
}
QCoro::Task<> ChannelsController::settleThenCount() {
    std::exception_ptr failure;
    try {
        co_await settle();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) generation_ = 0;
}
QCoro::Task<> removeOne(QWidget* context, QString id) {
    const state::Owner owner(context);
    try {
        auto removing = state::owned(owner, removeOnServer(id));
        co_await removing;
    } catch (...) {
        context->setEnabled(true);
    }
}
"""


class OwnedAwaitsCheck(unittest.TestCase):
    def test_a_class_with_a_lifetime_of_its_own_holds_this_as_a_controller_does(self):
        with tree({"features/calls/call_session.cpp": SESSION}) as root:
            _, out = run(root, "--list")
            hits = [line for line in out.splitlines() if line.endswith(": this")]
            # Its work is owned by its lifetime: a member used after a plain await is a hit, after an owned
            # await none; a class with no lifetime of its own is not read.
            self.assertEqual(hits, ["features/calls/call_session.cpp: CallSession::join: this"])

    def test_a_class_that_takes_its_lifetime_from_a_base_class_holds_this(self):
        with tree({"features/calls/share_manager.cpp": INHERITED_LIFETIME}) as root:
            _, out = run(root, "--list")
            hits = [line for line in out.splitlines() if line.startswith("features/")]
            # The base's lifetime owns the derived class's work, and the base's fields are its members; a
            # class whose bases keep no lifetime is not read.
            self.assertEqual(hits, ["features/calls/share_manager.cpp: ShareManager::start: this"])

    def test_a_controller_member_coroutine_holds_this(self):
        with tree({"features/channels/channels_controller.cpp": MEMBERS}) as root:
            _, out = run(root, "--list")
            hits = [line for line in out.splitlines() if line.endswith(": this")]
            # A member used after a plain await is a hit, an alive check after it or not (one way: the
            # owned await); a member coroutine that waits only through owned awaits covers its awaiter,
            # a lambda coroutine that captures `this` holds it, one that captures values does not (and its
            # awaits are not the awaits of the function it is written in); a static member holds none.
            self.assertEqual(sorted(hits), [
                "features/channels/channels_controller.cpp: ChannelsController::later/lambda 1: this",
                "features/channels/channels_controller.cpp: ChannelsController::refreshAll: this",
                "features/channels/channels_controller.cpp: ChannelsController::reload: this",
            ])

    def test_a_namespace_named_as_a_member_is_no_use_of_this(self):
        with tree({"features/channels/channels_controller.cpp": NAMESPACE_AFTER}) as root:
            _, out = run(root, "--list")
            # `state::` after the await is the namespace, not the notifier's state().
            self.assertEqual([line for line in out.splitlines() if line.endswith(": this")], [])

    def test_a_controller_used_after_an_await_is_a_hit(self):
        with tree({"features/channels/remove.cpp": HELD_ACROSS}, baseline="") as root:
            code, out = run(root)
            self.assertEqual(code, 1)
            self.assertIn("features/channels/remove.cpp: removeAll: channels", out)

    def test_a_raw_pointer_parameter_used_after_an_await_is_a_hit(self):
        with tree({"features/channels/stop.cpp": POINTER_PARAMETER}) as root:
            _, out = run(root, "--list")
            self.assertIn("features/channels/stop.cpp: stop: channels", out)

    def test_a_use_only_before_or_in_the_await_is_none(self):
        with tree({"features/channels/stop.cpp": BEFORE_ONLY}, baseline="") as root:
            self.assertEqual(run(root)[0], 0)

    def test_waiting_through_the_owned_await_covers_it(self):
        with tree({"features/channels/remove.cpp": OWNED}, baseline="") as root:
            self.assertEqual(run(root)[0], 0)

    def test_a_hit_in_the_baseline_passes_and_an_entry_that_is_no_hit_fails(self):
        with tree({"features/channels/remove.cpp": HELD_ACROSS},
                  baseline="features/channels/remove.cpp: removeAll: channels\n") as root:
            self.assertEqual(run(root)[0], 0)
        with tree({"features/channels/remove.cpp": OWNED},
                  baseline="features/channels/remove.cpp: removeAll: channels\n") as root:
            code, out = run(root)
            self.assertEqual(code, 1)
            self.assertIn("no longer a hit", out)


    def test_a_plain_await_beside_an_owned_one_is_a_hit(self):
        with tree({"features/channels/remove.cpp": OWNED_THEN_PLAIN}) as root:
            _, out = run(root, "--list")
            self.assertIn("features/channels/remove.cpp: removeAll: channels", out)

    def test_a_lambda_coroutine_is_read_with_its_parameters_and_named_by_its_function(self):
        with tree({"features/channels/menu.cpp": LAMBDAS}) as root:
            _, out = run(root, "--list")
            self.assertIn("features/channels/menu.cpp: showMenu/lambda 2: channels", out)
            self.assertIn("1 hits", out)

    def test_another_coroutine_of_a_listed_file_holding_the_same_name_fails(self):
        with tree({"features/channels/remove.cpp": HELD_ACROSS + OTHER_COROUTINE},
                  baseline="features/channels/remove.cpp: removeAll: channels\n") as root:
            code, out = run(root)
            self.assertEqual(code, 1)
            self.assertIn("features/channels/remove.cpp: refreshAll: channels: held across", out)
            self.assertNotIn("no longer a hit", out)

    def test_a_qualifying_namespace_and_an_await_the_coroutine_ends_after_are_no_use(self):
        with tree({"features/channels/channels_controller.cpp": QUALIFIED_AND_ENDING}) as root:
            _, out = run(root, "--list")
            # `state::` names no member; a plain await followed by `co_return;` leads to no use, and the
            # branch after it waits through the owned await.
            self.assertIn("0 hits", out)

    def test_an_await_ending_in_a_try_and_a_name_bound_on_one_branch_are_hits(self):
        with tree({"features/channels/channels_controller.cpp": ENDING_IN_TRY_AND_BOUND_ON_ONE_BRANCH}) as root:
            _, out = run(root, "--list")
            hits = sorted(line for line in out.splitlines() if line.startswith("features/"))
            # The handler runs after the await fails and touches the controller; an assignment under an `if`
            # (braced or not) leaves the old container on the other branch; one the walk reaches whatever
            # branch it took binds it anew.
            self.assertEqual(hits, [
                "features/channels/channels_controller.cpp: ChannelsController::reload: this",
                "features/channels/channels_controller.cpp: openIf: c",
                "features/channels/channels_controller.cpp: openInBlock: c",
            ])

    def test_a_controller_held_through_a_capture_list_is_a_hit(self):
        with tree({"features/channels/menu.cpp": CAPTURES}) as root:
            _, out = run(root, "--list")
            hits = sorted(line for line in out.splitlines() if line.startswith("features/"))
            # `[ctl = this]` holds the controller as `ctl`, `[&]` the enclosing function's reference, and a
            # container bound from `w->container()` is held as a controller is; a value capture holds none,
            # and a container bound anew after the await holds nothing of before it.
            self.assertEqual(hits, [
                "features/channels/menu.cpp: ChannelsController::later/lambda 1: ctl",
                "features/channels/menu.cpp: openAll: c",
                "features/channels/menu.cpp: showMenu/lambda 1: channels",
            ])

    def test_a_catch_all_around_an_owned_await_that_touches_the_owner_is_a_hit(self):
        with tree({"features/channels/channels_controller.cpp": CATCHES}) as root:
            _, out = run(root, "--list")
            hits = sorted(line for line in out.splitlines() if line.startswith("features/"))
            # Without `catch (const state::OwnerGone&) { throw; }` before it, a catch (...) that touches the
            # owner (in its body, or after the try when it goes on) is a hit, also around a member coroutine
            # that waits only through owned awaits, and for a screen named as the owner; one that only ends
            # the coroutine is none.
            self.assertEqual(hits, [
                "features/channels/channels_controller.cpp: ChannelsController::reload: catch (...)",
                "features/channels/channels_controller.cpp: ChannelsController::settleThenCount: catch (...)",
                "features/channels/channels_controller.cpp: removeOne: catch (...)",
            ])

    def test_a_screen_named_after_a_plain_await_without_a_check_is_a_hit(self):
        with tree({"features/settings/scheme_editor.cpp": SCREEN}) as root:
            _, out = run(root, "--list")
            hits = sorted(line for line in out.splitlines() if line.startswith("features/"))
            # An owner made of `this`, or a member reached through `this->`, after a plain await: a hit when
            # nothing checks the screen first (also in the branch taken when it went, and in a lambda
            # coroutine that captures it); none with the owner taken before the await, an owned await, a
            # check that ends the coroutine (also a block that does), or under a check that it lives.
            self.assertEqual(hits, [
                "features/settings/scheme_editor.cpp: SchemeEditor::later/lambda 1: this after await",
                "features/settings/scheme_editor.cpp: SchemeEditor::mark: this after await",
                "features/settings/scheme_editor.cpp: SchemeEditor::pick: this after await",
                "features/settings/scheme_editor.cpp: SchemeEditor::start: this after await",
            ])

    def test_a_screen_named_after_a_plain_await_fails_unless_listed(self):
        with tree({"features/settings/scheme_editor.cpp": SCREEN}, baseline="") as root:
            code, out = run(root)
            self.assertEqual(code, 1)
            self.assertIn("SchemeEditor::pick: this after await: names the object after a plain co_await", out)


if __name__ == "__main__":
    unittest.main()
