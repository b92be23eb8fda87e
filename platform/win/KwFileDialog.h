#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// File and folder dialogs: every dialog goes to one process-wide handler. Without one installed the answer is
// "cancelled"; an open editor window installs the desktop's dialog (KwDesktopDialog.h), and tests install one
// that records the requests and answers as scripted.

enum class KwFileDialogKind
{
    openFile,
    openFiles,
    saveFile,
    chooseFolder,
};

struct KwFileDialogType
{
    std::string description; // "Preset file"
    std::string extension;   // without the dot: "kwe"
};

struct KwFileDialogRequest
{
    KwFileDialogKind kind = KwFileDialogKind::openFile;
    std::string title;
    std::string initialPath;
    std::string defaultName;
    std::vector<KwFileDialogType> types;
    // The type filter as the common dialogs take it: pairs of zero-terminated texts (label, pattern) ending with a
    // second zero; empty for none. filterIndex counts its pairs from 1.
    std::string filter;
    int filterIndex = 0;
    // A save dialog that asks itself before it answers an existing file (the choosers ask after they have given
    // the name its extension, so they leave it off).
    bool confirmOverwrite = false;
};

class KwFileDialogHandler
{
  public:
    virtual ~KwFileDialogHandler() = default;
    // UI thread. Answers true with the chosen paths (one, or several for openFiles), false when cancelled.
    virtual bool choose(const KwFileDialogRequest& request, std::vector<std::string>& paths) = 0;
};

// Installs a handler and answers the one it replaces; nullptr restores the default (always cancelled).
KwFileDialogHandler* setFileDialogHandler(KwFileDialogHandler* handler);
// UI thread. Runs the dialog through the installed handler; paths is emptied first.
bool runFileDialog(const KwFileDialogRequest& request, std::vector<std::string>& paths);

// A handler for tests: answers from a script (cancelled once it is used up) and records every request. Installs
// itself on construction and puts the previous handler back on destruction.
class KwScriptedFileDialog : public KwFileDialogHandler
{
  public:
    KwScriptedFileDialog() : previous(setFileDialogHandler(this)) {}
    ~KwScriptedFileDialog() override { setFileDialogHandler(previous); }
    KwScriptedFileDialog(const KwScriptedFileDialog&) = delete;
    KwScriptedFileDialog& operator=(const KwScriptedFileDialog&) = delete;

    // An empty list answers "cancelled".
    void answerNext(std::vector<std::string> paths)
    {
        std::lock_guard<std::mutex> lock(mutex);
        script.push_back(std::move(paths));
    }
    void answerNext(const std::string& path) { answerNext(std::vector<std::string>{path}); }

    bool choose(const KwFileDialogRequest& request, std::vector<std::string>& paths) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(request);
        if (script.empty())
            return false;
        paths = std::move(script.front());
        script.pop_front();
        return !paths.empty();
    }

    std::vector<KwFileDialogRequest> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }

  private:
    mutable std::mutex mutex;
    std::deque<std::vector<std::string>> script;
    std::vector<KwFileDialogRequest> recorded;
    KwFileDialogHandler* previous;
};
