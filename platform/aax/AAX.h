#pragma once

// Our own stand-in for the AAX host interface: the types, identifiers and numbers that the host adapter passes
// to the host and relies on. Values the adapter depends on are fixed; everything else is ours.

#include <cstddef>
#include <cstdint>
#include <string>

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CParamID = const char*;
using AAX_CFieldIndex = int32_t;
using AAX_CProcPtrID = int32_t;
using AAX_CSampleRate = double;
using AAX_CPropertyValue = int32_t;
using AAX_EProperty = int32_t;

constexpr AAX_CTypeID AAX_FourCC(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// Results. Success, the null-object error and the missing-chunk answer are what hosts see of the adapter.
enum AAX_EError : AAX_Result
{
    AAX_SUCCESS = 0,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_UNKNOWN_PARAMETER = -20101,
    AAX_ERROR_UNKNOWN_CHUNK = -20102,
    AAX_ERROR_NOT_IMPLEMENTED = -20103,
    AAX_ERROR_EXCEPTION = -20104,
    AAX_ERROR_INVALID_ARGUMENT = -20105,
    AAX_RESULT_NO_CACHED_CHUNK = 20700,
};

// Properties of components and effects.
enum AAX_EProperties : AAX_EProperty
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_UsesClientGUI = 151,
};

enum AAX_EStemFormat : int32_t
{
    AAX_eStemFormat_Mono = 1,
    AAX_eStemFormat_Stereo = 0x10002,
};

constexpr int32_t AAX_StemChannelCount(int32_t stemFormat)
{
    return stemFormat & 0xFFFF;
}

constexpr uint32_t AAX_ePlugInCategory_Effect = 0x2000;

enum AAX_EDataInPortType : int32_t
{
    AAX_eDataInPortType_Buffered = 0,
    AAX_eDataInPortType_Unbuffered = 1,
};

enum AAX_EMIDINodeType : int32_t
{
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
};

enum AAX_EProcPtrID : AAX_CProcPtrID
{
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
};

enum AAX_EParameterType : int32_t
{
    AAX_eParameterType_Discrete = 0,
    AAX_eParameterType_Continuous = 1,
};

enum AAX_EUpdateSource : int32_t
{
    AAX_eUpdateSource_Unspecified = 0,
    AAX_eUpdateSource_Parameter = 1,
    AAX_eUpdateSource_Chunk = 2,
    AAX_eUpdateSource_Delegate = 3,
};

// The identifier under which the SDK base class knows the master bypass.
inline constexpr const char* cDefaultMasterBypassID = "MasterBypassID";

// A text the SDK hands across its interfaces.
class AAX_CString
{
  public:
    AAX_CString() = default;
    AAX_CString(const char* text) : value(text ? text : "") {}
    const char* Get() const { return value.c_str(); }
    void Set(const char* text) { value = text ? text : ""; }
    void Append(const char* text) { value += text ? text : ""; }
    uint32_t Length() const { return static_cast<uint32_t>(value.size()); }
    const std::string& StdString() const { return value; }

  private:
    std::string value;
};

struct AAX_Point
{
    float vert = 0.0f;
    float horz = 0.0f;
};

// An area of the view: its corner and its size.
struct AAX_Rect
{
    float top = 0.0f;
    float left = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// The host's saved data chunk: a fixed head, then fSize bytes of data. Hosts allocate it with
// AAX_SPlugInChunk::BytesFor(dataSize).
struct AAX_SPlugInChunk
{
    int32_t fSize = 0;
    int32_t fVersion = 0;
    AAX_CTypeID fManufacturerID = 0;
    AAX_CTypeID fProductID = 0;
    AAX_CTypeID fPlugInID = 0;
    AAX_CTypeID fChunkID = 0;
    char fName[32] = {};
    char fData[1] = {};

    static constexpr std::size_t BytesFor(std::size_t dataSize) { return offsetof(AAX_SPlugInChunk, fData) + dataSize; }
};
