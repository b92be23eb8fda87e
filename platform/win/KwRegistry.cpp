#include "platform/win/KwRegistry.h"

#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSpecialFolders.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

struct KwRegistryKey
{
    std::string path;
};

namespace
{

KwRegistryKey currentUserRoot;
std::mutex registryMutex;
std::mutex noticeMutex;
std::string pendingNotice;

// Holds an exclusive lock on the settings folder while a change reads, modifies and rewrites the file, so that
// two processes cannot lose each other's change. Gives up after two seconds rather than wait without bound.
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
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                ::close(fd);
                fd = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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

  private:
    int fd = -1;
};

// A settings file that cannot serve is said once per path, not left to fail silently at every call.
void reportSettingsProblem()
{
    static std::mutex reportedMutex;
    static std::string reported;
    const std::string problem = settingsFileProblem();
    {
        std::lock_guard<std::mutex> guard(reportedMutex);
        if (problem.empty() || problem == reported)
            return;
        reported = problem;
    }
    showMessage(("Settings are neither read nor saved: " + problem + ".").c_str());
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
    KwSettingsFolderLock lock(path);
    if (!lock.held())
        return ERROR_ACCESS_DENIED;
    KwSettingsFile file;
    const KwSettingsLoad loaded = file.load(path);
    // Rewriting a file that could not be read would throw its values away; one that is not ours stays the user's.
    if (loaded == KwSettingsLoad::unreadable || loaded == KwSettingsLoad::foreign)
        return ERROR_ACCESS_DENIED;
    LONG result = ERROR_SUCCESS;
    if (!change(file, result))
        return result;
    if (loaded == KwSettingsLoad::damaged)
    {
        // Only the readable part survives the rewrite; keep the damaged file beside it for the user, and say so.
        std::error_code error;
        std::filesystem::copy_file(path, path + ".damaged", std::filesystem::copy_options::overwrite_existing, error);
        const std::lock_guard<std::mutex> guard(noticeMutex);
        pendingNotice = error ? "The settings file " + path + " was damaged; its readable values are kept."
                              : "The settings file " + path + " was damaged; its readable values are kept and the " +
                                    "file as it was is " + path + ".damaged.";
    }
    return file.save(path) ? result : ERROR_ACCESS_DENIED;
}

// Says what a change had to do to a damaged file, once it is done and no lock is held.
LONG sayPendingNotice(LONG result)
{
    std::string notice;
    {
        const std::lock_guard<std::mutex> guard(noticeMutex);
        notice.swap(pendingNotice);
    }
    if (!notice.empty())
        showMessage(notice.c_str());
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
    reportSettingsProblem();

    std::unique_lock<std::mutex> guard(registryMutex);
    KwSettingsFile existing;
    existing.load(settingsFilePath());
    if (!existing.findKey(keyPath))
    {
        const LONG status = modifySettings(
            [&](KwSettingsFile& file, LONG&)
            {
                if (file.findKey(keyPath))
                    return false;
                file.createKey(keyPath);
                return true;
            });
        guard.unlock();
        if (sayPendingNotice(status) != ERROR_SUCCESS)
            return status;
    }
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

    std::lock_guard<std::mutex> guard(registryMutex);
    KwSettingsFile file;
    file.load(settingsFilePath());
    if (!file.keyExists(keyPath))
        return ERROR_FILE_NOT_FOUND;
    *result = new KwRegistryKey{keyPath};
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if ((data && !size) || !validValueName(name))
        return ERROR_INVALID_PARAMETER;

    std::lock_guard<std::mutex> guard(registryMutex);
    KwSettingsFile file;
    file.load(settingsFilePath());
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
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    if (!key || key == HKEY_CURRENT_USER)
        return ERROR_INVALID_HANDLE;
    if (!validValueName(name) || (type != REG_SZ && type != REG_DWORD) || (type == REG_DWORD && size != 4) ||
        (!data && size != 0) || size > KwSettingsFile::kMaxValueBytes)
        return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);

    std::unique_lock<std::mutex> guard(registryMutex);
    const LONG status = modifySettings(
        [&](KwSettingsFile& file, LONG&)
        {
            KwSettingsFile::setValue(file.createKey(key->path), name ? name : "", type, std::move(bytes));
            return true;
        });
    guard.unlock();
    return sayPendingNotice(status);
}

LONG RegDeleteValueA(HKEY key, const char* name)
{
    if (!key || key == HKEY_CURRENT_USER)
        return ERROR_INVALID_HANDLE;
    if (!validValueName(name))
        return ERROR_INVALID_PARAMETER;

    std::unique_lock<std::mutex> guard(registryMutex);
    const LONG status = modifySettings(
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
    guard.unlock();
    return sayPendingNotice(status);
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (key != HKEY_CURRENT_USER)
        delete key;
    return ERROR_SUCCESS;
}
