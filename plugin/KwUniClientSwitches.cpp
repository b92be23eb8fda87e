#include "plugin/KwUniClient.h"

// any thread
bool KwUniClient::testEditorPage(int bit) const
{
    return editorLink().testPage(bit);
}

// any thread
void KwUniClient::setEditorPage(int bit, bool on)
{
    editorLink().setPage(bit, on);
}

// any thread
void KwUniClient::requestRedraw()
{
    editorLink().requestRedraw();
}

// any thread: lane page switches and selectors, engine indices 462..479 and 481
void KwUniClient::applyPageSwitch(int32_t index, float value)
{
    laneSelection().applyPageSwitch(index, value);
}
