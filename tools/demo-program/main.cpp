// Writes the demo program: a whole-program preset in which several lanes open at different steps of the bar; with
// --every-lane, the program in which all fourteen lanes are open over the whole loop.
// Usage: stepweave-demo-program [--every-lane] OUT.kwe

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "platform/win/KwFileWriter.h"
#include "platform/win/KwSpecialFolders.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/KwUniClient.h"
#include "tools/demo-program/KwDemoProgram.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostSignals.h"
#include "tools/stepweave-host/KwHostStdout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kProgram = "stepweave-demo-program";

VstIntPtr quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

void fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// The host's checks of an output, before anything is written: a settings file the user named that cannot serve
// (the default place's problem the settings say themselves, and the run goes on), then the output (no input of any
// run, not a file of another kind, a target the rename can replace). The exit code of a refusal, or 0.
int checkBeforeWriting(const std::string& path)
{
    if (const std::string problem = settingsFileRefusal(); !problem.empty())
        return fail(problem), 1;
    if (const std::string refused = kwOutputsError({}, {{"the output", path, KwOutputKind::program, kProgram}});
        !refused.empty())
        return fail(refused), 2;
    std::string error;
    if (!kwCheckWritable(path, &error))
        return fail(error), 1;
    return 0;
}

int writeDemoProgram(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf("usage: stepweave-demo-program [--every-lane] OUT.kwe\n"
                    "Writes the demo program to OUT.kwe; with --every-lane, the program in which all fourteen lanes\n"
                    "are open over the whole loop (a stress program).\n");
        return 0;
    }
    const bool everyLane = argc == 3 && std::strcmp(argv[1], "--every-lane") == 0;
    if (argc != 2 + (everyLane ? 1 : 0) || argv[argc - 1][0] == '-')
    {
        std::fprintf(stderr, "usage: stepweave-demo-program [--every-lane] OUT.kwe\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    if (const int refused = checkBeforeWriting(path); refused != 0)
        return refused;
    auto client = std::make_unique<KwUniClient>(quietHost, 0, 0);
    const int refused = everyLane ? applyEveryLaneProgram(*client) : applyDemoProgram(*client);
    if (refused >= 0)
    {
        fail("could not place a zone in lane " + std::to_string(refused));
        return 1;
    }
    // The whole program as the preset writer lays it out, through the one file writer: the file is the old one or
    // the whole new one, and a failure says the system's reason.
    KwChunk chunk;
    client->sectionPresetHost().writePresetFile(chunk, 0, nullptr);
    const uint64_t words = std::min<uint64_t>(chunk.position, chunk.byteSize() / 4);
    if (chunk.hasFailed() || chunk.words == nullptr || words < kChunkHeaderWords)
    {
        fail(std::string("cannot write ") + path + ": the program could not be laid out");
        return 1;
    }
    std::string error;
    if (!KwFileWriter::writeFile(path, chunk.words, words * 4, &error))
    {
        fail(error);
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The host's signal clean-up, from the start: a signal during a write (the settings' or the program's) leaves
    // no temporary file, and the file-size limit's signal fails the write with its reason instead of ending the run.
    kwInstallSignalCleanup();
    kwWatchStdout();
    return kwEndStdout(writeDemoProgram(argc, argv), kProgram);
}
