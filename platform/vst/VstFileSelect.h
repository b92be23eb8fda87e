#pragma once

#include "platform/vst/AEffect.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// The file-selector records of the VST 2.4 extensions, as the file dialogs use them.

// One offered file type: a name and its extensions. Every text is cut to its field and always terminated.
struct VstFileType
{
    VstFileType(const char* typeName = "", const char* mac = "", const char* dos = "", const char* unix = "",
                const char* mime1 = "", const char* mime2 = "")
    {
        copy(name, typeName);
        copy(macType, mac);
        copy(dosType, dos);
        copy(unixType, unix);
        copy(mimeType1, mime1);
        copy(mimeType2, mime2);
    }

    char name[128];
    char macType[8];
    char dosType[8];
    char unixType[8];
    char mimeType1[128];
    char mimeType2[128];

  private:
    template <std::size_t N> static void copy(char (&field)[N], const char* text)
    {
        const std::size_t n = text ? std::min(std::strlen(text), N - 1) : 0;
        if (n)
            std::memcpy(field, text, n);
        field[n] = 0;
    }
};

// Commands of a file select.
enum VstFileSelectCommand
{
    kVstFileLoad = 0,
    kVstFileSave = 1,
    kVstMultipleFilesLoad = 2,
    kVstDirectorySelect = 3
};

enum VstFileSelectType
{
    kVstFileType = 0
};

// One request to a file selector and its answer.
struct VstFileSelect
{
    VstInt32 command = kVstFileLoad;
    VstInt32 type = kVstFileType;
    VstInt32 macCreator = 0;
    VstInt32 nbFileTypes = 0;
    VstFileType* fileTypes = nullptr;
    char title[1024] = {};
    char* initialPath = nullptr;
    // The chosen path; a caller's buffer of sizeReturnPath bytes, or allocated by the selector (reserved = 1).
    char* returnPath = nullptr;
    VstInt32 sizeReturnPath = 0;
    char** returnMultiplePaths = nullptr;
    VstInt32 nbReturnPath = 0;
    VstIntPtr reserved = 0;
    char future[116] = {};
};

// The file dialogs' selection: the standard record followed by a block of extra data the selector may fill
// (and its byte count).
struct KwFileSelectRecord : VstFileSelect
{
    char* extraData = nullptr;
    VstInt32 extraDataSize = 0;
};
