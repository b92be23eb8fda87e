#include "plugin/KwParamTable.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwStateWalk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// "validate": the checks a careful host makes of a plug-in, one line each.
namespace
{
const char* const kValidateHelp = R"(usage: stepweave-host validate [--variant stereo|mono]

Runs the checks a careful host makes, on both variants unless one is named: sample rates 44100, 48000, 88200 and
96000 with blocks of 1, 32, 64, 333, 512 and 4096 frames of noise (no NaN, Inf or denormal, no allocation in the
render procedure); state save, load and save again bit-identical, also after random parameter changes; a state
saved while playing with automation loaded into a second instance that goes on as the first; refused states
reported and leaving the instance as it was; automation
of every host parameter in 32-frame sub-blocks; every host parameter showing the plug-in's value after creation, a
program load and a state load; program changes and state loads while audio runs; bypass as a bit-exact copy. Prints one line per check and closes with "N passed, N failed".
)";

struct Tally
{
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    void pass(const std::string& name)
    {
        ++passed;
        std::printf("PASS %s\n", name.c_str());
        std::fflush(stdout);
    }
    void fail(const std::string& name, const std::string& why)
    {
        ++failed;
        std::printf("FAIL %s: %s\n", name.c_str(), why.c_str());
        std::fflush(stdout);
    }
    void skip(const std::string& name, const std::string& why)
    {
        ++skipped;
        std::printf("SKIP %s: %s\n", name.c_str(), why.c_str());
        std::fflush(stdout);
    }
    void check(const std::string& name, const std::string& problem)
    {
        if (problem.empty())
            pass(name);
        else
            fail(name, problem);
    }
};

struct Noise
{
    uint32_t state = 22222u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * 0.5f;
    }
};

// Buffers for one instance; the output is checked after every block.
struct Bench
{
    std::vector<float> in[2];
    std::vector<float> out[2];
    float* inputs[2];
    float* outputs[2];
    Noise noise;
    explicit Bench(int maxBlock)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(static_cast<size_t>(maxBlock), 0.0f);
            out[c].assign(static_cast<size_t>(maxBlock), 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    void fill(int frames)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                in[c][static_cast<size_t>(i)] = noise.next();
    }
    // An empty text when every sample is a normal number or zero.
    std::string problems(int channels, int frames) const
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
            {
                const float v = out[c][static_cast<size_t>(i)];
                if (std::isnan(v))
                    return "NaN in the output";
                if (std::isinf(v))
                    return "Inf in the output";
                if (std::fpclassify(v) == FP_SUBNORMAL)
                    return "denormal in the output";
            }
        return {};
    }
    // Renders frames in blocks; answers the first problem.
    std::string run(KwHostInstance& instance, long frames, int block, std::size_t* allocations,
                    AAX_CMidiPacket* midi = nullptr, uint32_t midiCount = 0)
    {
        for (long done = 0; done < frames; done += block)
        {
            const int n = static_cast<int>(std::min<long>(block, frames - done));
            fill(n);
            instance.render(inputs, outputs, n, midi, midiCount, allocations);
            midi = nullptr;
            midiCount = 0;
            const std::string p = problems(instance.channels(), n);
            if (!p.empty())
                return p + " after " + std::to_string(done) + " frames";
        }
        return {};
    }
};

// Every host parameter's value, through the AAX parameter path.
std::vector<double> parameterValues(const KwHostInstance& instance)
{
    std::vector<double> values;
    for (int index = 0; index < kHostParamCount; ++index)
    {
        double value = -1.0;
        instance.effect()->GetParameterNormalizedValue(std::to_string(index).c_str(), &value);
        values.push_back(value);
    }
    return values;
}

// The header's tempo and rate are those of the moment of saving.
bool sameAfterHeader(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return a.size() == b.size() && a.size() >= 20 && std::equal(a.begin() + 20, a.end(), b.begin() + 20);
}

// Chunks made from a good one that no plug-in of this format may take.
std::vector<std::pair<std::string, std::vector<uint8_t>>> refusedStates(const std::vector<uint8_t>& good)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    std::vector<uint8_t> cut(good.begin(), good.end() - 40);
    bad.emplace_back("cut short", cut);
    std::vector<uint8_t> magic = good;
    magic[16] ^= 1; // the magic word
    bad.emplace_back("with a flipped magic bit", magic);
    std::vector<uint8_t> noise(good.begin(), good.begin() + 20);
    uint32_t r = 99;
    while (noise.size() < good.size())
    {
        r = r * 1664525u + 1013904223u;
        noise.push_back(static_cast<uint8_t>(r >> 24));
    }
    bad.emplace_back("of random words behind its header", noise);
    return bad;
}

std::string allocationProblem(std::size_t allocations)
{
    return allocations ? std::to_string(allocations) + " heap allocations in the render procedure" : std::string();
}

// The variant under test: every check creates its own instances of it.
struct Variant
{
    const KwHostModule& module;
    bool mono;
    std::string name;

    bool create(KwHostInstance& instance, int rate, double tempo, std::string* error) const
    {
        return instance.create(module, mono, rate, tempo, error);
    }
};

// Forty host parameter changes drawn from seed, then a tenth of a second of audio.
void changeParametersAndPlay(KwHostInstance& instance, uint32_t seed)
{
    Bench bench(256);
    uint32_t r = seed;
    for (int k = 0; k < 40; ++k)
    {
        r = r * 1664525u + 1013904223u;
        instance.setParameter(static_cast<int>((r >> 8) % kHostParamCount), static_cast<double>(r >> 9) / 8388607.0);
    }
    bench.run(instance, 4410, 256, nullptr);
}

void checkRatesAndBlocks(const Variant& v, Tally& tally)
{
    std::string error;
    for (int rate : {44100, 48000, 88200, 96000})
    {
        KwHostInstance instance;
        if (!v.create(instance, rate, 120.0, &error))
        {
            tally.fail(v.name + " " + std::to_string(rate) + " Hz: create", error);
            continue;
        }
        for (int block : {1, 32, 64, 333, 512, 4096})
        {
            Bench bench(block);
            std::size_t allocations = 0;
            const long frames = std::max<long>(rate / 5, 4L * block);
            std::string problem = bench.run(instance, frames, block, &allocations);
            if (problem.empty())
                problem = allocationProblem(allocations);
            tally.check(v.name + " " + std::to_string(rate) + " Hz, blocks of " + std::to_string(block) +
                            ": noise in, clean output, no allocation",
                        problem);
        }
    }
}

// Save, load into a fresh instance, save again.
void checkStateRoundTrip(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " state: save, load, save is bit-identical";
    std::string error;
    KwHostInstance first, second;
    std::vector<uint8_t> a, b, c;
    if (!v.create(first, 48000, 120.0, &error) || !v.create(second, 48000, 120.0, &error))
        tally.fail(name, error);
    else if (!first.saveState(&a, &error))
        tally.fail(name, error);
    else if (a.empty())
        tally.skip(name, kKwNoStateReason);
    else if (!second.loadState(a, &error) || !second.saveState(&b, &error) || !first.loadState(a, &error) ||
             !first.saveState(&c, &error))
        tally.fail(name, error);
    else
        tally.check(name, a == b && a == c ? "" : "the saved states differ");
}

void checkStateAfterChanges(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " state after random parameter changes: save, load, save is bit-identical";
    std::string error;
    KwHostInstance first, second;
    std::vector<uint8_t> a, b;
    bool ok = v.create(first, 44100, 128.0, &error) && v.create(second, 44100, 128.0, &error);
    if (ok)
    {
        changeParametersAndPlay(first, 4242);
        ok = first.saveState(&a, &error);
    }
    if (!ok)
        tally.fail(name, error);
    else if (a.empty())
        tally.skip(name, kKwNoStateReason);
    else if (!second.loadState(a, &error) || !second.saveState(&b, &error))
        tally.fail(name, error);
    else
        // The loaded instance has not played, so its header may differ.
        tally.check(name, sameAfterHeader(a, b) ? "" : "the saved states differ");
}

// An instance that loads a state goes on as the one that saved it: A plays with automation of every host parameter
// (in 32-frame sub-blocks, knob-table glides under way), saves; B loads that state at A's song position; both play
// the same blocks, and their states agree after every block.
void checkStateContinuation(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " state saved while playing: a loading instance goes on as the saver";
    std::string error, problem;
    KwHostInstance first, second;
    std::vector<uint8_t> saved, a, b;
    if (!v.create(first, 44100, 120.0, &error) || !v.create(second, 44100, 120.0, &error))
        return tally.fail(name, error);
    Bench benchA(32), benchB(32);
    uint32_t r = 5150;
    for (int block = 0; block < 200; ++block)
    {
        for (int k = 0; k < 4; ++k)
        {
            r = r * 1664525u + 1013904223u;
            first.setParameter(static_cast<int>((r >> 8) % 117), static_cast<double>(r >> 9) / 8388607.0);
        }
        benchA.run(first, 32, 32, nullptr);
    }
    if (!first.saveState(&saved, &error))
        return tally.fail(name, error);
    if (saved.empty())
        return tally.skip(name, kKwNoStateReason);
    if (!second.loadState(saved, &error))
        return tally.fail(name, error);
    second.transport = first.transport;
    benchB.noise = benchA.noise;
    // The states hold every parameter's value and the play state.
    for (int block = 0; block < 400 && problem.empty(); ++block)
    {
        benchA.run(first, 32, 32, nullptr);
        benchB.run(second, 32, 32, nullptr);
        if (!first.saveState(&a, &error) || !second.saveState(&b, &error))
            problem = error;
        else if (!sameAfterHeader(a, b))
            problem = "the states differ " + std::to_string(block + 1) + " blocks after the load";
    }
    tally.check(name, problem);
}

// The first problem among the refused states made from `before`, loaded into the instance that saved it.
std::string refusalProblem(KwHostInstance& instance, const std::vector<uint8_t>& before,
                           const std::vector<double>& valuesBefore)
{
    std::string error, problem;
    std::vector<uint8_t> after;
    std::vector<std::vector<uint8_t>> given;
    for (const auto& bad : refusedStates(before))
    {
        given.push_back(bad.second);
        bool refused = false;
        if (instance.loadState(bad.second, &error, &refused) || !refused)
            problem = "a state " + bad.first + " is not reported as refused";
        else if (parameterValues(instance) != valuesBefore)
            problem = "a refused state " + bad.first + " changed the parameters";
        else if (!instance.saveState(&after, &error))
            problem = error;
        // The plug-in may hand refused bytes back while nothing has changed, so that a re-save keeps them.
        else if (!sameAfterHeader(after, before) && std::find(given.begin(), given.end(), after) == given.end())
            problem = "a refused state " + bad.first + " changed the saved state";
        if (!problem.empty())
            return problem;
    }
    bool refused = false;
    if (!instance.loadState(before, &error, &refused))
        problem = "the state saved before is refused after the refusals";
    return problem;
}

// Holds what the process writes to stderr meanwhile: the messages the plug-in shows for the bad states the
// validator feeds it on purpose are expected, not news for the person running it.
class StderrHeld
{
  public:
    StderrHeld()
    {
        std::fflush(stderr);
        held = std::tmpfile();
        saved = held ? ::dup(STDERR_FILENO) : -1;
        if (saved >= 0)
            ::dup2(::fileno(held), STDERR_FILENO);
    }
    ~StderrHeld() { release(); }
    StderrHeld(const StderrHeld&) = delete;
    StderrHeld& operator=(const StderrHeld&) = delete;

    // Puts stderr back and answers what was written to it.
    std::string release()
    {
        std::string text;
        if (saved < 0)
            return text;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
        std::rewind(held);
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, held)) > 0)
            text.append(buffer, n);
        std::fclose(held);
        held = nullptr;
        return text;
    }

  private:
    std::FILE* held = nullptr;
    int saved = -1;
};

// A refused state: the plug-in says so, and the instance keeps its parameters and state.
void checkRefusedStates(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " a refused state is reported and leaves the instance as it was";
    std::string error;
    KwHostInstance instance;
    std::vector<uint8_t> before;
    std::vector<double> valuesBefore;
    bool ok = v.create(instance, 44100, 120.0, &error);
    if (ok)
    {
        changeParametersAndPlay(instance, 777);
        valuesBefore = parameterValues(instance);
        ok = instance.saveState(&before, &error);
    }
    if (!ok)
        tally.fail(name, error);
    else if (before.size() < 64)
        tally.skip(name, kKwNoStateReason);
    else
    {
        StderrHeld messages;
        std::string problem = refusalProblem(instance, before, valuesBefore);
        const std::string shown = messages.release();
        if (!problem.empty() && !shown.empty())
            problem += "; the plug-in said: " + shown.substr(0, shown.find('\n'));
        tally.check(name, problem);
    }
}

void checkAutomation(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " automation of every host parameter in 32-frame sub-blocks";
    std::string error;
    KwHostInstance instance;
    if (!v.create(instance, 44100, 120.0, &error))
    {
        tally.fail(name, error);
        return;
    }
    Bench bench(32);
    std::size_t allocations = 0;
    std::string problem;
    for (int index = 0; index < kHostParamCount && problem.empty(); ++index)
    {
        for (int step = 0; step <= 8 && problem.empty(); ++step)
        {
            if (!instance.setParameter(index, step / 8.0))
                problem = "host parameter " + std::to_string(index) + " is refused";
            else
                problem = bench.run(instance, 32, 32, &allocations);
        }
    }
    if (problem.empty())
        problem = allocationProblem(allocations);
    tally.check(name, problem);
}

// The MIDI of block blockIndex of the busy-host run: a program change every 100 blocks, else every 37th block
// 300 notes on and off; answers the packet count.
uint32_t midiForBlock(int blockIndex, std::vector<AAX_CMidiPacket>& packets)
{
    if (blockIndex % 100 == 0)
    {
        packets[0] = AAX_CMidiPacket{};
        packets[0].mLength = 2;
        packets[0].mData[0] = 0xC0;
        packets[0].mData[1] = static_cast<uint8_t>(blockIndex / 100);
        return 1;
    }
    if (blockIndex % 37 == 0)
    {
        for (uint32_t k = 0; k < 300; ++k)
        {
            packets[k] = AAX_CMidiPacket{};
            packets[k].mTimestamp = k % 64;
            packets[k].mLength = 3;
            packets[k].mData[0] = static_cast<uint8_t>(k % 2 ? 0x80 : 0x90);
            packets[k].mData[1] = static_cast<uint8_t>(36 + k % 24);
            packets[k].mData[2] = 100;
        }
        return 300;
    }
    return 0;
}

// The transport of the busy-host run: a four-beat cycle from the second beat, a stop, then playing again at
// another tempo.
void changeTransport(KwHostInstance& instance, int blockIndex)
{
    if (blockIndex == 300)
    {
        instance.transport.looping = true;
        instance.transport.loopStartTick = KwHostInstance::kTicksPerQuarter;
        instance.transport.loopEndTick = 5LL * KwHostInstance::kTicksPerQuarter;
    }
    if (blockIndex == 600)
        instance.transport.playing = false;
    if (blockIndex == 700)
    {
        instance.transport.playing = true;
        instance.transport.tempo = 174.0;
    }
}

// The first host parameter whose value is not what the plug-in holds (a switch shows on from 0.5), or empty;
// `missing` when the module does not tell its plug-in's values.
std::string parameterMismatch(const KwHostInstance& instance, bool* missing)
{
    *missing = false;
    const AAX_CParameterManager& list = instance.effect()->Parameters();
    for (int index = 0; index < kHostParamCount; ++index)
    {
        const std::string id = std::to_string(index);
        float held = 0.0f;
        double shown = -1.0;
        const AAX_IParameter* parameter = list.GetParameterByID(id.c_str());
        if (!instance.pluginValue(index, &held))
            return *missing = true, "the module does not tell its plug-in's values";
        if (!parameter || instance.effect()->GetParameterNormalizedValue(id.c_str(), &shown) != AAX_SUCCESS)
            return "host parameter " + id + " is missing";
        const double unit = held >= 0.0f ? (held <= 1.0f ? held : 1.0) : 0.0;
        const double expected = parameter->IsBool() ? (unit >= 0.5 ? 1.0 : 0.0) : unit;
        if (!(std::fabs(shown - expected) <= 1e-6))
        {
            char text[160];
            std::snprintf(text, sizeof text, "host parameter %d shows %.9g, the plug-in holds %.9g", index, shown,
                          static_cast<double>(held));
            return text;
        }
    }
    return {};
}

// The host's parameters show the plug-in's values after creation, a program load and a state load: a host's
// automation lanes and displays start from them.
void checkParametersShowPluginValues(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " host parameters show the plug-in's values after creation, a program load "
                                      "and a state load";
    std::string error;
    KwHostInstance instance, source, loader;
    if (!v.create(instance, 44100, 120.0, &error) || !v.create(source, 44100, 120.0, &error) ||
        !v.create(loader, 44100, 120.0, &error))
        return tally.fail(name, error);
    bool missing = false;
    std::string problem = parameterMismatch(instance, &missing);
    if (missing)
        return tally.skip(name, problem);
    if (!problem.empty())
        return tally.fail(name, problem + " after creation");

    // A program: every host parameter of another instance moved, saved and named as a program file is.
    uint32_t r = 9091;
    for (int index = 0; index < kHostParamCount; ++index)
    {
        r = r * 1664525u + 1013904223u;
        source.setParameter(index, static_cast<double>(r >> 9) / 8388607.0);
    }
    Bench bench(256);
    bench.run(source, 2048, 256, nullptr);
    std::vector<uint8_t> program, state;
    if (!source.saveState(&program, &error))
        return tally.fail(name, error);
    kwNameProgramChunk(&program, "validate");
    if (!instance.loadState(program, &error))
        return tally.fail(name, "the program was refused: " + error);
    if (problem = parameterMismatch(instance, &missing); !problem.empty())
        return tally.fail(name, problem + " after a program load");

    // A state saved after automation and audio, into the instance and into a fresh one.
    changeParametersAndPlay(loader, 31337);
    if (!loader.saveState(&state, &error))
        return tally.fail(name, error);
    KwHostInstance fresh;
    if (!v.create(fresh, 44100, 120.0, &error))
        return tally.fail(name, error);
    for (KwHostInstance* target : {&instance, &fresh})
    {
        if (!target->loadState(state, &error))
            return tally.fail(name, "the state was refused: " + error);
        if (problem = parameterMismatch(*target, &missing); !problem.empty())
            return tally.fail(name, problem + " after a state load");
    }
    tally.pass(name);
}

// MIDI, transport and program changes, and state loads from another thread, while audio runs.
void checkWhileAudioRuns(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " program changes, MIDI, transport changes and state loads while audio runs";
    std::string error;
    KwHostInstance instance;
    std::vector<uint8_t> saved;
    if (!v.create(instance, 48000, 120.0, &error) || !instance.saveState(&saved, &error))
    {
        tally.fail(name, error);
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread loader(
        [&]
        {
            std::string e;
            while (!stop.load() && !saved.empty() && loads.load() < 20)
            {
                instance.loadState(saved, &e);
                ++loads;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    Bench bench(64);
    std::vector<AAX_CMidiPacket> packets(300);
    std::string problem;
    for (int blockIndex = 0; blockIndex < 1500 && problem.empty(); ++blockIndex)
    {
        const uint32_t count = midiForBlock(blockIndex, packets);
        changeTransport(instance, blockIndex);
        problem = bench.run(instance, 64, 64, nullptr, count ? packets.data() : nullptr, count);
    }
    stop = true;
    loader.join();
    tally.check(name, problem);
}

// Bypass: the output is the input, bit for bit.
void checkBypass(const Variant& v, Tally& tally)
{
    const std::string name = v.name + " bypass is a bit-exact copy";
    std::string error;
    KwHostInstance instance;
    if (!v.create(instance, 44100, 120.0, &error))
    {
        tally.fail(name, error);
        return;
    }
    instance.setBypass(true);
    Bench bench(333);
    std::string problem;
    std::size_t allocations = 0;
    for (int round = 0; round < 20 && problem.empty(); ++round)
    {
        bench.fill(333);
        bench.in[0][7] = 1e-40f; // a denormal input is copied as it is
        instance.render(bench.inputs, bench.outputs, 333, nullptr, 0, &allocations);
        for (int c = 0; c < instance.channels(); ++c)
            if (std::memcmp(bench.in[c].data(), bench.out[c].data(), 333 * sizeof(float)) != 0)
                problem = "the output differs from the input in channel " + std::to_string(c);
    }
    if (problem.empty())
        problem = allocationProblem(allocations);
    tally.check(name, problem);
}

// What a host sees of the module before it creates an instance, and the allocation hook the render checks rely on.
void checkModule(const KwHostModule& module, Tally& tally)
{
    std::string problem;
    for (const auto& entry : module.entryResults)
    {
        const bool expectedFailure = entry.first == "ACFRegisterComponent"; // the module has no other component
        if ((entry.second != 0) != expectedFailure)
            problem += entry.first + " answered " + std::to_string(entry.second) + "; ";
    }
    tally.check("module entry points answer as a host expects (" + module.path + ")", problem);

    const AAX_CEffectDescriptor* effect = module.effect();
    std::string described;
    if (module.collection()->Effects().size() != 1 || effect->Components().size() != 2)
        described = "not one effect with two components";
    else if (!effect->ProcPtr(kAAX_ProcPtrID_Create_EffectParameters))
        described = "no create procedure";
    else
    {
        const AAX_CComponentDescriptor* m = module.component(true);
        const AAX_CComponentDescriptor* s = module.component(false);
        if (!m || !s)
            described = "no mono or no stereo component";
        else if (static_cast<uint32_t>(m->ProcessProperties()->Get(AAX_eProperty_PlugInID_Native)) !=
                     AAX_FourCC('H', 'M', 'R', 'F') ||
                 static_cast<uint32_t>(s->ProcessProperties()->Get(AAX_eProperty_PlugInID_Native)) !=
                     AAX_FourCC('H', 'S', 'R', 'F'))
            described = "unexpected plug-in ids";
    }
    tally.check("description: one effect with a mono and a stereo component", described);

    // The hook must see the module's own allocations, or the render checks that follow would prove nothing.
    std::string error;
    KwHostInstance probe;
    kwHostStartCounting();
    const bool created = probe.create(module, false, 44100, 120.0, &error);
    const std::size_t seen = kwHostStopCounting();
    tally.check("the allocation hook counts the module's allocations",
                !created ? error : (seen > 0 ? "" : "no allocation seen while an instance was created"));
}

// The checks of one variant, in the order their lines are printed.
void validateVariant(const KwHostModule& module, bool mono, Tally& tally)
{
    using Check = void (*)(const Variant&, Tally&);
    static constexpr Check kChecks[] = {
        checkRatesAndBlocks, checkStateRoundTrip, checkStateAfterChanges,          checkStateContinuation,
        checkRefusedStates,  checkAutomation,     checkParametersShowPluginValues, checkWhileAudioRuns,
        checkBypass};
    const Variant variant{module, mono, mono ? "mono" : "stereo"};
    for (const Check check : kChecks)
        check(variant, tally);
}
} // namespace

int kwValidate(int argc, char** argv)
{
    bool doMono = true, doStereo = true;
    for (int i = 0; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
        {
            std::fputs(kValidateHelp, stdout);
            return 0;
        }
        if (a == "--variant" && i + 1 < argc)
        {
            const std::string v = argv[++i];
            if (v != "mono" && v != "stereo")
            {
                std::fprintf(stderr, "stepweave-host: --variant is stereo or mono\n");
                return 2;
            }
            doMono = v == "mono";
            doStereo = v == "stereo";
            continue;
        }
        std::fprintf(stderr, "stepweave-host: %s\n",
                     a == "--variant" ? "--variant needs a value" : ("unknown option " + a).c_str());
        return 2;
    }

    Tally tally;
    KwHostModule module;
    std::string error;
    if (!module.load(&error))
    {
        tally.fail("module loads and registers", error);
    }
    else
    {
        checkModule(module, tally);
        if (doStereo)
            validateVariant(module, false, tally);
        if (doMono)
            validateVariant(module, true, tally);
    }
    if (tally.skipped)
        std::printf("%d skipped\n", tally.skipped);
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed ? 1 : 0;
}
