#include "platform/win/gui/KwWindowSystem.h"

// The module's window code, for the host that shows its editor (the module exports nothing else of it).
extern "C" __attribute__((visibility("default"))) const KwWindowSystem* KwGetWindowSystem()
{
    return kwWindowSystem();
}
