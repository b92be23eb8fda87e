#pragma once

#include "framework/presets/KwFolderItem.h"

#include <string>
#include <string_view>
#include <vector>

// Orders in which preset files and folders are shown and numbered. MIDI program numbers follow the file order
// of a folder, so these orders are part of what users rely on. Every predicate is a strict weak ordering (true
// when the first argument sorts before the second), so any std::sort may carry it.

// Natural, case-insensitive file-name order: digit runs compare by value ("Pad 2" before "Pad 10"), '_' counts as
// the digit 0, bytes from 128 up sort before ASCII, and a text that is otherwise equivalent sorts after a shorter one.
bool compareNatural(std::string_view a, std::string_view b);

// Names that contain "Kestrelvane " come first; then case-insensitive byte order with '_' taken as '0'.
bool compareFolderItemsMakerFirst(const KwFolderItem& a, const KwFolderItem& b);
// The same on plain texts, without the '_' rule.
bool compareNamesMakerFirst(std::string_view a, std::string_view b);
// Sorts folder items in place with compareFolderItemsMakerFirst.
void sortPresetNamesMakerFirst(std::vector<KwFolderItem>& items);

// a sorts after b when both are turned to ASCII upper case.
bool greaterIgnoringCase(std::string_view a, std::string_view b);
// Plain unsigned byte order, the shorter text first on a common prefix.
bool lessText(std::string_view a, std::string_view b);
