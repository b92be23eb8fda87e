#pragma once

#include "platform/vst/VstFileSelect.h"

#include <cstddef>
#include <string>

class AudioEffectX;

// The kit's file selector: every file and folder dialog goes through runFileSelector. It offers the request to
// the host's own selector first, else runs the system's dialog (the process-wide dialog stand-in) with a type
// filter built from the record, and returns the chosen path or paths in the record. Callers build it on the stack
// with the plug-in object; its destructor lets the host close its selector, or frees what a run allocated.
// UI thread only, one dialog at a time.
class CFileSelector
{
  public:
    // The dialog's buffers: a 1024-character file name, 102400 characters for several files, a 512-character
    // filter, at most 100 distinct extensions and 1024 chosen paths.
    static constexpr std::size_t kFileNameSize = 1024;
    static constexpr std::size_t kMultipleFileNameSize = 102400;
    static constexpr std::size_t kFilterSize = 512;
    static constexpr std::size_t kMaxDistinctExtensions = 100;
    static constexpr std::size_t kMaxReturnPaths = 1024;

    explicit CFileSelector(AudioEffectX* effect);
    ~CFileSelector();
    CFileSelector(const CFileSelector&) = delete;
    CFileSelector& operator=(const CFileSelector&) = delete;

    // Answers nbReturnPath: 0 when nothing was chosen, the command is none of 0 to 3, or a chosen path does not
    // fit the caller's returnPath buffer (sizeReturnPath bytes, terminator included). defaultName may be null.
    long runFileSelector(VstFileSelect* select, const char* defaultName = nullptr);
    long run(VstFileSelect* select) { return runFileSelector(select, nullptr); }

    // The type filter of a save (one pair per type) or of a load (with "All Types: (...)" when more than one
    // distinct extension is offered, then "Any Type (*.*)"), cut to whole pairs that fit kFilterSize with the
    // closing zero. index is the pair a load dialog starts on (types + 1).
    struct Filter
    {
        std::string text;
        int index = 1;
        bool truncated = false;
    };
    static Filter buildSaveFilter(const VstFileSelect& select);
    static Filter buildLoadFilter(const VstFileSelect& select);

    // The folder a folder dialog's hook left (the process-wide buffer) and its running flag.
    static char folderBuffer[kFileNameSize];
    static bool dialogRunning;

  private:
    bool deliverPath(VstFileSelect* select, const std::string& path);
    void release();

    AudioEffectX* effect;
    VstFileSelect* current = nullptr;
    VstFileSelect hostRecord;
    std::string hostInitialPath;
    bool hostOwned = false;
};
