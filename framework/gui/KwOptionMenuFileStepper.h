#pragma once

#include <cstdint>

class KwOptionMenu;

// Steps a file menu (style 0x8) to the next, previous or a random file: through the folder sub-menus in order,
// or through its own file rows. The menu owns its stepper. UI thread.
class KwOptionMenuFileStepper
{
  public:
    explicit KwOptionMenuFileStepper(KwOptionMenu& owner) : menu(owner) {}

    void stepFile(bool forward);
    void pickRandomFile(int32_t folderIndex, bool notify);

  private:
    bool stepFileFolders(bool forward);
    void stepFileFlat(bool forward);
    void finishFolderStep(int32_t folderRow, KwOptionMenu* sub, int32_t value);

    KwOptionMenu& menu;
};
