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

// The clear entry's text for a pair bound to controller `controller` (-1: bound to none; kCcLookupBusy: not known).
std::string midiLearnClearText(int32_t controller);

// UI thread: the learn menu's before-popup callback. For the editor's own learn menu, rebuilds its two entries
// ("Midi Learn" and the clear entry naming the lowest controller bound to the menu's owner pair); any other menu
// is left alone. Always 1, so the popup opens.
int fillMidiLearnMenu(KwOptionMenu* menu, KwUniClientEditor* editor);
// The same, in the option menu's callback form (userData is the editor).
int fillMidiLearnMenuCallback(KwOptionMenu* menu, void* userData);
