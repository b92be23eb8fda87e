#include "platform/win/KwRegistry.h"

#include "platform/win/KwFileWriter.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSpecialFolders.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct KwRegistryKey
{
    std::string path;
};

namespace
{

// Damaged copies kept beside one settings file before the names run out.
constexpr int kMaxDamagedCopies = 1000;
// How long a change waits for the settings folder's lock; once another process has held it past the first bound,
// later changes wait the shorter one until the lock is taken again.
constexpr auto kFirstLockWait = std::chrono::seconds(2);
constexpr auto kLaterLockWait = std::chrono::milliseconds(200);

KwRegistryKey currentUserRoot;
std::mutex registryMutex;

// What this process has said about its settings files, and what waits to be said once no lock is held.
struct KwSettingsNotices
{
    std::mutex mutex;
    std::vector<std::string> pending;
    // The reasons said for each settings path since a change to it was last saved.
    std::map<std::string, std::set<std::string>> notSaved;
    std::set<std::string> damagedSaid; // damaged files said (by path and identity)
    std::set<std::string> damagedKept; // damaged files kept aside (by path and identity)
    // The last problem said of a settings file that cannot serve (its check, or a read that failed).
    std::string problemSaid;
};
KwSettingsNotices& notices()
{
    static KwSettingsNotices instance;
    return instance;
}

// A change a batch holds back until its end.
struct KwPendingChange
{
    enum class Kind
    {
        createKey,
        setValue,
        deleteValue,
    };
    Kind kind;
    std::string keyPath;
    std::string name;
    std::uint32_t type = 0;
    std::string bytes;
};
struct KwBatchState
{
    int depth = 0;
    std::vector<KwPendingChange> changes;
};
thread_local KwBatchState batch;

// The settings file as this process last read or saved it. A run reads it once, and again only when its identity
// tells that it changed (another process saved it, someone edited it): each read is a moment at which the file may
// fail to be read. Once a read failed, the run keeps what it had (nothing, or what it read before) and neither reads
// nor saves the file again, so that no value it could not read is written back. Only touched under registryMutex.
struct KwSettingsView
{
    std::string path;
    std::string identity; // of the file as last read or saved (KwSettingsFile::identity); empty: to be read
    KwSettingsFile file;
    KwSettingsLoad loaded = KwSettingsLoad::unreadable;
    bool read = false;       // values were read from the file (a missing one holds none) in this run
    std::string readFailure; // the problem of the read that failed; empty while reads succeed
    // What checkSettingsFile found, and the identity it looked at.
    bool checked = false;
    std::string checkedIdentity;
    KwSettingsFileCheck check;
};
KwSettingsView& view()
{
    static KwSettingsView instance;
    return instance;
}

void apply(KwSettingsFile& file, const KwPendingChange& change)
{
    switch (change.kind)
    {
    case KwPendingChange::Kind::createKey:
        file.createKey(change.keyPath);
        break;
    case KwPendingChange::Kind::setValue:
        KwSettingsFile::setValue(file.createKey(change.keyPath), change.name, change.type, change.bytes);
        break;
    case KwPendingChange::Kind::deleteValue:
        if (KwSettingsKeyData* key = file.findKey(change.keyPath))
            KwSettingsFile::deleteValue(*key, change.name);
        break;
    }
}

bool usable(KwSettingsLoad loaded)
{
    return loaded == KwSettingsLoad::clean || loaded == KwSettingsLoad::damaged;
}

// Holds an exclusive lock on the settings folder while a change reads, modifies and rewrites the file, so that
// two processes cannot lose each other's change. Gives up after its bound (kFirstLockWait, then kLaterLockWait)
// rather than wait without bound.
class KwSettingsFolderLock
{
  public:
    explicit KwSettingsFolderLock(const std::string& settingsPath)
    {
        namespace fs = std::filesystem;
        fs::path folder = fs::path(settingsPath).parent_path();
        if (folder.empty())
            folder = ".";
        std::error_code error;
        fs::create_directories(folder, error);
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
        {
            why = "cannot open the folder " + folder.string() + ": " + std::strerror(errno);
            return;
        }
        // Once a lock was held past the first bound in this run, later changes wait the short bound until it is
        // taken again, so that a run beside a stuck holder loses two seconds and a moment per change, not two
        // seconds for every change; a holder that lets go within the moment still lets the change through.
        const bool stuck = stuckFolders().count(folder.string()) > 0;
        const auto deadline =
            std::chrono::steady_clock::now() + (stuck ? std::chrono::steady_clock::duration(kLaterLockWait)
                                                      : std::chrono::steady_clock::duration(kFirstLockWait));
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                ::close(fd);
                fd = -1;
                why = stuck ? "the lock on the folder " + folder.string() +
                                  " is still held by another process (a later change waited 0.2 seconds for it)"
                            : "another process has held the lock on the folder " + folder.string() +
                                  " for more than 2 seconds";
                stuckFolders().insert(folder.string());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stuckFolders().erase(folder.string());
    }
    ~KwSettingsFolderLock()
    {
        if (fd >= 0)
        {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    KwSettingsFolderLock(const KwSettingsFolderLock&) = delete;
    KwSettingsFolderLock& operator=(const KwSettingsFolderLock&) = delete;

    bool held() const { return fd >= 0; }
    // Why the lock is not held.
    const std::string& problem() const { return why; }

  private:
    // The folders whose lock another process held past the bound; only touched under registryMutex.
    static std::set<std::string>& stuckFolders()
    {
        static std::set<std::string> folders;
        return folders;
    }

    int fd = -1;
    std::string why;
};

// Says that the settings at path are not saved, and why: once in the run for each reason, and again after a
// change to them was saved. A path that cannot serve has been named already (checkView).
void sayNotSaved(const std::string& path, const std::string& reason)
{
    if (!view().check.problem.empty())
        return;
    KwSettingsNotices& said = notices();
    const std::lock_guard<std::mutex> guard(said.mutex);
    if (said.notSaved[path].insert(reason).second)
        said.pending.push_back("Settings are not saved: " + reason + ".");
}

// A change to the settings at path was saved: a later failure is news again.
void noteSaved(const std::string& path)
{
    KwSettingsNotices& said = notices();
    const std::lock_guard<std::mutex> guard(said.mutex);
    said.notSaved.erase(path);
}

// Copies the file at source, as it is and with its mode, into a new file at target (never over one there, never
// through a link). *readError gets the system's reason when the source itself could not be read.
bool copyAside(const std::string& source, const std::string& target, KwFileWriter& writer, int* readError)
{
    if (!writer.open(target))
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (in < 0 || ::fstat(in, &st) != 0)
        *readError = errno;
    else
        writer.setMode(st.st_mode & 0777);
    char block[65536];
    while (writer.errorNumber() == 0 && *readError == 0)
    {
        const ssize_t got = ::read(in, block, sizeof block);
        if (got == 0)
            break;
        if (got > 0)
            writer.write(block, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            *readError = errno;
    }
    if (in >= 0)
        ::close(in);
    if (*readError != 0)
    {
        writer.discard();
        return false;
    }
    return writer.errorNumber() == 0 && writer.finish() && writer.commit(KwFileWriter::Existing::keep);
}

// Says once that the settings file at path, just read, is damaged and only its readable values are used.
void sayDamagedRead(const std::string& path, const std::string& identity)
{
    KwSettingsNotices& said = notices();
    const std::lock_guard<std::mutex> guard(said.mutex);
    if (said.damagedSaid.insert(path + '\n' + identity).second)
        said.pending.push_back("The settings file " + path + " was damaged; its readable values are kept.");
}

// Says that the settings file cannot serve, once for each problem in a row: as neither read nor saved when nothing
// could be read from it, else as not saved.
void sayProblem(bool nothingRead, const std::string& problem)
{
    KwSettingsNotices& said = notices();
    const std::lock_guard<std::mutex> guard(said.mutex);
    if (problem.empty() || problem == said.problemSaid)
        return;
    said.problemSaid = problem;
    said.pending.push_back((nothingRead ? "Settings are neither read nor saved: " : "Settings are not saved: ") +
                           problem + ".");
}

// A read of the settings file failed (errorNumber): the run keeps what it had and the file is left as it is.
void failRead(KwSettingsView& v, int errorNumber)
{
    v.readFailure = settingsFileUnreadable(errorNumber);
    if (!v.read)
    {
        v.file = KwSettingsFile();
        v.loaded = KwSettingsLoad::unreadable;
    }
    sayProblem(!v.read, v.readFailure);
}

// The settings as the file holds them now, read again only when the file changed since this process last read or
// saved it. A damaged file is said when it is read, unless a change met it (keepDamagedCopy says it then).
KwSettingsView& currentView(bool sayDamage = true)
{
    KwSettingsView& v = view();
    const std::string path = settingsFilePath();
    if (v.path != path)
    {
        v = KwSettingsView();
        v.path = path;
    }
    if (!v.readFailure.empty())
        return v;
    const std::string now = KwSettingsFile::identity(path);
    if (!now.empty() && now == v.identity)
        return v;
    KwSettingsFile file;
    KwSettingsSource source;
    const KwSettingsLoad loaded = file.load(path, &source);
    if (source.error != 0)
    {
        failRead(v, source.error);
        return v;
    }
    v.file = std::move(file);
    v.loaded = loaded;
    v.identity = source.identity;
    v.read = v.read || usable(loaded);
    if (loaded == KwSettingsLoad::damaged && sayDamage)
        sayDamagedRead(path, v.identity);
    return v;
}

// A settings file that cannot serve is said once per problem, not left to fail silently at every call: one that
// cannot be read as neither read nor saved, one that can as not saved. Checked again only when the file changed.
void checkView(KwSettingsView& v)
{
    if (!v.readFailure.empty() || (v.checked && v.checkedIdentity == v.identity))
        return;
    v.check = checkSettingsFile(&v.loaded);
    v.checked = true;
    v.checkedIdentity = v.identity;
    sayProblem(v.check.access == KwSettingsAccess::none, v.check.problem);
}

// Whether changes may be made to the settings: they were read, and no read has failed since.
bool changeable(const KwSettingsView& v)
{
    return v.readFailure.empty() && usable(v.loaded);
}

// The settings as this thread sees them: the file, with the changes its batch holds back.
const KwSettingsFile& threadView(const KwSettingsView& v, KwSettingsFile& scratch)
{
    if (batch.changes.empty() || !usable(v.loaded))
        return v.file;
    scratch = v.file;
    for (const KwPendingChange& change : batch.changes)
        apply(scratch, change);
    return scratch;
}

// Keeps the damaged file at path aside under the first free name (.damaged, .damaged.1 ...) before its readable
// values replace it, and says where: with the damage when no read said it yet. False, with the reason, when no copy
// could be made: the file is then not to be replaced. *readError gets the system's reason when the file itself could
// not be read.
bool keepDamagedCopy(const std::string& path, const std::string& identity, std::string* reason, int* readError)
{
    const std::string known = path + '\n' + identity;
    KwSettingsNotices& said = notices();
    {
        const std::lock_guard<std::mutex> guard(said.mutex);
        if (said.damagedKept.count(known))
            return true;
    }
    std::string keptAs;
    for (int n = 0; n < kMaxDamagedCopies && keptAs.empty() && reason->empty() && *readError == 0; ++n)
    {
        const std::string name = path + ".damaged" + (n == 0 ? std::string() : "." + std::to_string(n));
        struct stat st = {};
        // A name that is there, a link to anywhere included, is taken.
        if (::lstat(name.c_str(), &st) == 0)
            continue;
        KwFileWriter writer;
        if (copyAside(path, name, writer, readError))
            keptAs = name;
        else if (*readError == 0 && writer.errorNumber() != EEXIST)
            *reason = writer.error();
    }
    if (*readError != 0)
        return false;
    if (keptAs.empty() && reason->empty())
        *reason = "cannot keep a copy of " + path + ": every name up to .damaged." +
                  std::to_string(kMaxDamagedCopies - 1) + " is taken";
    const std::lock_guard<std::mutex> guard(said.mutex);
    const bool damageSaid = !said.damagedSaid.insert(known).second;
    if (!keptAs.empty())
    {
        said.damagedKept.insert(known);
        said.pending.push_back(damageSaid ? "The settings file " + path + " as it was is kept in " + keptAs + "."
                                          : "The settings file " + path +
                                                " was damaged; its readable values are kept and the file as it "
                                                "was is " +
                                                keptAs + ".");
    }
    else if (!damageSaid)
        said.pending.push_back("The settings file " + path + " was damaged; its readable values are kept.");
    return !keptAs.empty();
}

bool validSubKey(const char* subKey)
{
    return subKey && subKey[0] != '\0' && subKey[0] != '\\' &&
           ::strnlen(subKey, KwSettingsFile::kMaxKeyPathLength + 1) <= KwSettingsFile::kMaxKeyPathLength;
}

std::string joinKeyPath(HKEY root, const char* subKey)
{
    return root->path.empty() ? std::string(subKey) : root->path + "\\" + subKey;
}

bool validValueName(const char* name)
{
    return !name || ::strnlen(name, KwSettingsFile::kMaxNameLength + 1) <= KwSettingsFile::kMaxNameLength;
}

// Reads the file, lets change() modify it and writes it back when change() answers true.
template <typename Change> LONG modifySettings(Change change)
{
    const std::string path = settingsFilePath();
    if (view().path == path && !view().readFailure.empty())
        return ERROR_ACCESS_DENIED;
    KwSettingsFolderLock lock(path);
    if (!lock.held())
    {
        sayNotSaved(path, lock.problem());
        return ERROR_ACCESS_DENIED;
    }
    // Under the lock another process's change since the last read is read, and kept.
    KwSettingsView& v = currentView(false);
    checkView(v);
    // Rewriting a file that could not be read would throw its values away; one that is not ours stays the user's.
    if (!changeable(v))
        return ERROR_ACCESS_DENIED;
    KwSettingsFile file = v.file;
    LONG result = ERROR_SUCCESS;
    const bool damaged = v.loaded == KwSettingsLoad::damaged;
    if (!change(file, result))
    {
        if (damaged)
            sayDamagedRead(path, v.identity);
        return result;
    }
    std::string reason;
    int readError = 0;
    // Only the readable part survives the rewrite: the damaged file is kept beside it for the user first.
    if (damaged && !keepDamagedCopy(path, v.identity, &reason, &readError))
    {
        if (readError != 0)
        {
            sayDamagedRead(path, v.identity);
            failRead(v, readError);
        }
        else
            sayNotSaved(path, reason);
        return ERROR_ACCESS_DENIED;
    }
    if (!file.save(path, &reason))
    {
        sayNotSaved(path, reason);
        return ERROR_ACCESS_DENIED;
    }
    noteSaved(path);
    // The file now holds what was written: no need to read it again.
    v.file = std::move(file);
    v.loaded = KwSettingsLoad::clean;
    v.identity = KwSettingsFile::identity(path);
    v.read = true;
    return result;
}

// Says what the changes had to say, once they are done and no lock is held.
LONG sayPendingNotices(LONG result)
{
    std::vector<std::string> texts;
    {
        KwSettingsNotices& said = notices();
        const std::lock_guard<std::mutex> guard(said.mutex);
        texts.swap(said.pending);
    }
    for (const std::string& text : texts)
        showMessage(text.c_str());
    return result;
}

} // namespace

HKEY const HKEY_CURRENT_USER = &currentUserRoot;

LONG RegCreateKeyExA(HKEY root, const char* subKey, HKEY* result)
{
    if (!root || !result)
        return ERROR_INVALID_HANDLE;
    if (!validSubKey(subKey))
        return ERROR_INVALID_PARAMETER;
    const std::string keyPath = joinKeyPath(root, subKey);
    if (keyPath.size() > KwSettingsFile::kMaxKeyPathLength)
        return ERROR_INVALID_PARAMETER;

    const LONG status = [&]
    {
        const std::lock_guard<std::mutex> guard(registryMutex);
        KwSettingsView& v = currentView();
        checkView(v);
        KwSettingsFile scratch;
        if (threadView(v, scratch).findKey(keyPath))
            return ERROR_SUCCESS;
        if (!changeable(v))
            return ERROR_ACCESS_DENIED;
        if (batch.depth > 0)
        {
            batch.changes.push_back({KwPendingChange::Kind::createKey, keyPath, {}, 0, {}});
            return ERROR_SUCCESS;
        }
        return modifySettings(
            [&](KwSettingsFile& file, LONG&)
            {
                if (file.findKey(keyPath))
                    return false;
                file.createKey(keyPath);
                return true;
            });
    }();
    if (sayPendingNotices(status) != ERROR_SUCCESS)
        return status;
    *result = new KwRegistryKey{keyPath};
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY root, const char* subKey, HKEY* result)
{
    if (!root || !result)
        return ERROR_INVALID_HANDLE;
    if (!validSubKey(subKey))
        return ERROR_INVALID_PARAMETER;
    const std::string keyPath = joinKeyPath(root, subKey);

    const LONG status = [&]
    {
        const std::lock_guard<std::mutex> guard(registryMutex);
        KwSettingsFile scratch;
        return threadView(currentView(), scratch).keyExists(keyPath) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }();
    if (sayPendingNotices(status) != ERROR_SUCCESS)
        return status;
    *result = new KwRegistryKey{keyPath};
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if ((data && !size) || !validValueName(name))
        return ERROR_INVALID_PARAMETER;

    const LONG status = [&]
    {
        const std::lock_guard<std::mutex> guard(registryMutex);
        KwSettingsFile scratch;
        const KwSettingsFile& file = threadView(currentView(), scratch);
        const KwSettingsKeyData* keyData = file.findKey(key->path);
        const KwSettingValue* value = keyData ? KwSettingsFile::findValue(*keyData, name ? name : "") : nullptr;
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = value->type;
        const auto needed = static_cast<DWORD>(value->bytes.size());
        if (data)
        {
            if (*size < needed)
            {
                *size = needed;
                return ERROR_MORE_DATA;
            }
            std::memcpy(data, value->bytes.data(), needed);
        }
        if (size)
            *size = needed;
        return ERROR_SUCCESS;
    }();
    return sayPendingNotices(status);
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    if (!key || key == HKEY_CURRENT_USER)
        return ERROR_INVALID_HANDLE;
    if (!validValueName(name) || (type != REG_SZ && type != REG_DWORD) || (type == REG_DWORD && size != 4) ||
        (!data && size != 0) || size > KwSettingsFile::kMaxValueBytes)
        return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);

    const LONG status = [&]
    {
        const std::lock_guard<std::mutex> guard(registryMutex);
        if (batch.depth > 0)
        {
            if (!changeable(currentView()))
                return ERROR_ACCESS_DENIED;
            batch.changes.push_back(
                {KwPendingChange::Kind::setValue, key->path, name ? name : "", type, std::move(bytes)});
            return ERROR_SUCCESS;
        }
        return modifySettings(
            [&](KwSettingsFile& file, LONG&)
            {
                KwSettingsFile::setValue(file.createKey(key->path), name ? name : "", type, std::move(bytes));
                return true;
            });
    }();
    return sayPendingNotices(status);
}

LONG RegDeleteValueA(HKEY key, const char* name)
{
    if (!key || key == HKEY_CURRENT_USER)
        return ERROR_INVALID_HANDLE;
    if (!validValueName(name))
        return ERROR_INVALID_PARAMETER;

    const LONG status = [&]
    {
        const std::lock_guard<std::mutex> guard(registryMutex);
        if (batch.depth > 0)
        {
            const KwSettingsView& v = currentView();
            if (!changeable(v))
                return ERROR_ACCESS_DENIED;
            KwSettingsFile scratch;
            const KwSettingsKeyData* keyData = threadView(v, scratch).findKey(key->path);
            if (!keyData || !KwSettingsFile::findValue(*keyData, name ? name : ""))
                return ERROR_FILE_NOT_FOUND;
            batch.changes.push_back({KwPendingChange::Kind::deleteValue, key->path, name ? name : "", 0, {}});
            return ERROR_SUCCESS;
        }
        return modifySettings(
            [&](KwSettingsFile& file, LONG& result)
            {
                KwSettingsKeyData* keyData = file.findKey(key->path);
                if (!keyData || !KwSettingsFile::deleteValue(*keyData, name ? name : ""))
                {
                    result = ERROR_FILE_NOT_FOUND;
                    return false;
                }
                return true;
            });
    }();
    return sayPendingNotices(status);
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (key != HKEY_CURRENT_USER)
        delete key;
    return ERROR_SUCCESS;
}

KwSettingsBatch::KwSettingsBatch()
{
    ++batch.depth;
}

KwSettingsBatch::~KwSettingsBatch()
{
    if (--batch.depth > 0)
        return;
    std::vector<KwPendingChange> changes;
    changes.swap(batch.changes);
    if (changes.empty())
        return;
    std::unique_lock<std::mutex> guard(registryMutex);
    const LONG status = modifySettings(
        [&](KwSettingsFile& file, LONG&)
        {
            for (const KwPendingChange& change : changes)
                apply(file, change);
            return true;
        });
    guard.unlock();
    sayPendingNotices(status);
}
