/*
 * Keeps a small JSON file in the data directory that describes the running service, so that a
 * later run of the host can recognise and end a process it no longer holds a handle for. The pid
 * is stored with the process's start time, because the system reuses pids and the number alone
 * could point at an unrelated process. A record is returned only after its fields, the process,
 * the port and the directory have been checked.
 */
#include "local_agent/service_record.h"

#include <system_error>
#include <thread>

#include "common/files.h"
#include "common/json.h"
#include "common/process_identity.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

void write_service_record(const fs::path& data_dir, int pid, std::uint16_t port) {
  const auto start_time = process_start_time(pid);
  // Without a start time the process could not be told apart later, so no record is written.
  if (!start_time) return;
  Json record{{"pid", pid}, {"startTime", *start_time}, {"port", port}, {"dataDir", path_text(data_dir)}};
  const std::string text = record.dump();
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  (void)write_file(data_dir / kServiceRecordName, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void remove_service_record(const fs::path& data_dir) {
  // The error code overload keeps a missing file or a failed removal from throwing.
  std::error_code ec;
  fs::remove(data_dir / kServiceRecordName, ec);
}

namespace {

std::optional<ServiceRecord> parse_record(const std::string& text) {
  Json obj = parse_outside_json(text);
  if (!obj.is_object()) return std::nullopt;
  auto pid = obj.find("pid");
  auto start = obj.find("startTime");
  auto port = obj.find("port");
  auto dir = obj.find("dataDir");
  if (pid == obj.end() || !pid->is_number_integer() || start == obj.end() || !start->is_number_unsigned() ||
      port == obj.end() || !port->is_number_unsigned() || dir == obj.end() || !dir->is_string())
    return std::nullopt;
  const auto pid_value = pid->get<std::int64_t>();
  const auto port_value = port->get<std::uint64_t>();
  // Checked before the casts narrow the values: port 70000 would otherwise wrap to 4464 and pass
  // for a real one.
  if (pid_value <= 0 || pid_value > INT32_MAX || port_value > UINT16_MAX) return std::nullopt;
  return ServiceRecord{static_cast<int>(pid_value), start->get<std::uint64_t>(),
                       static_cast<std::uint16_t>(port_value), dir->get<std::string>()};
}

// A reused pid reports a different start time, so it does not count as the recorded service.
bool still_alive(const ServiceRecord& record) { return process_start_time(record.pid) == record.start_time; }

}  // namespace

std::optional<ServiceRecord> recorded_service(const fs::path& data_dir, std::uint16_t port) {
  auto text = read_file(data_dir / kServiceRecordName);
  if (!text) return std::nullopt;
  auto record = parse_record(*text);
  // An unreadable record or one of a dead process is deleted, as it can never match again.
  if (!record || !still_alive(*record)) {
    remove_service_record(data_dir);
    return std::nullopt;
  }
  // A live service on another port or directory is not reported, but its record stays.
  if (record->port != port || record->data_dir != path_text(data_dir)) return std::nullopt;
  return record;
}

Status end_recorded_service(const ServiceRecord& record, std::chrono::milliseconds limit) {
  if (auto killed = kill_process(record.pid); !killed) return killed;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The process may not be a child of this host, so it is polled every 20 ms instead of being
  // waited for.
  while (still_alive(record)) {
    if (std::chrono::steady_clock::now() >= deadline) return fail("进程 " + std::to_string(record.pid) + " 未退出");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok_status();
}

}  // namespace qel::local_agent
