#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A small list of names for browsing samples: the machine's drives, the desktop and documents folders, and a test
// for audio file names. Every listing first empties the list, so one object serves one listing at a time.
class KwFileList
{
  public:
    static constexpr std::size_t kNameBytes = 260;

    KwFileList() = default;
    KwFileList(const KwFileList&) = delete;
    KwFileList& operator=(const KwFileList&) = delete;

    // Frees every name and sets count to 0.
    void clear();
    // Lists the drives ("/" here) and answers the names, count of them; each drive is flagged 1.
    char** listDrives(uint64_t& outCount);
    // Empty the list and answer the user's desktop or documents folder; "" when the query fails.
    std::string desktopFolderPath();
    std::string documentsFolderPath();
    // 1 when the text after the name's last '.' is "WAV" or "MP3" in any letter case, else 0.
    static int isAudioFileName(const char* name);

    std::vector<char*> names;
    std::vector<uint8_t> flags;
    uint64_t count = 0;

  private:
    std::string specialFolder(int csidl);

    std::vector<std::unique_ptr<char[]>> buffers;
};
