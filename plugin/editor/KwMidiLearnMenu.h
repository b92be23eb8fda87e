#pragma once

#include <cstdint>
#include <string>

class KwOptionMenu;
class KwUniClientEditor;

// Entry texts of the MIDI-learn menu.
inline constexpr const char* kMidiLearnText = "Midi Learn";
inline constexpr const char* kMidiClearText = "Clear";
// The clear entry when the audio thread could not be held to read the bindings; choosing it still clears, once
// the thread can be held.
inline constexpr const char* kMidiClearBusyText = "Clear (busy)";
// After the menu's own two entries: the controller map's file dialogs and the two MIDI options, each option's
// text showing whether it is on.
inline constexpr const char* kSaveCcMapText = "Save CC Map...";
inline constexpr const char* kLoadCcMapText = "Load CC Map...";
inline constexpr const char* kIgnoreProgramChangeText = "Ignore Program Changes";
inline constexpr const char* kKeepCcMapText = "Keep CC Map on Program Load";

// The entries by index (the menu's value).
enum KwLearnEntry : int
{
    kLearnEntryLearn = 0,
    kLearnEntryClear = 1,
    kLearnEntrySaveMap = 2,
    kLearnEntryLoadMap = 3,
    kLearnEntryIgnoreProgramChange = 4,
    kLearnEntryKeepMap = 5,
};

// An option's entry text: "[x] " or "[ ] " before the option's name.
std::string midiOptionText(const char* name, bool on);

// The clear entry's text for a pair bound to controller `controller` (-1: bound to none; kCcLookupBusy: not known).
std::string midiLearnClearText(int32_t controller);

// UI thread: the learn menu's before-popup callback. For the editor's own learn menu, rebuilds its entries
// ("Midi Learn", the clear entry naming the lowest controller bound to the menu's owner pair, then the map and
// option entries); any other menu is left alone. Always 1, so the popup opens.
int fillMidiLearnMenu(KwOptionMenu* menu, KwUniClientEditor* editor);
// The same, in the option menu's callback form (userData is the editor).
int fillMidiLearnMenuCallback(KwOptionMenu* menu, void* userData);
