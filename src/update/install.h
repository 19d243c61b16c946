#pragma once

#include <functional>
#include <string>

#include "app/result.h"

namespace zv::update {

// The executable's name with its extension replaced by "old" ("zelvar-desktop.old").
std::string backup_path_for(const std::string& executable);

// The running executable as the system records it, links resolved; "current_exe: ..." when
// it cannot be told.
Result<std::string> current_executable();

struct InstallSteps {
  std::function<Result<std::string>()> executable = current_executable;
  std::function<void()> stop_backend;
  std::function<void(const std::string& executable)> restart;  // does not return in the program
};

// Puts the file at `update_path` in the place of the executable, keeping the previous one as a
// backup until the exchange has succeeded (and restoring it when it fails), stops the backend
// and restarts. Answers only on failure, with "Update-Datei nicht gefunden", "current_exe: …",
// "Backup: …" or "Rename: …".
Result<bool> apply_update(const std::string& update_path, const InstallSteps& steps);

}  // namespace zv::update
