/*
 * Keeps the one process-wide dialog handler in an atomic pointer; runFileDialog reads it and
 * counts only a true answer with at least one path as a choice.
 */
#include "platform/win/KwFileDialog.h"

#include <atomic>

namespace
{

std::atomic<KwFileDialogHandler*> installedHandler{nullptr};

} // namespace

KwFileDialogHandler* setFileDialogHandler(KwFileDialogHandler* handler)
{
    return installedHandler.exchange(handler, std::memory_order_acq_rel);
}

bool runFileDialog(const KwFileDialogRequest& request, std::vector<std::string>& paths)
{
    paths.clear();
    KwFileDialogHandler* handler = installedHandler.load(std::memory_order_acquire);
    if (!handler)
        return false; // no window system to ask: the user "cancelled"
    const bool chosen = handler->choose(request, paths);
    // A handler that cancels may still have filled paths; clearing them leaves the caller no
    // partial answer.
    if (!chosen)
        paths.clear();
    return chosen && !paths.empty();
}
