/*
 * Finds a Python interpreter that can run the service and unpacks the bundled one. Candidates are
 * listed from the most specific place to bare command names, and the first that passes a trial run
 * is used. The bundled interpreter joins that list only once it is unpacked, so
 * prepare_packaged_runtime has to run before resolve_python for it to count. The trial runs' time
 * limits are shared state behind a mutex.
 */
#include "local_agent/python_runtime.h"

#include <mutex>

#include "common/app_identity.h"
#include "common/files.h"
#include "common/process.h"
#include "local_agent/layout.h"
#include "local_agent/python_places.h"
#include "local_agent/runtime_log.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

const char* const kNoPythonText =
    "未找到可用的 Python 3.11+ 运行时（需已安装 Flask/requests 等依赖）。开发环境请在 ai-live-client 执行：python3.11 -m "
    "venv .venv && .venv/bin/pip install -r requirements.txt";

namespace {

// Exits non-zero unless the version is 3.11+, flask and requests import, and torch can be found
// (looked up, not imported: importing torch takes seconds).
constexpr const char* kCheckScript = R"(
import sys
if sys.version_info < (3, 11):
    sys.exit("Python 3.11+ required")
import flask
import requests
import importlib.util
for name in ["torch"]:
    if importlib.util.find_spec(name) is None:
        sys.exit(name + " required")
)";

std::mutex g_limits_mutex;
ProbeLimits g_limits;

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A run that yields no exit code is treated like a non-zero one.
bool exits_zero(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  auto code = run_with_limit(spec, limit);
  return code && *code == 0;
}

}  // namespace

// Returns a copy, so the mutex is not held while an interpreter runs.
ProbeLimits probe_limits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

void set_probe_limits_for_tests(ProbeLimits limits) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = limits;
}

// Nothing is tested here except the packaged interpreter, which find_packaged_python has already
// seen on disk. The QEL_PYTHON value goes first but must pass the same trial as the rest.
std::vector<std::string> python_candidates(const fs::path& data_dir, const fs::path& root) {
  const PythonPlaces& places = python_places();
  std::vector<std::string> out;
  if (auto p = env_text("QEL_PYTHON")) out.push_back(*p);
  for (const char* rel : places.data_venv) out.push_back(path_text(data_dir / rel));
  if (auto p = find_packaged_python(data_dir)) out.push_back(path_text(*p));
  if (auto src = env_text(kSourceDirVar))
    for (const char* rel : places.source) out.push_back(path_text(path_from_utf8(*src) / rel));
  for (const char* rel : places.project) out.push_back(path_text(root / rel));
  for (const char* name : places.commands) out.emplace_back(name);
  return out;
}

bool accepts_interpreter(const std::string& candidate, const fs::path& root) {
  auto limits = probe_limits();
  // A bare name such as "python3" is normally no file in the working directory, so a quick
  // --version run first shows whether it starts at all. An existing file goes straight to the full
  // check.
  if (!is_file(path_from_utf8(candidate))) {
    ProcessSpec version;
    version.program = candidate;
    version.args = {"--version"};
    if (!exits_zero(version, limits.version)) return false;
  }
  ProcessSpec check;
  check.program = candidate;
  check.args = {"-c", kCheckScript};
  // With -c Python searches the working directory for modules, so the imports are tried as seen
  // from the project.
  check.cwd = root;
  return exits_zero(check, limits.check);
}

// Candidates run one after another, so those that hang add up their time limits.
std::optional<std::string> resolve_python(const fs::path& data_dir, const fs::path& root) {
  for (const auto& candidate : python_candidates(data_dir, root))
    if (accepts_interpreter(candidate, root)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> find_packaged_python(const fs::path& data_dir) {
  fs::path dir = data_dir / kRuntimeDirName;
  for (const char* rel : python_places().packaged)
    if (is_file(dir / rel)) return dir / rel;
  return std::nullopt;
}

std::optional<fs::path> find_runtime_package(const shell::PathResolver& paths) {
  auto res = paths.resource_dir();
  if (!res) return std::nullopt;
  fs::path archive = *res / kRuntimeArchiveName;
  if (!is_file(archive)) return std::nullopt;
  return archive;
}

Status prepare_packaged_runtime(const fs::path& data_dir, const fs::path& archive) {
  fs::path dir = data_dir / kRuntimeDirName;
  // Both the marker and an interpreter are needed to skip the work. If either is missing, the
  // archive is unpacked over what is there.
  if (is_file(dir / "READY") && find_packaged_python(data_dir)) return ok_status();
  append_runtime_log(data_dir, "INFO", "正在解压内置 Python runtime，首次启动会耗时较长…");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("创建 Python runtime 目录失败: " + ec.message());
  auto tar = ChildProcess::start(unpack_command(archive, dir));
  if (!tar) return fail("解压 Python runtime 失败: " + tar.error());
  auto code = tar->wait();
  if (!code || *code != 0) {
    // Half a tree could hold an interpreter that find_packaged_python would later accept by its
    // presence alone.
    fs::remove_all(dir, ec);
    return fail("解压 Python runtime 失败，请重新安装客户端");
  }
  // A zero exit from tar does not show that the archive held an interpreter in one of the expected
  // places.
  if (find_packaged_python(data_dir)) {
    append_runtime_log(data_dir, "INFO", "内置 Python runtime 解压完成");
    return ok_status();
  }
  fs::remove_all(dir, ec);
  return fail("Python runtime 解压后未找到 python 可执行文件");
}

RuntimePackage runtime_package() {
  // Named for the Windows package whatever the running system is: the status report shows it as is.
  std::string name = "python-runtime-windows-x64-v1.1.0.tar.gz";
  // The file name also ends the download address, so a change to it alters both.
  return {name, std::string(kPlatformBase) + "/downloads/python/" + name, false};
}

}  // namespace qel::local_agent
