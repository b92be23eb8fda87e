/*
 * Declares the C record a VST 2.4 host and plug-in share, and the plain records passed through it.
 * The host reaches the plug-in only through the function pointers in AEffect, above all the
 * dispatcher keyed by AEffectOpcodes. The plug-in answers through the audioMasterCallback keyed by
 * AudioMasterOpcodes; both calls carry the same six arguments, whose meaning each opcode decides.
 * Bit enums fill the flags fields of AEffect, VstTimeInfo, VstParameterProperties and
 * VstPinProperties, and fixed-length character arrays carry every string.
 */
#pragma once

// Our own stand-in for the VST 2.4 effect record and its plain records: the shapes and numbers the plug-in object
// and the host adapter exchange. Opcode and flag values the system relies on are fixed; layout is ours.

#include <cstdint>

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstInt64 = int64_t;
using VstIntPtr = intptr_t;

// Declared ahead because the callback types below take an AEffect pointer before the record is
// defined.
struct AEffect;

// any thread: the host's answer to a plug-in request
using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt);

using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// The record's seven further callbacks: five plain notifications, a flag query and a bit test.
using AEffectMakerProc = void (*)(AEffect* effect);
using AEffectMakerQueryProc = VstIntPtr (*)(AEffect* effect);
using AEffectMakerBitProc = VstIntPtr (*)(AEffect* effect, VstInt32 bit);

// Packs four characters into one 32-bit value, the first character in the top byte: bytes 1, 2, 3
// and 4 give 0x01020304. Each char passes through uint8_t first, so a negative char can't spread
// sign bits into the higher bytes.
constexpr VstInt32 kVstFourCC(char a, char b, char c, char d)
{
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// AudioEffect's constructor stores this in the record's magic field.
constexpr VstInt32 kEffectMagic = kVstFourCC('V', 's', 't', 'P');
constexpr VstInt32 kVstVersion = 2400;

enum VstAEffectFlags : VstInt32
{
    // Set or cleared by AudioEffect::setEditor as an editor is given or removed.
    effFlagsHasEditor = 1 << 0,
    // Set by AudioEffect's constructor and toggled by canProcessReplacing.
    effFlagsCanReplacing = 1 << 4,
    // Toggled by AudioEffect::programsAreChunks.
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

struct AEffect
{
    VstInt32 magic = 0;
    AEffectDispatcherProc dispatcher = nullptr;
    AEffectProcessProc process = nullptr;
    AEffectSetParameterProc setParameter = nullptr;
    AEffectGetParameterProc getParameter = nullptr;
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    VstInt32 numInputs = 0;
    VstInt32 numOutputs = 0;
    VstInt32 flags = 0;
    VstIntPtr resvd1 = 0;
    VstIntPtr resvd2 = 0;
    VstInt32 initialDelay = 0;
    VstInt32 realQualities = 0;
    VstInt32 offQualities = 0;
    float ioRatio = 0.0f;
    // Back-pointer to the owning AudioEffect, through which every callback trampoline finds its
    // object; while it is null they do nothing or answer 0.
    void* object = nullptr;
    void* user = nullptr;
    VstInt32 uniqueID = 0;
    VstInt32 version = 0;
    // AudioEffect points both process and this slot at the same trampoline.
    AEffectProcessProc processReplacing = nullptr;
    AEffectProcessDoubleProc processDoubleReplacing = nullptr;
    // Reserved bytes, zeroed by the initialiser; their fixed size keeps the further callbacks at a
    // fixed offset after them.
    char future[56] = {};
    // The further callbacks after the reserved block, in the order of the operations they reach.
    AEffectMakerProc undo = nullptr;
    AEffectMakerProc redo = nullptr;
    AEffectMakerProc notifyEditor = nullptr;
    AEffectMakerProc openManual = nullptr;
    AEffectMakerProc makerHook = nullptr;
    AEffectMakerQueryProc editorFlag = nullptr;
    AEffectMakerBitProc testEditorBit = nullptr;
};

// Requests a host makes of the plug-in through the dispatcher.
enum AEffectOpcodes : VstInt32
{
    // The base AudioEffect::dispatcher serves the opcodes from effOpen through effSetChunk and
    // answers 0 to every later one; gaps in the numbering are opcodes this header does not name.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Requests a plug-in makes of its host through the host callback.
enum AudioMasterOpcodes : VstInt32
{
    // AudioEffect::setParameterAutomated sends this with the parameter index and carries the value
    // in opt.
    audioMasterAutomate = 0,
    // getMasterVersion asks this and treats an answer of 0 as version 1.
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
};

enum VstPlugCategory : VstInt32
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

// Fixed string lengths of the records below, terminator included.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;
// Sizes the label arrays of both VstParameterProperties and VstPinProperties.
constexpr int kVstMaxLabelLen = 64;
// Sizes the shortLabel arrays of both property records.
constexpr int kVstMaxShortLabelLen = 8;

// Window rectangle in pixels; 16-bit fields cap each coordinate at 32767.
struct ERect
{
    VstInt16 top = 0;
    VstInt16 left = 0;
    VstInt16 bottom = 0;
    VstInt16 right = 0;
};

// Each bit ending in Valid marks the matching VstTimeInfo field as filled in; the others describe
// transport and automation state.
enum VstTimeInfoFlags : VstInt32
{
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

struct VstTimeInfo
{
    double samplePos = 0.0;
    double sampleRate = 0.0;
    double nanoSeconds = 0.0;
    double ppqPos = 0.0;
    double tempo = 0.0;
    double barStartPos = 0.0;
    double cycleStartPos = 0.0;
    double cycleEndPos = 0.0;
    VstInt32 timeSigNumerator = 0;
    VstInt32 timeSigDenominator = 0;
    VstInt32 smpteOffset = 0;
    VstInt32 smpteFrameRate = 0;
    VstInt32 samplesToNextClock = 0;
    VstInt32 flags = 0;
};

enum VstEventTypes : VstInt32
{
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// Generic event header: type tells which concrete record, such as VstMidiEvent, the pointer really
// reaches, and byteSize gives that record's length.
struct VstEvent
{
    VstInt32 type = 0;
    VstInt32 byteSize = 0;
    VstInt32 deltaFrames = 0;
    VstInt32 flags = 0;
    char data[16] = {};
};

// Begins with the same four fields as VstEvent, so a VstEvent pointer whose type is kVstMidiType
// can be read as this record.
struct VstMidiEvent
{
    VstInt32 type = kVstMidiType;
    // Fills in its own size by default, so a record built here announces the right length.
    VstInt32 byteSize = sizeof(VstMidiEvent);
    VstInt32 deltaFrames = 0;
    VstInt32 flags = 0;
    VstInt32 noteLength = 0;
    VstInt32 noteOffset = 0;
    char midiData[4] = {};
    char detune = 0;
    char noteOffVelocity = 0;
    char reserved1 = 0;
    char reserved2 = 0;
};

// An event list of fixed capacity: readers must still bound numEvents by kCapacity, since the count comes from
// the host.
struct VstEvents
{
    static constexpr VstInt32 kCapacity = 256;
    VstInt32 numEvents = 0;
    VstIntPtr reserved = 0;
    // Only the first numEvents entries are meaningful, each read through its type before use.
    VstEvent* events[kCapacity] = {};
};

enum VstParameterFlags : VstInt32
{
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties
{
    float stepFloat = 0.0f;
    float smallStepFloat = 0.0f;
    float largeStepFloat = 0.0f;
    char label[kVstMaxLabelLen] = {};
    // VstParameterFlags bits decide which fields below apply; for example, minInteger and
    // maxInteger count only when kVstParameterUsesIntegerMinMax is set.
    VstInt32 flags = 0;
    VstInt32 minInteger = 0;
    VstInt32 maxInteger = 0;
    VstInt32 stepInteger = 0;
    VstInt32 largeStepInteger = 0;
    char shortLabel[kVstMaxShortLabelLen] = {};
    VstInt16 displayIndex = 0;
    VstInt16 category = 0;
    VstInt16 numParametersInCategory = 0;
    VstInt16 reserved = 0;
    char categoryLabel[24] = {};
    char future[16] = {};
};

enum VstPinPropertiesFlags : VstInt32
{
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// Describes one input or output pin; flags holds VstPinPropertiesFlags bits.
struct VstPinProperties
{
    char label[kVstMaxLabelLen] = {};
    VstInt32 flags = 0;
    VstInt32 arrangementType = 0;
    char shortLabel[kVstMaxShortLabelLen] = {};
    char future[48] = {};
};
