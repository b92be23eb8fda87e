#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/common/KwHostRunner.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// The settings file as a run meets it: when it cannot be saved the run goes on and says so once, with the reason.
namespace
{
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The environment of a run whose settings, content and config folders are all in `dir`.
std::string inFolder(const fs::path& dir, const fs::path& settings)
{
    return "HOME=" + kwQuoted(dir) + " XDG_CONFIG_HOME=" + kwQuoted(dir) + " XDG_DATA_HOME=" + kwQuoted(dir) +
           " STEPWEAVE_SETTINGS=" + kwQuoted(settings);
}

// The prefix that runs the host as another user when the tests run as root (who may read and write anything), and
// lets that user reach `dir`; empty otherwise.
std::string asAnotherUser(const fs::path& dir)
{
    if (::geteuid() != 0)
        return "";
    for (fs::path up = dir; up != fs::path(std::getenv("STEPWEAVE_TEST_ROOT")).parent_path(); up = up.parent_path())
        fs::permissions(up, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
}

// The lines of text that begin with `start`.
std::vector<std::string> linesStarting(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, start.size(), start) == 0)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A value's line in a settings file ("sz name=..."), empty when there is none.
std::string settingLine(const std::string& text, const std::string& name)
{
    const std::vector<std::string> lines = linesStarting(text, "sz " + name + "=");
    return lines.empty() ? "" : lines.front();
}

// The names in a folder other than those given.
std::vector<std::string> othersIn(const fs::path& dir, const std::vector<std::string>& known)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            names.push_back(name);
    }
    return names;
}
} // namespace

// An empty settings file in a folder the user may not write: the run does its work and says once why nothing is
// saved; the file stays as it was.
TEST(HostSettings, AFolderThatCannotBeWrittenIsSaidOnce)
{
    const fs::path dir = kwFreshScratch("host-settings/read-only");
    const fs::path home = dir / "home";
    const fs::path folder = dir / "config";
    fs::create_directories(home);
    fs::create_directories(folder);
    std::ofstream(folder / "settings").close();
    fs::permissions(folder / "settings",
                    fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(home, fs::perms::all);
    fs::permissions(dir, fs::perms::all);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Root may write any folder: the run is another user's there, who must reach the folders.
    const std::string user = asAnotherUser(dir);
    if (::geteuid() != 0)
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const KwHostRun r = kwRunHost(dir, "params", inFolder(home, folder / "settings") + " " + user);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(countOf(r.err, "Settings are not saved: "), 1u) << r.err;
    EXPECT_NE(r.err.find("Settings are not saved: cannot write " + (folder / "settings").string() + ": the folder " +
                         folder.string() + " does not let us write (Permission denied)."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fs::file_size(folder / "settings"), 0u);
    EXPECT_EQ(othersIn(folder, {"settings"}), std::vector<std::string>{});
}

// Another process holding the settings folder's lock through a first use: the run waits for it two seconds, then a
// moment for each later change, goes on and says each kind of loss once.
TEST(HostSettings, ALockHeldByAnotherProcessIsSaidOnce)
{
    const fs::path dir = kwFreshScratch("host-settings/locked");
    const fs::path folder = dir / "config";
    fs::create_directories(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const KwHostRun r = kwRunHost(dir, "params", inFolder(dir, folder / "settings"));
    ::close(fd);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(countOf(r.err, "Settings are not saved: "), 2u) << r.err;
    EXPECT_EQ(countOf(r.err, "Settings are not saved: another process has held the lock on the folder " +
                                 folder.string() + " for more than 2 seconds."),
              1u)
        << r.err;
    EXPECT_EQ(countOf(r.err, "Settings are not saved: the lock on the folder " + folder.string() +
                                 " is still held by another process (a later change waited 0.2 seconds for it)."),
              1u)
        << r.err;
    EXPECT_FALSE(fs::exists(folder / "settings"));
}

// The default settings place that cannot serve (a read-only home, a settings file the user may not write or read, a
// FIFO or a link loop in its place) does not stop the run: it reads what it can and says once what it cannot do. The
// same path named by $STEPWEAVE_SETTINGS is refused with one line.
TEST(HostSettings, ADefaultPlaceThatCannotServeIsSaidAndTheRunGoesOn)
{
    enum class Setup
    {
        readOnlyFile,
        readOnlyHome,
        unreadableFile,
        fifo,
        linkLoop,
    };
    const struct
    {
        Setup setup;
        bool named;
        std::string words; // what the run says, or, named, the refusal, after the path
    } cases[] = {
        {Setup::readOnlyFile, false, "Settings are not saved: @ cannot be written: Permission denied."},
        {Setup::readOnlyHome, false, "Settings are not saved: @ cannot be made: the folder HOME cannot be written."},
        {Setup::unreadableFile, false, "Settings are neither read nor saved: @ cannot be read: Permission denied."},
        {Setup::fifo, false, "Settings are neither read nor saved: @ is not a regular file."},
        {Setup::linkLoop, false,
         "Settings are neither read nor saved: @ cannot be read: Too many levels of symbolic links."},
        {Setup::readOnlyFile, true, "stepweave-host: @ cannot be written: Permission denied\n"},
        {Setup::linkLoop, true, "stepweave-host: @ cannot be read: Too many levels of symbolic links\n"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const fs::path dir = kwFreshScratch("host-settings/default-place-" + std::to_string(index++));
        const fs::path home = dir / "home";
        const fs::path folder = home / ".config" / "Kestrelvane" / "Stepweave";
        const fs::path settings = folder / "settings";
        const fs::path open = dir / "open"; // the content folder, and where the settings' own folder is made
        fs::create_directories(folder);
        fs::create_directories(open);
        fs::permissions(open, fs::perms::all);
        const std::string written =
            "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\nsz presetsavepath0=" + (open / "Mine").string() +
            "/\n";
        switch (c.setup)
        {
        case Setup::readOnlyFile:
        case Setup::unreadableFile:
            std::ofstream(settings, std::ios::binary) << written;
            fs::permissions(settings, c.setup == Setup::readOnlyFile
                                          ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                          : fs::perms::owner_write);
            break;
        case Setup::readOnlyHome:
            fs::remove_all(home / ".config");
            fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            break;
        case Setup::fifo:
            ASSERT_EQ(::mkfifo(settings.c_str(), 0666), 0);
            break;
        case Setup::linkLoop:
            fs::create_symlink("settings", settings);
            break;
        }
        const std::string user = asAnotherUser(dir);
        const std::string environment = "HOME=" + kwQuoted(home) + " XDG_CONFIG_HOME= XDG_DATA_HOME=" + kwQuoted(open) +
                                        " STEPWEAVE_SETTINGS=" + (c.named ? kwQuoted(settings) : "");
        // A run that waited for a FIFO's writer would never end: the bound turns that into a failure.
        const KwHostRun r = kwRunHost(dir, "params", environment + " timeout 60 " + user);
        std::string words = c.words;
        words.replace(words.find('@'), 1,
                      c.named ? "the settings file $STEPWEAVE_SETTINGS, " + settings.string() + ","
                              : "the settings file " + settings.string());
        if (const std::size_t at = words.find("HOME"); at != std::string::npos)
            words.replace(at, 4, home.string());
        if (c.named)
        {
            EXPECT_EQ(r.code, 1) << words;
            EXPECT_EQ(r.err, words);
            EXPECT_EQ(r.out, "");
            continue;
        }
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(countOf(r.err, "Settings are"), 1u) << r.err;
        EXPECT_EQ(countOf(r.err, words), 1u) << r.err;
        EXPECT_NE(r.out.find("masterlevel"), std::string::npos);
        // What the file holds is read (the save folder it names is made); it stays as it was.
        EXPECT_EQ(fs::is_directory(open / "Mine"), c.setup == Setup::readOnlyFile) << words;
        if (c.setup == Setup::readOnlyFile || c.setup == Setup::unreadableFile)
        {
            fs::permissions(settings, fs::perms::owner_read, fs::perm_options::add);
            EXPECT_EQ(kwSlurp(settings), written);
        }
        if (fs::exists(folder))
        {
            EXPECT_EQ(othersIn(folder, {"settings"}), std::vector<std::string>{});
        }
    }
}

// Damaged settings (binary bytes appended, the file cut short) are said once by a run that reads them, whether or
// not it changes a setting; the damaged bytes stay, in the file or in the copy kept aside.
TEST(HostSettings, DamagedSettingsAreSaidWhenARunReadsThem)
{
    const fs::path dir = kwFreshScratch("host-settings/damaged-read");
    const fs::path settings = dir / "settings";
    ASSERT_EQ(kwRunHost(dir, "params", inFolder(dir, settings)).code, 0);
    const std::string whole = kwSlurp(settings);
    ASSERT_GT(whole.size(), 900u);
    const std::string binary("\x00\x01\xff\xfe"
                             "bin",
                             7);
    for (std::string damaged : {whole + binary, whole.substr(0, 300), whole.substr(0, 640), whole.substr(0, 899)})
    {
        // A cut that ends a line leaves a whole file: cut inside the line instead.
        if (damaged.back() == '\n')
            damaged.pop_back();
        fs::remove(dir / "settings.damaged");
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << damaged;
        const KwHostRun r = kwRunHost(dir, "params", inFolder(dir, settings));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(
            countOf(r.err, "The settings file " + settings.string() + " was damaged; its readable values are kept."),
            1u)
            << damaged.size() << ": " << r.err;
        EXPECT_EQ(countOf(r.err, "was damaged"), 1u) << r.err;
        EXPECT_EQ(fs::exists(dir / "settings.damaged") ? kwSlurp(dir / "settings.damaged") : kwSlurp(settings),
                  damaged);
    }
}

// Damaged settings on a full disk: said damaged once and not saved once; the damaged file is not replaced (its
// copy aside could not be made), an earlier copy aside is never replaced, and no temporary file is left.
TEST(HostSettings, DamagedSettingsOnAFullDiskAreSaidOnceAndKept)
{
    const fs::path dir = kwFreshScratch("host-settings/damaged-full");
    const fs::path settings = dir / "settings";
    const std::string damaged = "; Stepweave settings\n; " + std::string(4000, 'x') + "\n[Software]\nsz a=cut";
    std::ofstream(settings, std::ios::binary) << damaged;
    std::ofstream(dir / "settings.damaged", std::ios::binary) << "an earlier copy";
    // Files above 2 KiB cannot be written, and the signal that would end the program is ignored: writes then fail.
    const KwHostRun r = kwRunHost(dir, "params", "ulimit -f 2; trap '' XFSZ; " + inFolder(dir, settings));
    EXPECT_EQ(countOf(r.err, "was damaged"), 1u) << r.err;
    EXPECT_EQ(countOf(r.err, "Settings are not saved: "), 1u) << r.err;
    EXPECT_NE(r.err.find("Settings are not saved: cannot write " + settings.string() + ".damaged.1: File too large."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(kwSlurp(settings), damaged);
    EXPECT_EQ(kwSlurp(dir / "settings.damaged"), "an earlier copy");
    for (const std::string& name :
         othersIn(dir, {"settings", "settings.damaged", "stdout.txt", "stderr.txt", "Kestrelvane"}))
        ADD_FAILURE() << "left: " << name;
}

// A settings file that cannot be read at one moment of a run (an open that fails with EIO or EACCES) is never written
// from what the run could not read: the file stays byte for byte, the run goes on with defaults (or with what it read
// before) and says so once. A run opens the file once for its values, and besides only to check a file
// $STEPWEAVE_SETTINGS names at the start and to copy a damaged one aside.
TEST(HostSettings, ASettingsFileThatCannotBeReadAtOneMomentIsLeftAsItIs)
{
    ASSERT_EQ(kwShell("command -v strace >/dev/null"), 0) << "strace is needed (tools/setup.sh installs it)";
    const fs::path dir = kwFreshScratch("host-settings/read-fails");
    const fs::path named = dir / "named" / "settings";
    const fs::path config = dir / "config";
    const fs::path atDefault = config / "Kestrelvane" / "Stepweave" / "settings";
    fs::create_directories(named.parent_path());
    // A first use's file, then the user's own content folder and program save folder in it.
    ASSERT_EQ(kwRunHost(dir, "params", inFolder(dir, named)).code, 0);
    std::string user = kwSlurp(named);
    const std::string ownSave = settingLine(user, "presetsavepath0");
    ASSERT_FALSE(ownSave.empty()) << user;
    user.replace(user.find(ownSave), ownSave.size(), "sz presetsavepath0=" + (dir / "Mine" / "User").string() + "/");
    user.insert(user.find("sz installpath="), "sz contentpath=" + (dir / "content").string() + "/\n");
    // Without the program folder, which the set-up puts back; damaged too, which the set-up keeps aside first.
    std::string repair = user;
    repair.erase(repair.find("sz presetpath0="), settingLine(user, "presetpath0").size() + 1);
    const std::string damaged = repair + "\x01\x02garbage\n";

    const auto environment = [&](const fs::path& settings)
    {
        return "HOME=" + kwQuoted(dir) + " XDG_DATA_HOME=" + kwQuoted(dir) + " XDG_CONFIG_HOME=" + kwQuoted(config) +
               " STEPWEAVE_SETTINGS=" + (settings == named ? kwQuoted(named) : "");
    };
    const auto traced = [&](const fs::path& settings, const std::string& inject)
    {
        return environment(settings) + " strace -f -o " + kwQuoted(dir / "strace.log") + " -P " + kwQuoted(settings) +
               " -e trace=openat" + (inject.empty() ? "" : " -e inject=openat:" + inject);
    };
    const auto opens = [&](const fs::path& settings, const std::string& bytes)
    {
        fs::create_directories(settings.parent_path());
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(kwRunHost(dir, "params", traced(settings, "")).code, 0);
        fs::remove(settings.string() + ".damaged");
        return countOf(kwSlurp(dir / "strace.log"), "openat(");
    };
    EXPECT_EQ(opens(named, user), 2u);
    EXPECT_EQ(opens(atDefault, user), 1u);
    EXPECT_EQ(opens(named, damaged), 3u);

    const std::string neither = "Settings are neither read nor saved: ";
    const std::string namedWords = "the settings file $STEPWEAVE_SETTINGS, " + named.string() + ",";
    const struct
    {
        const char* moment;
        const std::string& bytes;
        fs::path settings;
        const char* error;
        int when; // the open that fails
        std::string said;
    } cases[] = {
        {"the set-up's read", user, named, "EIO", 2, neither + namedWords + " cannot be read: Input/output error."},
        {"the set-up's read", user, named, "EACCES", 2, neither + namedWords + " cannot be read: Permission denied."},
        {"the set-up's read at the default place", user, atDefault, "EIO", 1,
         neither + "the settings file " + atDefault.string() + " cannot be read: Input/output error."},
        {"the read of a set-up that saves", repair, named, "EIO", 2,
         neither + namedWords + " cannot be read: Input/output error."},
        {"the damaged file's copy", damaged, named, "EACCES", 3,
         "Settings are not saved: " + namedWords + " cannot be read: Permission denied."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.moment) + ", " + c.error);
        std::ofstream(c.settings, std::ios::binary | std::ios::trunc) << c.bytes;
        const KwHostRun r = kwRunHost(
            dir, "params", traced(c.settings, std::string("error=") + c.error + ":when=" + std::to_string(c.when)));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("masterlevel"), std::string::npos);
        EXPECT_EQ(linesStarting(r.err, "Stepweave: Settings are"), std::vector<std::string>{"Stepweave: " + c.said});
        EXPECT_TRUE(kwSlurp(c.settings) == c.bytes) << kwSlurp(c.settings);
        EXPECT_EQ(othersIn(c.settings.parent_path(), {"settings"}), std::vector<std::string>{});
    }
}

// After a damaged file, a save that fails and a later one that succeeds: the program folder is put back as a first
// use writes it, relative to the content folder, never as the content folder itself.
TEST(HostSettings, ARepairThatCouldNotBeSavedIsSavedAsAFirstUseWritesIt)
{
    ASSERT_EQ(kwShell("command -v strace >/dev/null"), 0) << "strace is needed (tools/setup.sh installs it)";
    const fs::path dir = kwFreshScratch("host-settings/repair-after-failure");
    const fs::path settings = dir / "config" / "settings";
    fs::create_directories(settings.parent_path());
    ASSERT_EQ(kwRunHost(dir, "params", inFolder(dir, settings)).code, 0);
    const std::string fresh = kwSlurp(settings);
    ASSERT_EQ(settingLine(fresh, "presetpath0"), "sz presetpath0=Presets/");
    // Cut inside the install folder's line, which holds no other folder value before it.
    const std::string damaged = fresh.substr(0, 150) + "\x01\x02garbage";
    ASSERT_TRUE(settingLine(damaged, "presetpath0").empty());
    std::ofstream(settings, std::ios::binary) << damaged;

    const KwHostRun failed = kwRunHost(
        dir, "params", inFolder(dir, settings) + " strace -f -o /dev/null -e inject=rename:error=ENOSPC:when=1");
    EXPECT_EQ(failed.code, 0) << failed.err;
    EXPECT_EQ(
        countOf(failed.err, "Settings are not saved: cannot write " + settings.string() + ": No space left on device."),
        1u)
        << failed.err;
    const KwHostRun saved = kwRunHost(dir, "params", inFolder(dir, settings));
    EXPECT_EQ(saved.code, 0) << saved.err;
    const std::string repaired = kwSlurp(settings);
    EXPECT_EQ(settingLine(repaired, "presetpath0"), "sz presetpath0=Presets/") << repaired;
    EXPECT_EQ(settingLine(repaired, "installpath"), settingLine(fresh, "installpath"));
    // The folders the damaged file kept are still relative.
    for (const char* name : {"audiofilepath", "cc savepath"})
        EXPECT_EQ(settingLine(repaired, name), settingLine(fresh, name)) << name;
}

// A damaged file that a run's change keeps aside: the run says once where the file as it was is kept, after the line
// that said it damaged; the copy holds it byte for byte. An earlier copy takes the name, and the next free one is said.
TEST(HostSettings, WhereADamagedFileIsKeptIsSaid)
{
    const fs::path dir = kwFreshScratch("host-settings/damaged-kept");
    const fs::path settings = dir / "settings";
    ASSERT_EQ(kwRunHost(dir, "params", inFolder(dir, settings)).code, 0);
    const std::string whole = kwSlurp(settings);
    // Without the program folder, which the set-up puts back: a change.
    const std::string line = settingLine(whole, "presetpath0");
    const std::string damaged = whole.substr(0, whole.find(line)) + "sz presetpath0=Pres";
    for (const bool earlierCopy : {false, true})
    {
        SCOPED_TRACE(earlierCopy ? "an earlier copy" : "no copy yet");
        fs::remove(dir / "settings.damaged");
        fs::remove(dir / "settings.damaged.1");
        if (earlierCopy)
            std::ofstream(dir / "settings.damaged") << "an earlier copy";
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << damaged;
        const fs::path copy = dir / (earlierCopy ? "settings.damaged.1" : "settings.damaged");
        const KwHostRun r = kwRunHost(dir, "params", inFolder(dir, settings));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(
            linesStarting(r.err, "Stepweave: The settings file"),
            (std::vector<std::string>{
                "Stepweave: The settings file " + settings.string() + " was damaged; its readable values are kept.",
                "Stepweave: The settings file " + settings.string() + " as it was is kept in " + copy.string() + "."}));
        EXPECT_EQ(kwSlurp(copy), damaged);
        EXPECT_EQ(settingLine(kwSlurp(settings), "presetpath0"), line);
    }
}

// A first use writes the settings file once: one rename onto it, whatever the set-up reads and repairs first.
TEST(HostSettings, AFirstUseWritesTheFileOnce)
{
    const fs::path dir = kwFreshScratch("host-settings/first-use");
    const fs::path folder = dir / "config";
    fs::create_directories(folder);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The temporary files' events come between the renames: identical events in a row would be read as one.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    const KwHostRun r = kwRunHost(dir, "params", inFolder(dir, folder / "settings"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    int renames = 0;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && std::string(event->name) == "settings")
                ++renames;
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(settingLine(kwSlurp(folder / "settings"), "presetpath0"), "sz presetpath0=Presets/");
}

} // namespace KW_TEST_FILE_ID
