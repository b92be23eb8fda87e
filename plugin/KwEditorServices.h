#pragma once

#include <cstdint>
#include <functional>

class KwChunk;
class KwProgramBank;

// The host callback's opcode for a page of the editor shown or hidden.
inline constexpr int32_t kEditorPageNoticeOpcode = 51;

// A key as the editor hands it to the plug-in. The plug-in's key record and the toolkit's are two types of one
// shape that no translation unit sees both of: this one crosses between them.
struct KwKeyEvent
{
    int32_t character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};
// The frame's key handler the plug-in passes unused keys to; a positive answer means handled.
using KwKeyForward = std::function<int32_t(KwKeyEvent& key)>;

// What the editor asks of the plug-in beyond its model (KwEditorModel.h): the host's side (automation, program
// number, display refresh, page notices), the preset files and program bank, the editor keys, and the controller
// map with its MIDI options. UI thread.
class KwEditorServices
{
  public:
    // The host table row the instance detected, the host told that a page was shown or hidden, a parameter
    // applied with the host's automation notice, the program number read and set, the host's display refreshed.
    virtual int hostVendor() const = 0;
    virtual void notifyHostOfPage(int32_t page, bool visible) = 0;
    virtual void setParameterAutomated(int32_t index, float value) = 0;
    virtual int32_t getProgram() = 0;
    virtual void setProgram(int32_t program) = 0;
    virtual void updateDisplay() = 0;

    // Section presets: step back or on, load a file (null path: through the open dialog), save through the save
    // dialog.
    virtual void previousSectionPreset(int32_t section) = 0;
    virtual void nextSectionPreset(int32_t section) = 0;
    virtual void loadSectionPreset(const char* path, int32_t section, const char* extension) = 0;
    virtual void saveSectionPreset(int32_t section, const char* extension) = 0;
    // The program bank (null before it is built), a bank preset's chunk read as the whole program, the folder and
    // file of the program the instance holds (false when it is none of the bank's), and a rebuild of the MIDI
    // program list on the loader thread.
    virtual KwProgramBank* programBank() = 0;
    virtual void loadProgramChunk(KwChunk& chunk) = 0;
    virtual bool findLoadedProgram(int* folder, int* file) = 0;
    virtual void rebuildProgramList() = 0;
    // The plug-in's editor keys (program stepping, preset maintenance); other keys go to `frame`, whose positive
    // answer counts as handled. An empty forward means no frame.
    virtual bool editorKey(KwKeyEvent& key, const KwKeyForward& frame) = 0;

    // The controller map: a pair learns (true when it went through; false when the audio thread was not held in
    // time), a pair's bindings cleared the same way, the lowest controller bound to a pair (-1 none, or the
    // controller map's busy answer), the map saved or loaded through its dialog, and the MIDI options (read, and
    // set and stored).
    virtual bool learnController(int32_t tag, int32_t sub) = 0;
    virtual bool clearController(int32_t tag, int32_t sub) = 0;
    virtual int32_t findController(int32_t tag, int32_t sub) = 0;
    virtual void controllerMapFile(bool save) = 0;
    virtual bool midiOption(uint32_t option) const = 0;
    virtual void setMidiOption(uint32_t option, bool on) = 0;

  protected:
    ~KwEditorServices() = default;
};
