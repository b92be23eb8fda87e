#pragma once

#include "KwAudioFileBase.h"

#include <memory>

// Opens an audio file with the reader its name calls for, by the lower-cased last character of the path: 'f'
// the AIFF reader (".aif", ".aiff"), 'v' the WAV reader (".wav"), anything else the decoder (".mp3" and every
// other name). Answers the frame count (0 = failure). A null or empty path answers 0 and leaves the holder alone;
// otherwise the holder's object is replaced, and the new one stays there also when it failed to open. The flag
// and the target rate are taken by none of the readers.
uint32_t openAudioFile(std::unique_ptr<KwAudioFileBase>& holder, const char* path, int flag = 0,
                       double targetRate = 44100.0);
