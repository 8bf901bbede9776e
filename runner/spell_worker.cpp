#include "spell_worker.h"

#include <QMetaObject>

namespace talemo::runner {

SpellWorker::SpellWorker(EngineFactory factory) : factory_(std::move(factory)) {
    thread_ = std::thread([this] { loop(); });
}

SpellWorker::~SpellWorker() {
    ending_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Answers still queued for the UI thread go with the relay.
}

void SpellWorker::post(std::function<void()> onUiThread) {
    QMetaObject::invokeMethod(&relay_, std::move(onUiThread), Qt::QueuedConnection);
}

void SpellWorker::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SpellWorker::loop() {
    std::unique_ptr<SpellEngine> engine;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        const Flag dropped = job.dropped;
        const auto stop = [this, dropped] { return ending_.load() || (dropped && dropped->load()); };
        if (stop()) {
            if (job.onDrop) post(std::move(job.onDrop));
            continue;
        }
        if (!engine) engine = factory_();
        job.run(*engine, stop);
    }
}

void SpellWorker::check(QString text, QString field,
                        std::function<void(std::optional<std::vector<SpellIssue>>)> done) {
    cancel(field);
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    if (!field.isEmpty()) latest_.insert(field, dropped);
    // The field's entry goes once its newest check answered.
    auto finish = [this, field, dropped, done](std::optional<std::vector<SpellIssue>> issues) {
        if (latest_.value(field) == dropped) latest_.remove(field);
        done(std::move(issues));
    };
    Job job;
    job.dropped = dropped;
    job.onDrop = [finish] { finish(std::nullopt); };
    job.run = [this, text = std::move(text), finish](SpellEngine& engine, const std::function<bool()>& stop) {
        std::vector<SpellIssue> issues = engine.check(text, stop);
        if (stop()) {
            post([finish] { finish(std::nullopt); });
        } else {
            post([finish, issues = std::move(issues)] { finish(issues); });
        }
    };
    enqueue(std::move(job));
}

void SpellWorker::cancel(const QString& field) {
    if (field.isEmpty()) return;
    if (const Flag flag = latest_.take(field)) *flag = true;
}

void SpellWorker::suggest(QString word, std::function<void(QStringList)> done) {
    Job job;
    job.run = [this, word = std::move(word), done](SpellEngine& engine, const std::function<bool()>&) {
        post([done, suggestions = engine.suggest(word)] { done(suggestions); });
    };
    enqueue(std::move(job));
}

void SpellWorker::languages(std::function<void(QStringList)> done) {
    Job job;
    job.run = [this, done](SpellEngine& engine, const std::function<bool()>&) {
        post([done, tags = engine.languages()] { done(tags); });
    };
    enqueue(std::move(job));
}

void SpellWorker::add(QString word) {
    Job job;
    job.run = [word = std::move(word)](SpellEngine& engine, const std::function<bool()>&) {
        engine.add(word);
    };
    enqueue(std::move(job));
}

}  // namespace talemo::runner
