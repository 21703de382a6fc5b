// A service started by an earlier run of the client: found through its record, managed
// again; anything else on the port stays someone else's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <thread>

#include "common/json.h"
#include "common/process_identity.h"
#include "common/tasks.h"
#include "local_agent/health.h"
#include "local_agent/lifecycle.h"
#include "local_agent/service_record.h"
#include "local_agent/status.h"
#include "support/live_agent_sandbox.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks that a service can be managed by a LocalAgentService that did not start it, with the
// record file as the link between the two. SetUp spawns the fixture through a temporary state,
// waits for it to be ready and keeps its pid; the tests then call status, start, stop and restart
// through later_run, which begins without a service of its own. Some of them change the record or
// the fixture's mode first. The last test uses no fixture and checks process_start_time, the value
// that ties a record to one process and not just to a pid.
class ServiceRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.fill_models();
    box.set_mode("ok");
    // The run that started the service; it ends without stopping it.
    LocalAgentService earlier_run(port);
    ASSERT_TRUE(spawn_service_process(earlier_run, box.python(), box.root(), box.data_dir(), port).ok());
    ASSERT_TRUE(wait_until_ready(earlier_run, box.data_dir(), port, 10s).ok());
    // The pid is copied here because earlier_run goes away at the end of SetUp, while the process
    // goes on.
    pid = earlier_run.lock()->service->pid();
  }

  void TearDown() override {
    ::kill(pid, SIGKILL);
    background_tasks().wait_idle();
  }

  fs::path record_file() const { return box.data_dir() / kServiceRecordName; }

  // The callback gets the whole parsed record by reference, so it can change one field or replace
  // the record with a value that is not an object.
  void rewrite_record(const std::function<void(Json&)>& change) {
    Json record = Json::parse(test::read_text(record_file()));
    change(record);
    test::write_text(record_file(), record.dump());
  }

  test::LiveAgentSandbox box;
  // Must stay declared before later_run, which is initialised from it.
  const std::uint16_t port = test::free_port();
  LocalAgentService later_run{port};
  int pid = -1;
};

TEST_F(ServiceRecordTest, ALaterRunReportsTheRecordedServiceAsManagedAndStopsIt) {
  ASSERT_TRUE(fs::exists(record_file()));
  const Json status = build_status(box.paths(), later_run);
  EXPECT_EQ(status["managedRunning"], true);
  EXPECT_EQ(status["pid"], pid);
  EXPECT_EQ(status["message"], "本地口播服务运行中（端口 " + std::to_string(port) + "）");

  // A start finds it serving and changes nothing.
  auto started = start_local_agent(box.paths(), later_run);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ((*started)["pid"], pid);

  EXPECT_EQ(*stop_local_agent(box.paths(), later_run), "本地口播服务已停止");
  // Checked once, without polling, so stop must not return before the process is gone.
  EXPECT_FALSE(process_start_time(pid).has_value()) << "stop returns once the process has ended";
  EXPECT_FALSE(port_in_use(port));
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_EQ(build_status(box.paths(), later_run)["managedRunning"], false);
}

TEST_F(ServiceRecordTest, RestartReplacesTheRecordedServiceWithAChildOfItsOwn) {
  auto restarted = restart_local_agent(box.paths(), later_run);
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  EXPECT_NE((*restarted)["pid"], pid);
  EXPECT_EQ((*restarted)["managedRunning"], true);
  EXPECT_FALSE(process_start_time(pid).has_value());
  // The record has to follow the new child; with the old pid in it, the next run could not find
  // this service.
  EXPECT_EQ(Json::parse(test::read_text(record_file()))["pid"], later_run.lock()->service->pid());
  EXPECT_EQ(*stop_local_agent(box.paths(), later_run), "本地口播服务已停止");
}

TEST_F(ServiceRecordTest, AStartReplacesARecordedServiceThatListensButDoesNotAnswer) {
  ASSERT_TRUE(stop_local_agent(box.paths(), later_run).ok());
  box.set_mode("hold");
  {
    LocalAgentService earlier_run(port);
    ASSERT_TRUE(spawn_service_process(earlier_run, box.python(), box.root(), box.data_dir(), port).ok());
    // TearDown kills whatever pid holds, so it must name this process and not the one stopped
    // above.
    pid = earlier_run.lock()->service->pid();
  }
  // wait_until_ready is no use here, as this mode does not pass the health check. Only the port is
  // polled, for up to 100 × 50 ms = 5 s.
  for (int i = 0; i < 100 && !port_in_use(port); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(build_status(box.paths(), later_run)["managedRunning"], false) << "listening, but no answer";

  // Set before the start, so that the replacement process is one that answers.
  box.set_mode("ok");
  auto started = start_local_agent(box.paths(), later_run);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_NE((*started)["pid"], pid);
  EXPECT_EQ((*started)["healthOk"], true);
  EXPECT_FALSE(process_start_time(pid).has_value());
  EXPECT_EQ(*stop_local_agent(box.paths(), later_run), "本地口播服务已停止");
}

TEST_F(ServiceRecordTest, ARecordThatDoesNotNameTheRunningServiceIsNotAdopted) {
  const std::string p = std::to_string(port);
  // Each case spoils one thing in a valid record. A start time off by 1 shows that a live pid
  // alone is not enough, and INT32_MAX is above the pids Linux hands out.
  const std::pair<const char*, std::function<void(Json&)>> cases[] = {
      // The pid is alive but belongs to a process that started later than the recorded one.
      {"start time differs", [](Json& r) { r["startTime"] = r["startTime"].get<std::uint64_t>() + 1; }},
      {"pid gone", [](Json& r) { r["pid"] = INT32_MAX; }},
      {"unreadable", [](Json& r) { r = "not a record"; }},
  };
  for (const auto& [name, change] : cases) {
    const std::string before = test::read_text(record_file());
    rewrite_record(change);
    EXPECT_EQ(build_status(box.paths(), later_run)["managedRunning"], false) << name;
    EXPECT_FALSE(fs::exists(record_file())) << name << ": a stale record is removed";
    // The status call has removed the record, so it is restored and spoiled again; stop then meets
    // the bad record itself and not just a missing file.
    test::write_text(record_file(), before);
    rewrite_record(change);
    EXPECT_EQ(stop_local_agent(box.paths(), later_run).error(), "当前没有由客户端启动的本地服务") << name;
    // The service still answers on the port, so without a valid record start must treat it as
    // someone else's and refuse.
    EXPECT_EQ(start_local_agent(box.paths(), later_run).error(),
              "端口 " + p + ": 已有 live-agent 在运行，请先停止其他进程。")
        << name;
    EXPECT_TRUE(probe_health(port)) << name << ": the service was left alone";
    test::write_text(record_file(), before);
  }

  // A record of another port is kept, but names no service here.
  rewrite_record([](Json& r) { r["port"] = r["port"].get<int>() == 1 ? 2 : 1; });
  EXPECT_EQ(build_status(box.paths(), later_run)["managedRunning"], false);
  EXPECT_TRUE(fs::exists(record_file()));
}

TEST(ProcessIdentity, StartTimeTellsProcessesApartAndEndsWithTheLastThread) {
  const auto own = process_start_time(::getpid());
  ASSERT_TRUE(own.has_value());
  // The value must be the same on each reading, since a record is matched by comparing it for
  // equality.
  EXPECT_EQ(process_start_time(::getpid()), own);

  // A name with ") " in it does not shift the fields; the child's threads keep its
  // listening socket open after its main thread has ended.
  test::TempDir dir;
  const fs::path program = dir / "odd) name 1 2";
  // Linux names a process after the last part of the path it was executed by, so the link gives
  // Python this name. Its 13 characters fit within the 15 that Linux keeps.
  fs::create_symlink("/usr/bin/python3", program);
  const std::uint16_t port = test::free_port();
  ProcessSpec spec;
  spec.program = program.string();
  // The socket is opened after the thread loop, so an open port means that the 1000 threads have
  // been started. The small stacks keep their total at about 64 MB.
  spec.args = {"-c",
               "import socket, threading, time\n"
               "threading.stack_size(65536)\n"
               "for _ in range(1000): threading.Thread(target=time.sleep, args=(60,)).start()\n"
               "s = socket.create_server(('127.0.0.1', " + std::to_string(port) + "))\n"
               "time.sleep(60)\n"};
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  for (int i = 0; i < 500 && !port_in_use(port); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(port_in_use(port));
  const auto started = process_start_time(child->pid());
  ASSERT_TRUE(started.has_value());
  // Equality is allowed because the clock behind start times may be too coarse to separate two
  // processes started close together.
  EXPECT_GE(*started, *own);

  ASSERT_TRUE(kill_process(child->pid()).ok());
  // Ended but not reaped: gone once the last thread has ended, and with it the socket.
  for (int i = 0; i < 500 && process_start_time(child->pid()); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(process_start_time(child->pid()).has_value());
  EXPECT_FALSE(port_in_use(port));
  (void)child->wait();
  EXPECT_TRUE(kill_process(child->pid()).ok()) << "a process already gone is no failure";
}

}  // namespace
}  // namespace qel::local_agent
