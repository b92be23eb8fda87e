/*
 * Holds process-wide results of a batch run over presets. resetPresetLoadLog starts a run, and
 * appendLog adds each loaded chunk's tempo, missing files and used files. consistencyReportText
 * sorts and de-duplicates the two lists and then lays them out with the log.
 * writeConsistencyReport puts that text into a file on the desktop and reports any failure in a
 * message box.
 */
#include "framework/presets/KwPresetLoadLog.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwFileWriter.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSpecialFolders.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

std::string presetLoadLog;
std::vector<std::string> missingPresetFiles;
std::vector<std::string> usedPresetFiles;
// Stays 120 until the first appendLog call of the process, because resetPresetLoadLog does not
// touch it.
float lastLoadedPresetTempo = 120.0f;

namespace
{
// std::unique removes only adjacent repeats, so the list must be sorted first.
void sortUnique(std::vector<std::string>& list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}
} // namespace

void resetPresetLoadLog()
{
    presetLoadLog.clear();
    missingPresetFiles.clear();
    usedPresetFiles.clear();
}

void appendLog(const KwChunk& chunk)
{
    lastLoadedPresetTempo = chunk.tempo;
    if (!chunk.missingFiles.empty())
    {
        // Each chunk with missing files adds a line of its path followed by the names, each
        // wrapped in spaces. A path P with missing a and b adds "\nP a  b ".
        presetLoadLog += '\n';
        presetLoadLog += chunk.sourcePath;
        for (const std::string& name : chunk.missingFiles)
        {
            presetLoadLog += ' ';
            presetLoadLog += name;
            presetLoadLog += ' ';
            missingPresetFiles.push_back(name);
        }
    }
    // Used files are appended with repeats; they are stripped only when the report is built.
    usedPresetFiles.insert(usedPresetFiles.end(), chunk.usedFiles.begin(), chunk.usedFiles.end());
}

void formatToString(std::string& out, const char* format, ...)
{
    char small[128];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy taken before it.
    va_copy(again, args);
    // The result is the length the full text needs without the terminator. For example, 200 gives
    // a buffer of 201 bytes.
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0)
        out.clear();
    else if (static_cast<std::size_t>(length) < sizeof small)
        out.assign(small, static_cast<std::size_t>(length));
    else
    {
        std::vector<char> large(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        out.assign(large.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
}

std::string consistencyReportText()
{
    // The globals themselves are sorted, so building the report changes the lists it reads.
    sortUnique(missingPresetFiles);
    sortUnique(usedPresetFiles);
    std::string text = "Missing:\n";
    for (const std::string& name : missingPresetFiles)
        text += "missing " + name + "\n";
    text += "\nFiles in use:\n";
    for (const std::string& name : usedPresetFiles)
        text += "used " + name + "\n";
    // Every log entry starts with '\n', so each preset's line begins on its own line below this
    // heading.
    text += "\nMissing per Preset:\n ";
    text += presetLoadLog;
    return text;
}

bool writeConsistencyReport()
{
    // An empty answer is taken as no desktop folder.
    const std::string folder = desktopFolder();
    if (folder.empty())
    {
        showMessageBox("no desktop folder: %s not written", kConsistencyReportName);
        return false;
    }
    std::string path = folder;
    appendPathSeparator(path);
    path += kConsistencyReportName;
    const std::string text = consistencyReportText();
    KwFileWriter writer;
    // The chain stops at the first step that fails, and the message shows writer.reason() from
    // that step.
    if (!writer.open(path) || !writer.write(text.data(), text.size()) || !writer.finish() || !writer.commit())
    {
        showMessageBox("writing %s failed: %s", path.c_str(), writer.reason().c_str());
        return false;
    }
    return true;
}
