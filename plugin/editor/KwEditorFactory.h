#pragma once

class AEffGUIEditor;
class KwUniClient;

// host thread: makes the editor of an instance, which registers itself as the instance's editor (getEditor) and
// is deleted with the instance; null when it cannot be made. The instance's factory calls it once per instance.
AEffGUIEditor* createStepweaveEditor(KwUniClient& client);
