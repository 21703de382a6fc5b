// A stand-in interpreter for the local service manager's tests on Windows, copied to where a
// Python would be. The file "fake_python_mode" beside the copy names what it does (default passes):
//   passes        "--version" and the dependency check exit 0
//   no-version    "--version" exits 1
//   lacks-module  the dependency check exits 1
//   hangs         the dependency check sleeps for a minute
//   crash         "main.py" writes two lines and exits 3
// Started with "main.py", it is the live-agent: it prints its port and a Chinese line, then answers
// every connection on 127.0.0.1:%LIVE_AGENT_PORT% with the healthy answer and closes it. Started with
// a script and "--data-dir D", it is the model downloader: it writes the fixed model files under
// %LIVE_AGENT_MODELS_DIR% and D and prints a line.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::wstring mode() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wifstream in(fs::path(self).parent_path() / L"fake_python_mode");
  std::wstring word;
  in >> word;
  return word.empty() ? L"passes" : word;
}

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

int serve() {
  const wchar_t* port_text = ::_wgetenv(L"LIVE_AGENT_PORT");
  if (!port_text) return 2;
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(std::wcstoul(port_text, nullptr, 10)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0)
    return 2;
  std::printf("listening on %ls\n\xe5\xb0\xb1\xe7\xbb\xaa\n", port_text);  // "就绪"
  std::fflush(stdout);
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
      "{\"code\":200,\"data\":{\"service\":\"live-agent-python\",\"status\":\"ok\"}}";
  for (;;) {
    SOCKET c = ::accept(s, nullptr, nullptr);
    if (c == INVALID_SOCKET) continue;
    std::string head;
    char buf[1024];
    for (int n; head.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
      head.append(buf, static_cast<std::size_t>(n));
    ::send(c, reply.data(), static_cast<int>(reply.size()), 0);
    ::shutdown(c, SD_SEND);
    ::closesocket(c);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring m = mode();
  const std::wstring first = argc > 1 ? argv[1] : L"";
  if (first == L"--version") return m == L"no-version" ? 1 : 0;
  if (first == L"-c") {
    if (m == L"hangs") ::Sleep(60'000);
    return m == L"lacks-module" ? 1 : 0;
  }
  if (first == L"main.py") {
    if (m == L"crash") {
      std::puts("loading");
      std::fputs("boom\n", stderr);
      return 3;
    }
    return serve();
  }
  if (argc > 3 && std::wstring(argv[2]) == L"--data-dir") {
    const fs::path data = argv[3];
    const wchar_t* models = ::_wgetenv(L"LIVE_AGENT_MODELS_DIR");
    const fs::path m_dir = models ? fs::path(models) : data / L"models";
    for (const wchar_t* rel : {L"pretrained_models\\CosyVoice-300M-SFT\\cosyvoice.yaml", L"Wav2Lip\\checkpoints\\wav2lip_gan.pth",
                               L"Wav2Lip\\face_detection\\detection\\sfd\\s3fd.pth"})
      touch(m_dir / rel);
    touch(data / L"temp\\default_face.jpg");
    std::puts("fetched");
    return 0;
  }
  return 2;
}
