// One live message row: a "message:new" of a typical text, made, laid out for the list's width and painted
// (the work of one arrival in an open channel), and the same for a row with a reply, reactions and a photo.
// The repaint of a laid-out row (a frame of scrolling or hover) counts the heap allocations of one paint
// (`mallocs_per_paint`): a row sent from this client with a photo and a file, whose paint reads the
// attachments' addresses.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "core/json/codec.h"
#include "features/chat/list/rows/message_row_item.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

#include "heap_counting.h"

namespace {

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;

UiMessage typical(int n) {
    UiMessage m;
    m.id = QString::number(900000 + n);
    m.conversationId = QStringLiteral("conv-233");
    m.authorId = QStringLiteral("u2");
    m.authorDisplayName = QStringLiteral("Boris Petrov");
    m.createdAt = QStringLiteral("2026-03-05T10:15:00.000Z");
    m.content = QStringLiteral(
                    "Deploy %1 is out: the **cache** fix and the new `retry()` path. Notes are in "
                    "https://ci.example/notes, ping me if anything looks off.")
                    .arg(n);
    return m;
}

UiMessage rich(int n) {
    UiMessage m = typical(n);
    m.editRare().replyTo =
        std::make_shared<const contracts::ReplyPreviewPayload>(contracts::ReplyPreviewPayload::fromJson(
            Json::parse(R"({"id":"1","authorId":"u3","authorDisplayName":"Clara","content":"Is it out?"})")));
    m.reactions = json::List<contracts::ReactionSummaryPayload>({contracts::ReactionSummaryPayload::fromJson(
        Json::parse(R"({"emoji":"👍","count":3,"reactedByMe":true})"))});
    m.attachments = json::List<
        contracts::AttachmentPayload>({contracts::AttachmentPayload::fromJson(Json::parse(
        R"({"id":"a1","url":"/m/a1","filename":"p.jpg","type":"image/jpeg","size":1000,"width":800,"height":500})"))});
    return m;
}

void run(benchmark::State& state, UiMessage (*make)(int)) {
    auto env = std::make_shared<MessageRowEnv>();
    env->myUserId = QStringLiteral("me");
    env->feed = BubbleFeed::serverChannel();
    const ui::Tokens tokens = ui::Tokens::dark();
    QImage target(1200, 600, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (auto _ : state) {
        MessageRow row;
        const UiMessage message = make(++n);
        row.key = message.id;
        row.group = BubbleGroup::single;
        auto item = makeMessageRowItem(row, message, MessageBubbleSpec::of(row, env->feed, false), env);
        const int h = item->layout(1200);
        QPainter p(&target);
        item->paint(p, QRect(0, 0, 1200, h), {}, tokens);
        benchmark::DoNotOptimize(h);
    }
}

UiMessage sentWithFiles(int n) {
    UiMessage m = rich(n);
    m.authorId = QStringLiteral("me");
    m.editRare().clientId = QStringLiteral("client-%1").arg(n);
    m.attachments = m.attachments.appended(contracts::AttachmentPayload::fromJson(Json::parse(
        R"({"id":"a2","url":"/m/a2","filename":"notes.pdf","type":"application/pdf","size":120000})")));
    return m;
}

void BM_RepaintSentRowWithFiles(benchmark::State& state) {
    auto env = std::make_shared<MessageRowEnv>();
    env->myUserId = QStringLiteral("me");
    env->feed = BubbleFeed::serverChannel();
    const ui::Tokens tokens = ui::Tokens::dark();
    QImage target(1200, 600, QImage::Format_ARGB32_Premultiplied);
    MessageRow row;
    const UiMessage message = sentWithFiles(1);
    row.key = message.id;
    row.group = BubbleGroup::single;
    auto item = makeMessageRowItem(row, message, MessageBubbleSpec::of(row, env->feed, false), env);
    const int h = item->layout(1200);
    QPainter p(&target);
    item->paint(p, QRect(0, 0, 1200, h), {}, tokens);  // the first paint fills the caches
    const std::uint64_t before = heapAllocations.load();
    for (auto _ : state) item->paint(p, QRect(0, 0, 1200, h), {}, tokens);
    if (kCountsAllocations)
        state.counters["mallocs_per_paint"] =
            static_cast<double>(heapAllocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_LiveMessageRow(benchmark::State& state) {
    run(state, &typical);
}
void BM_LiveRichMessageRow(benchmark::State& state) {
    run(state, &rich);
}

BENCHMARK(BM_LiveMessageRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveRichMessageRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintSentRowWithFiles)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::loadAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
