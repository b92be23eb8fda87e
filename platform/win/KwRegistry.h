#pragma once

#include "platform/win/KwSettingsFile.h"
#include "platform/win/KwWinTypes.h"

// The registry calls the system makes, over the per-user settings file (KwSettingsFile, settingsFilePath()).
// Every call sees the file as it is now: it is read again whenever its identity (device, inode, size, times) is
// not the one this process last read or saved, and every change rewrites it atomically, so separate instances and
// processes see each other's values; changes are serialised by a process-wide lock and, across processes, by a lock
// on the settings folder (waited for at most two seconds; once that wait ran out, 0.2 seconds until the lock is
// taken again). A change that cannot be saved answers ERROR_ACCESS_DENIED and is said once in the run for each
// reason, and again after a later change was saved ("Settings are not saved: REASON."); a settings file that cannot
// serve is said at the first call. A read that fails (an I/O error) leaves the run with what it read before, or
// nothing, and saves nothing more in it: said once, as not saved or as neither read nor saved. A damaged file is
// said once when it is read, and kept aside under the first free name of PATH.damaged, PATH.damaged.1 ... before a
// change replaces it, which says where.

struct KwRegistryKey;
using HKEY = KwRegistryKey*;
extern HKEY const HKEY_CURRENT_USER;

// Opens the sub-key of root, creating it when missing. Subkey paths use '\'.
LONG RegCreateKeyExA(HKEY root, const char* subKey, HKEY* result);
// Opens an existing sub-key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExA(HKEY root, const char* subKey, HKEY* result);
// With data null, answers the type and the size in *size. Otherwise copies the value when it fits *size
// (ERROR_MORE_DATA and the needed size when not). Strings come back as written, without a terminator added.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
// type REG_SZ or REG_DWORD (size 4); replaces a value of either type. Names of at most 16383 characters and
// data of at most 1 MiB.
LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueA(HKEY key, const char* name);
LONG RegCloseKey(HKEY key);

// Holds back the calling thread's changes until the end of the scope, where they are made in one read, modify
// and rewrite of the file under the folder lock: a run that sets many values writes the file once, and still
// keeps another process's changes. Reads on this thread see the held-back changes; a nested scope joins the
// outer one. Any thread but the audio thread.
class KwSettingsBatch
{
  public:
    KwSettingsBatch();
    ~KwSettingsBatch();
    KwSettingsBatch(const KwSettingsBatch&) = delete;
    KwSettingsBatch& operator=(const KwSettingsBatch&) = delete;
};
