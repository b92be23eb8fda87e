/*
 * Chooses a reader from the path's lower-cased last character and opens the file with it, leaving
 * the new reader in the holder even when opening fails.
 */
#include "KwAudioFileFactory.h"

#include "KwAudioFileAIFF.h"
#include "KwAudioFileDecoder.h"
#include "KwAudioFileWAV.h"

#include <cctype>
#include <cstring>

uint32_t openAudioFile(std::unique_ptr<KwAudioFileBase>& holder, const char* path, int, double)
{
    // An empty path returns here, before the holder is reset.
    if (path == nullptr || *path == '\0')
        return 0;
    holder.reset();
    const char last = static_cast<char>(std::tolower(static_cast<unsigned char>(path[std::strlen(path) - 1])));
    if (last == 'f')
        holder = std::make_unique<KwAudioFileAIFF>();
    else if (last == 'v')
        holder = std::make_unique<KwAudioFileWAV>();
    else
        holder = std::make_unique<KwAudioFileDecoder>();
    return holder->openRead(path);
}
