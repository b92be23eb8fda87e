#include "framework/data/KwPathHelpers.h"

#include "platform/win/KwMessageBox.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace
{

// One process-wide string that instances set while others read it. Each text ever set is kept for good, so a
// pointer a reader holds stays valid and readers take no lock; only the few texts the library set-up writes are
// ever kept.
class KwSharedText
{
  public:
    explicit KwSharedText(const char* initial) : current(initial) {}

    const char* get() const { return current.load(std::memory_order_acquire); }
    // Answers the text now current.
    const char* set(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (text == get())
            return get();
        for (const std::string& known : texts)
            if (known == text)
                return publish(known);
        return publish(texts.emplace_back(text));
    }

  private:
    const char* publish(const std::string& text)
    {
        current.store(text.c_str(), std::memory_order_release);
        return text.c_str();
    }

    std::mutex mutex;
    std::deque<std::string> texts; // a deque never moves what it holds
    std::atomic<const char*> current;
};

// Never destroyed: message boxes may read the product name from destructors at process exit.
KwSharedText& versionString()
{
    static auto* text = new KwSharedText("0.0.0.0");
    return *text;
}

KwSharedText& productName()
{
    static auto* text = new KwSharedText("undefined");
    return *text;
}

} // namespace

bool appendPathSeparator(std::string& path)
{
    if (path.empty() || isPathSeparator(path.back()))
        return false;
    path += kPathSeparator;
    return true;
}

std::string fileNameOfPath(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return path;
    return path.substr(cut + 1);
}

KwRegistryKeyHolder::~KwRegistryKeyHolder()
{
    closeRegistryKey(this);
}

void closeRegistryKey(KwRegistryKeyHolder* holder)
{
    if (!holder || !holder->key)
        return;
    RegCloseKey(holder->key);
    holder->key = nullptr;
}

void setLibraryVersionString(std::string version)
{
    versionString().set(version);
}

void setLibraryProductName(std::string name)
{
    setMessageBoxTitle(productName().set(name));
}

const char* libraryVersionString()
{
    return versionString().get();
}

const char* libraryProductName()
{
    return productName().get();
}
