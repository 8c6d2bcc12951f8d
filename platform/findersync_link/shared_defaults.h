#pragma once

#include <memory>
#include <string>

namespace findersync_link {

// A shared defaults suite of an application group: one small file per key in a folder that
// only its user can enter (0700). A write replaces the file atomically (temporary file and
// rename), so a reader in another process sees either the old or the new text, never a mix.
// Safe to use from several threads and processes at once.
class SharedDefaults {
public:
    // Opens (creating it when missing) the suite folder root/suite_name. Answers null when
    // the folder cannot be made, belongs to another user or the name is not a plain name.
    static std::shared_ptr<SharedDefaults> open(const std::string& root, const std::string& suite_name);
    // Opens the suite under the per-user default root (see default_root).
    static std::shared_ptr<SharedDefaults> open(const std::string& suite_name);
    // $CUMBREL_APP_GROUP_ROOT when set, else $XDG_CONFIG_HOME (or ~/.config) + "/cumbrel/group".
    static std::string default_root();

    const std::string& folder() const { return _folder; }

    // Keys are plain names: letters, digits, '_', '-', '.', not starting with '.'.
    static bool valid_key(const std::string& key);
    bool set(const std::string& key, const std::string& value);
    bool remove(const std::string& key);
    // True and the stored text when the key holds a value.
    bool get(const std::string& key, std::string& out) const;
    // Flushes the folder's entries to disk; each set is already visible to readers.
    bool synchronize();

private:
    explicit SharedDefaults(std::string folder) : _folder(std::move(folder)) {}
    std::string _folder;
};

// Creates a folder (and parents) for this user only; false when it exists with another owner
// or cannot be made private.
bool make_private_folder(const std::string& path);

}  // namespace findersync_link
