/*
 * Swaps a downloaded build in for the running executable. backup_path_for names where the old file
 * waits, and current_executable (the default InstallSteps::executable) finds the target.
 * apply_update renames the old file to the backup and the new one into its place, drops the
 * backup, then calls the stop and restart steps.
 */
#include "update/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/logger.h"
#include "app/os_error.h"

namespace zv::update {

std::string backup_path_for(const std::string& executable) {
  const auto slash = executable.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = executable.rfind('.');
  // A dot that starts the name (a hidden file) is not an extension.
  if (dot == std::string::npos || dot <= name_start) return executable + ".old";
  // "/opt/app.bin" becomes "/opt/app.old"; a dot in a directory name lies before name_start and is
  // ignored.
  return executable.substr(0, dot) + ".old";
}

Result<std::string> current_executable() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return Result<std::string>::error("current_exe: " + os_error_text(errno));
  return Result<std::string>::ok(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

Result<bool> apply_update(const std::string& update_path, const InstallSteps& steps) {
  using R = Result<bool>;
  struct stat info {};
  if (::stat(update_path.c_str(), &info) != 0) return R::error("Update-Datei nicht gefunden");
  const auto executable = steps.executable();
  if (!executable) return R::error(executable.error());
  log::info(log::kUpdateTarget, "Tausche Binary: " + *executable);

  // Any backup left from an earlier run is removed first; that unlink's failure is ignored.
  const std::string backup = backup_path_for(*executable);
  ::unlink(backup.c_str());
  if (::rename(executable->c_str(), backup.c_str()) != 0) {
    return R::error("Backup: " + os_error_text(errno));
  }
  if (::rename(update_path.c_str(), executable->c_str()) != 0) {
    // errno is saved before the restoring rename, which could overwrite it; that rename's own
    // outcome is not checked.
    const int error = errno;
    ::rename(backup.c_str(), executable->c_str());
    return R::error("Rename: " + os_error_text(error));
  }
  ::unlink(backup.c_str());
  log::info(log::kUpdateTarget, "Update aktiv — Restart");
  if (steps.stop_backend) steps.stop_backend();
  // apply_update answers ok only if restart returns or is not set.
  if (steps.restart) steps.restart(*executable);
  return R::ok(true);
}

}  // namespace zv::update
