// The code pages a call loaded, given back after it: those of the WebRTC element's stack the engine hold's
// start loaded go too, and none goes while another pipeline still runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/platform/file_pages.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/media/media_pipeline.h"
#include "run_task.h"

namespace talemo::voice {
namespace {

using namespace std::chrono_literals;

std::size_t residentOf(const std::vector<std::string>& files) {
    return platform::fileResidence(files).resident;
}

// The media framework's plugins this process maps, sorted.
std::vector<std::string> pluginFiles() {
    std::vector<std::string> plugins;
    for (const std::string& file : platform::mappedFiles())
        if (file.find("/gstreamer-1.0/") != std::string::npos) plugins.push_back(file);
    return plugins;
}

}  // namespace

TEST(CallCodePages, TheStackTheEngineHoldsStartLoadedIsGivenBackAfterACall) {
    AudioEngineHold::resetForTests();
    test::runTask(AudioEngineHold::start(), 30s);
    ASSERT_TRUE(AudioEngineHold::held());
    const std::vector<std::string> stack = platform::objectFiles(AudioEngineHold::startObjects());
    ASSERT_FALSE(stack.empty()) << "the engine hold's start loaded nothing";

    {
        media::MediaPipeline call(true);
        call.start({}, false);
        test::spinFor(300ms);
        const std::size_t inCall = residentOf(stack);
        ASSERT_GT(inCall, 0u);
        call.stop();
        EXPECT_TRUE(test::spinUntil([&] { return residentOf(stack) < inCall / 2; }, 10s))
            << "the WebRTC element's stack kept " << residentOf(stack) << " of " << inCall
            << " bytes resident after the call";
    }
    AudioEngineHold::resetForTests();
}

TEST(CallCodePagesOfPipelines, ACallsCodeStaysWhileAnotherPipelineRunsAndGoesWithTheLast) {
    media::MediaPipeline first(true);
    media::MediaPipeline second(true);
    first.start({}, false);
    second.start({}, false);
    test::spinFor(300ms);
    const std::vector<std::string> plugins = pluginFiles();
    ASSERT_FALSE(plugins.empty());
    const std::size_t running = residentOf(plugins);
    ASSERT_GT(running, 0u);

    first.stop();
    // The end is made on a worker; the pages, once given back, are not read back by an idle pipeline.
    test::spinFor(2s);
    EXPECT_GE(residentOf(plugins), running - running / 5)
        << "the plugins' code was given back while a pipeline still ran";

    second.stop();
    EXPECT_TRUE(test::spinUntil([&] { return residentOf(plugins) < running / 2; }, 10s))
        << "the plugins kept " << residentOf(plugins) << " of " << running
        << " bytes resident after the last pipeline ended";
}

}  // namespace talemo::voice
