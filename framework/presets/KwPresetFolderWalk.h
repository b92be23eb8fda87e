#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Runs an operation on every file of a preset folder and, by depth, of its sub-folders: depth 0 the folder alone,
// 1 the folder and its direct sub-folders, 2 every level (down to kPresetSearchMaxDepth levels, since links may
// form loops). Sub-folders come before the folder's own files, each in listing order. Paths are held in growable
// text, so no length is cut. UI thread.
void walkPresetFolder(const std::string& folder, const std::function<void(const std::string& path)>& operation,
                      int32_t depth);
