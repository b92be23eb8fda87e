// Writes the demo program: a whole-program preset in which several lanes open at different steps of the bar; with
// --every-lane, the program in which all fourteen lanes are open over the whole loop.
// Usage: stepweave-demo-program [--every-lane] OUT.kwe

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "platform/win/KwFileWriter.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/KwUniClient.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
VstIntPtr quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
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
    auto client = std::make_unique<KwUniClient>(quietHost, 0, 0);
    const int refused = everyLane ? applyEveryLaneProgram(*client) : applyDemoProgram(*client);
    if (refused >= 0)
    {
        std::fprintf(stderr, "stepweave-demo-program: could not place a zone in lane %d\n", refused);
        return 1;
    }
    // The whole program as the preset writer lays it out, through the one file writer: the file is the old one or
    // the whole new one, and a failure says the system's reason.
    KwChunk chunk;
    client->sectionPresetHost().writePresetFile(chunk, 0, nullptr);
    const uint64_t words = std::min<uint64_t>(chunk.position, chunk.byteSize() / 4);
    if (chunk.hasFailed() || chunk.words == nullptr || words < kChunkHeaderWords)
    {
        std::fprintf(stderr, "stepweave-demo-program: cannot write %s: the program could not be laid out\n", path);
        return 1;
    }
    std::string error;
    if (!KwFileWriter::writeFile(path, chunk.words, words * 4, &error))
    {
        std::fprintf(stderr, "stepweave-demo-program: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
