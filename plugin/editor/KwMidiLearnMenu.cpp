/*
 * Builds the entries of the editor's MIDI-learn menu each time it is about to pop up.
 * fillMidiLearnMenu asks the editor's services for the controller bound to the menu's owner pair
 * and turns that lookup into the clear entry's text. It then rebuilds all six entries, with the
 * two options showing their current state. The callback form only casts its user data to the
 * editor.
 */
#include "plugin/editor/KwMidiLearnMenu.h"

#include "framework/gui/KwOptionMenu.h"
#include "plugin/KwControllerMapEdits.h"
#include "plugin/KwMidiControl.h"
#include "plugin/editor/KwUniClientEditor.h"

#include <cstdio>

std::string midiLearnClearText(int32_t controller)
{
    // The bindings could not be read: a plain "Clear" would claim there are none.
    if (controller == kCcLookupBusy)
        return kMidiClearBusyText;
    // Any other negative value, such as -1, means nothing is bound, so the plain text is shown.
    if (controller < 0)
        return kMidiClearText;
    char text[32];
    // Controller 7 gives "Clear (CC:7)". The 32-byte buffer holds the text for any int value.
    std::snprintf(text, sizeof text, "Clear (CC:%d)", static_cast<int>(controller));
    return text;
}

std::string midiOptionText(const char* name, bool on)
{
    return std::string(on ? "[x] " : "[ ] ") + name;
}

int fillMidiLearnMenu(KwOptionMenu* menu, KwUniClientEditor* editor)
{
    if (!menu || !editor || static_cast<KwControl*>(menu) != editor->getLearnMenu())
        return 1;
    // The lists are read with the audio thread held off: its MIDI handler appends learned bindings to them.
    KwEditorServices& services = editor->getServices();
    const int32_t controller = services.findController(menu->getOwnerTag(), menu->getOwnerIndex());
    const std::string clearText = midiLearnClearText(controller);
    // The entries are added in KwLearnEntry order, because the menu's value is read as that enum.
    // Reordering these calls would change what each index does.
    menu->removeAllEntries();
    menu->addEntry(kMidiLearnText, -1, false);
    menu->addEntry(clearText.c_str(), -1, false);
    menu->addEntry(kSaveCcMapText, -1, false);
    menu->addEntry(kLoadCcMapText, -1, false);
    menu->addEntry(
        midiOptionText(kIgnoreProgramChangeText, services.midiOption(kMidiOptionIgnoreProgramChange)).c_str(), -1,
        false);
    menu->addEntry(midiOptionText(kKeepCcMapText, services.midiOption(kMidiOptionCcMapRecallIsolate)).c_str(), -1,
                   false);
    return 1;
}

int fillMidiLearnMenuCallback(KwOptionMenu* menu, void* userData)
{
    return fillMidiLearnMenu(menu, static_cast<KwUniClientEditor*>(userData));
}
