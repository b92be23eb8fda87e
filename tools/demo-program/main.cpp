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

constexpr const char* kUsage = "usage: stepweave-demo-program [--every-lane] OUT.kwe\n";

// The command line: --help, --every-lane and one output. What is wrong with it, in the host's words, or empty.
struct Arguments
{
    bool help = false;
    bool everyLane = false;
    std::string out;
};

std::string parseArguments(int argc, char** argv, Arguments* a)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            a->help = true;
        else if (arg == "--every-lane")
            a->everyLane = true;
        else if (arg[0] == '-')
            return "unknown option " + arg;
        else if (a->out.empty())
            a->out = arg;
        else
            return "one file only: " + arg;
    }
    if (!a->help && a->out.empty())
        return "no file given";
    return {};
}

int writeDemoProgram(int argc, char** argv)
{
    Arguments arguments;
    if (const std::string wrong = parseArguments(argc, argv, &arguments); !wrong.empty())
    {
        fail(wrong);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (arguments.help)
    {
        std::printf("%sWrites the demo program to OUT.kwe; with --every-lane, the program in which all fourteen lanes\n"
                    "are open over the whole loop (a stress program).\n",
                    kUsage);
        return 0;
    }
    const bool everyLane = arguments.everyLane;
    const char* path = arguments.out.c_str();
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
