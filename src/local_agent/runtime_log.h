#pragma once
// The host's runtime log, shared by the whole local service manager: the line writer, the
// forwarder of a child's piped output, the tail reader, and the log view the page reads.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "shell/paths.h"

namespace qel::local_agent {

// One line "[HH:MM:SS] [LEVEL] message" (UTC) appended with one write; failures are ignored.
void append_runtime_log(const std::filesystem::path& data_dir, std::string_view level, std::string_view message);

// Copies the pipe's lines into the runtime log as "[tag] line" on a new thread and returns at
// once; the thread closes the pipe when it ends. A line longer than kMaxPipeLineBytes is logged
// in pieces of at most that length as it arrives.
inline constexpr std::size_t kMaxPipeLineBytes = 64 * 1024;
void forward_pipe_lines(int fd, std::filesystem::path data_dir, std::string tag);
// The same work on the calling thread, until the pipe ends.
void copy_pipe_lines(int fd, const std::filesystem::path& data_dir, std::string_view tag);

// The last n lines of a UTF-8 text file, in file order; empty when it cannot be read or
// those lines are not UTF-8. Reads backwards from the end in blocks of `block` bytes.
inline constexpr std::size_t kTailBlock = 64 * 1024;
std::vector<std::string> tail_lines(const std::filesystem::path& file, std::size_t n,
                                    std::size_t block = kTailBlock);

// The message with the last lines of the service log appended, logged as an error.
std::string error_with_log_tail(const std::filesystem::path& data_dir, std::string_view message);

// {"lines": [...]}: the runtime log's tail, then the service log's.
Json read_local_agent_logs(const shell::PathResolver& paths);

}  // namespace qel::local_agent
