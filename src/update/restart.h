#pragma once

#include <optional>
#include <string>

namespace zv::update {

// The environment variable naming the pipe through which a restarted program receives the
// login's resume token. A pipe, unlike a file or the environment, holds it where no other
// process can read it, and only until the new program has read it.
inline constexpr const char* kResumeFdVariable = "ZV_RESUME_FD";

// Starts `executable` with this process's arguments (and the resume token, if any) and ends
// this process with status 0.
[[noreturn]] void restart_program(const std::string& executable,
                                  const std::optional<std::string>& resume_token);

// In a restarted program: takes the resume token handed over by the previous one, if any.
std::optional<std::string> take_resume_token();

}  // namespace zv::update
