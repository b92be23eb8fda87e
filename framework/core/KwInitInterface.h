#pragma once

#include <cstdint>
#include <vector>

// Second interface of every editable step-data object: the lane editing commands, the clipboard keys and the
// trigger id through which one parameter change resets every object of a kind.
class KwInitInterface
{
  public:
    explicit KwInitInterface(int64_t triggerId = -1, bool isUnregistered = false)
        : id(triggerId), unregistered(isUnregistered)
    {
    }
    virtual ~KwInitInterface() = default;

    virtual void initAll() {}
    // The operation notifyInitInterfaces triggers: reset the current pattern, row or layer.
    virtual void init() {}
    virtual void copy(int64_t from, int64_t to)
    {
        (void)from;
        (void)to;
    }
    virtual void paste(int64_t from, int64_t to)
    {
        (void)from;
        (void)to;
    }
    virtual void randomize() {}
    virtual void shiftLeft(int64_t first, int64_t count)
    {
        (void)first;
        (void)count;
    }
    virtual void shiftRight(int64_t first, int64_t count)
    {
        (void)first;
        (void)count;
    }
    virtual void jitter() {}
    virtual void auxInit() {}
    virtual void setId(int64_t newId) { id = newId; }
    // A new unregistered object of the same class and content, owned by the caller; null when not cloneable.
    virtual KwInitInterface* clone() { return nullptr; }

    int64_t id = -1;
    int64_t rowCopyKey = -1; // -1 takes part in no row clipboard
    int64_t copyKey = -1;    // -1 takes part in no command clipboard
    int64_t copyStart = 0;
    int64_t copyEnd = 0; // equal to copyStart: the whole row
    bool unregistered = false;
};

// The audio context's list of registered init interfaces (it owns none of them). Changed only by the owners'
// constructors and destructors; walked from the parameter application without a lock, and without allocating.
class KwInitInterfaceList
{
  public:
    void add(KwInitInterface* entry);
    // Removes the first entry equal to it; nothing happens when it is absent.
    void remove(KwInitInterface* entry);
    // Calls init on every entry whose id equals the given id, in list order.
    void notify(int64_t id);
    void copyAll(int64_t id, int64_t first, int64_t last);
    void pasteAll(int64_t id, int64_t first, int64_t last);
    void randomiseAll(int64_t id);
    // Calls init on every entry regardless of id.
    void initEvery();

    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }
    bool contains(const KwInitInterface* entry) const;
    const std::vector<KwInitInterface*>& items() const { return entries; }

  private:
    std::vector<KwInitInterface*> entries;
};
