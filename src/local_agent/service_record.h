#pragma once
// What this client started, kept beside the service's files: the host does not stop
// the service when it exits, so a later run (after the window closed, an update or a
// crash) finds its own service here and can still manage it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace qel::local_agent {

inline constexpr const char* kServiceRecordName = "live-agent.service.json";

struct ServiceRecord {
  int pid = -1;
  std::uint64_t start_time = 0;  // process_start_time of the pid when it was recorded
  std::uint16_t port = 0;
  std::string data_dir;
};

// Written right after the service process starts; failures are ignored (the service
// then belongs to this run only).
void write_service_record(const std::filesystem::path& data_dir, int pid, std::uint16_t port);
void remove_service_record(const std::filesystem::path& data_dir);

// The record of a service that still runs: the same pid with the same start time, for
// this port and data directory. A record whose process is gone or whose pid now names
// another process, or that cannot be read, is removed. Whether the service answers on
// the port is the caller's probe.
std::optional<ServiceRecord> recorded_service(const std::filesystem::path& data_dir, std::uint16_t port);

// Kills the recorded process and waits for it to end. It is no child of this run and
// cannot be reaped here, so its end is polled for, at most `limit`.
Status end_recorded_service(const ServiceRecord& record,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qel::local_agent
