#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <utility>

// A text that one thread replaces while others read it (a preset's name that a state load or the program loader
// sets while the editor draws it): every read is a copy taken under the text's own lock. UI, loader and host
// threads only; the audio thread never reads or writes one.
class KwSharedText
{
  public:
    KwSharedText() = default;
    KwSharedText(const KwSharedText&) = delete;
    KwSharedText& operator=(const KwSharedText& other)
    {
        if (this != &other)
            set(other.get());
        return *this;
    }
    KwSharedText& operator=(std::string value)
    {
        set(std::move(value));
        return *this;
    }

    std::string get() const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return text;
    }
    void set(std::string value)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        text = std::move(value);
    }
    operator std::string() const { return get(); }
    bool empty() const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return text.empty();
    }

    friend bool operator==(const KwSharedText& a, const std::string& b) { return a.get() == b; }
    friend bool operator==(const KwSharedText& a, const char* b) { return a.get() == b; }
    friend std::ostream& operator<<(std::ostream& out, const KwSharedText& t) { return out << t.get(); }

  private:
    mutable std::mutex mutex;
    std::string text;
};
