// WebKitGTK backend of the shell: built as a module that the executable carries and loads
// when a window opens (gtk_module.cpp).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/bridge.h"
#include "shell/permissions.h"
#include "shell/router.h"
#include "shell/shell.h"

namespace qel::shell {
namespace {

// Scheme of the application's own pages, which on_scheme serves.
constexpr const char* kScheme = "qel";
// The same name is spelled out in the signal detail and in the posting function given to
// bridge_script in run; all three must change together.
constexpr const char* kHandler = "qel";

std::vector<std::string> g_argv;  // for restart
// The installation's path as it was at start: after an update replaced the file,
// /proc/self/exe names the old, deleted one.
std::string g_executable;

// Save dialog that answers through a callback from the main loop, so save returns while the dialog
// is still open.
class GtkDialog : public FileDialog {
 public:
  void set_parent(GtkWindow* w) { parent_ = w; }
  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title ? options.title->c_str() : "保存文件", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.default_path && !options.default_path->empty()) {
      std::filesystem::path p(*options.default_path);
      // The start folder is set only if it exists, and the name is offered regardless. For
      // /data/out/a.png that is folder /data/out and name a.png; a bare a.png sets only the name.
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      // Extensions come without a dot: png becomes the pattern *.png.
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    // The C callback can carry only a pointer, so the function moves to the heap and the response
    // handler deletes it after its single use.
    auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                       std::optional<std::string> path;
                       // Cancelling or closing the dialog leaves path empty, which tells the
                       // caller that nothing was chosen.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // Null when the choice has no local file name; that too is reported as no
                         // path. The string belongs to the caller, hence g_free.
                         if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           path = name;
                           g_free(name);
                         }
                       }
                       (*cb)(path);
                       delete cb;
                       // Drops the reference that gtk_file_chooser_native_new returned. Until here
                       // it is what keeps the dialog alive after save has returned.
                       g_object_unref(d);
                     }),
                     cb);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

 private:
  GtkWindow* parent_ = nullptr;
};

// Both ways out skip destructors and exit handlers, so whatever must be saved has to be saved
// before calling them.
class GtkProcess : public ProcessControl {
 public:
  // Replaces the process with a fresh start of the program under the same process id and with the
  // original arguments.
  [[noreturn]] void restart() override {
    std::vector<char*> argv;
    for (auto& a : g_argv) argv.push_back(a.data());
    // execv finds the end of the arguments by this null.
    argv.push_back(nullptr);
    // Neither execv nor _Exit flushes stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    ::execv(g_executable.empty() ? "/proc/self/exe" : g_executable.c_str(), argv.data());
    // Reached only when execv failed, as it does not return on success.
    std::_Exit(1);
  }
  [[noreturn]] void exit(int code) override {
    std::fflush(nullptr);
    std::_Exit(code);
  }
};

// The desktop clipboard; reads are asynchronous because the text may have to come from another
// program.
class SystemClipboard : public Clipboard {
 public:
  // done gets no value when the clipboard holds nothing that can be had as text. The heap copy of
  // it lives until GTK calls back.
  void read_text(std::function<void(std::optional<std::string>)> done) override {
    auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        +[](GtkClipboard*, const gchar* text, gpointer data) {
          auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
          (*cb)(text ? std::optional<std::string>(text) : std::nullopt);
          delete cb;
        },
        cb);
  }
  // Setting an empty text makes this program the clipboard's owner, which displaces a text copied
  // elsewhere as well.
  void clear() override { gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0); }
  // Holds one listener; a second call replaces the first.
  void on_change(std::function<void()> changed) override { changed_ = std::move(changed); }
  // Once the toolkit is up. X11 reports other programs' copies too (XFixes).
  void connect() {
    // The handler keeps a plain pointer to this object, which must therefore stay in place while
    // the main loop runs.
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                     G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                       auto* clipboard = static_cast<SystemClipboard*>(self);
                       // A change may arrive before a listener was set, and calling an empty
                       // std::function throws.
                       if (clipboard->changed_) clipboard->changed_();
                     }),
                     this);
  }

 private:
  std::function<void()> changed_;
};

// Without a GPU, WebKit's buffers travel in shared memory (there is no render node to share
// them through) and Skia paints on the CPU. WebKit's cheaper software modes do not hold up there
// (2.50): a page can enter compositing on its own (a <video> showing a frame beside a stacking
// context with negative z-index children, such as a popper's arrow). With the DMA-BUF renderer
// disabled the UI process then has no backing store for it and crashes the window in
// AcceleratedBackingStore::update; with hardware acceleration off the page paints only its new
// layers.
bool has_gpu() {
  // With an error code, a missing /dev/dri gives an empty loop instead of an exception.
  std::error_code ec;
  // Only render nodes count: renderD128 is a match, card0 alone is not.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  // The NVIDIA driver's control device also counts as a GPU when no render node was found.
  return std::filesystem::exists("/dev/nvidiactl", ec);
}

// Joins the window, the web view and the bridge. Messages from the page enter at on_message and go
// to the router, which gets this object as its output; answers return through reply and
// channel_message into the queue, and flush runs them as script in the page. Only those two output
// methods may be called from other threads, as GTK and WebKit calls belong to the main thread.
class GtkShell : public Shell, public BridgeOutput {
 public:
  GtkShell() : paths_(create_path_resolver()) {}

  const PathResolver& paths() const override { return *paths_; }
  FileDialog& file_dialog() override { return dialog_; }
  ProcessControl& process() override { return process_; }
  Clipboard& clipboard() override { return clipboard_; }

  Status run(const ShellConfig& config) override;

  // Any thread.
  void reply(std::uint64_t call_id, bool ok, const Json& value) override {
    enqueue(reply_entry(call_id, ok, value));
  }
  void channel_message(std::uint64_t channel_id, const Json& message) override {
    enqueue(channel_entry(channel_id, message));
  }

 private:
  // Moves delivery to the main thread. A flush is scheduled only when push returns true. If the
  // caller already runs inside the main loop, GLib calls flush directly, before enqueue returns.
  void enqueue(Json entry) {
    if (queue_.push(std::move(entry))) {
      g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &GtkShell::flush, this, nullptr);
    }
  }
  static gboolean flush(gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    std::string script = self->queue_.take_script();
    // The script is passed with its length, and no callback is given, so its result is not looked
    // at.
    if (!script.empty() && self->view_)
      webkit_web_view_evaluate_javascript(self->view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    // Ends the source after one run; otherwise GLib would keep calling flush.
    return G_SOURCE_REMOVE;
  }

  // Judges by the view's current address, so the answer can change with each navigation. Before
  // anything is loaded there is no address and the answer is false.
  bool page_is_ours() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && is_allowed_origin(uri, config_->allowed_origins);
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self_ptr);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self_ptr);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self_ptr);

  // page_asked lets an address out without a user gesture; only on_create passes it.
  void leave_app(WebKitNavigationAction* action, bool page_asked = false);
  void open_external(const std::string& uri);

  std::unique_ptr<PathResolver> paths_;
  GtkDialog dialog_;
  GtkProcess process_;
  SystemClipboard clipboard_;
  // Collects entries from any thread until flush takes them as one script.
  OutboundQueue queue_;
  // Borrowed from the caller of run, not copied, and null until then.
  const ShellConfig* config_ = nullptr;
  // Empty until run, since it is built from the configuration.
  std::optional<PageRouter> router_;
  // Null until run has built the view, which is why flush checks it.
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// Serves a request for the application's scheme from the assets function of the configuration, on
// the main thread and in one piece.
void GtkShell::on_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is treated as one for the root.
  AssetReply reply = self->config_->assets(path ? path : "/");
  // g_bytes_new copies the body, so the response does not depend on reply, which dies with this
  // function.
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
  // Passes the asset's own status on, so the page can tell a failed lookup from content. A null
  // reason phrase leaves the wording to WebKit.
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, reply.mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request took its own references, so these only give up the ones made here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkShell::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  // Only the application's own page may reach the host.
  if (!self->page_is_ours()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge sends its messages as strings; any other value is dropped without an answer.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  // The router answers through the reply methods of this same object, possibly after this call has
  // returned.
  self->router_->handle(message, *self);
}

void GtkShell::open_external(const std::string& uri) {
  // A handler in the configuration takes over completely; the desktop's default program is used
  // only without one.
  if (config_->open_outside) return config_->open_outside(uri);
  GError* error = nullptr;
  // Failure is only logged, as the callers have no way to report it to the page.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "qelai: cannot open %s: %s\n", uri.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

// Keeps the window on the application's own pages. An allowed address loads in place; a clicked
// web link goes to the system browser while the page stays; other navigations are dropped. TRUE
// tells WebKit that the decision is made here.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  // The remaining kind, a response decision, is not a navigation decision, so the cast below would
  // not fit it. FALSE leaves it to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = uri_c ? uri_c : "";
  // A request for a new window does not qualify even when its address is allowed, because it would
  // need a second window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_allowed_origin(uri, self->config_->allowed_origins) || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // page_asked stays false here, so a script that redirects without a click opens nothing outside.
  self->leave_app(action);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self_ptr) {
  // window.open(): the app keeps its one window. What the app's own page opens goes out even
  // long after the click (an export's result, the files of one download one by one).
  auto* self = static_cast<GtkShell*>(self_ptr);
  // Whether the page is ours replaces the user gesture as the condition; a foreign page would
  // still need one.
  self->leave_app(action, self->page_is_ours());
  // Null tells WebKit that no new view was made.
  return nullptr;
}

void GtkShell::leave_app(WebKitNavigationAction* action, bool page_asked) {
  // Web addresses go to the system browser, anything else nowhere.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The address test comes first for both callers: a file address is refused even after a click. A
  // web address then needs either page_asked or a gesture.
  if (uri && is_web_address(uri) && (page_asked || webkit_navigation_action_is_user_gesture(action)))
    open_external(uri);
}

// Translates WebKit's request into a MediaRequest and lets grant_media_request decide from the
// page's address and the allowed origins.
gboolean GtkShell::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  MediaRequest media;
  // One request can ask for several devices at once, such as microphone and camera, so each flag
  // is read separately and the answer covers them together.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* user_media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    media.audio = webkit_user_media_permission_is_for_audio_device(user_media);
    media.video = webkit_user_media_permission_is_for_video_device(user_media);
    media.display = webkit_user_media_permission_is_for_display_device(user_media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // A request to list the devices, as opposed to opening one.
    media.device_list = true;
  } else {
    return FALSE;  // other kinds keep WebKit's own answer
  }
  // The request carries no origin of its own; frames of other origins cannot load at all
  // (on_decide_policy), so the page's address is the asker's.
  const char* uri = webkit_web_view_get_uri(view);
  media.page_url = uri ? uri : "";
  if (grant_media_request(media, self->config_->allowed_origins))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  // The request has been answered, so WebKit must not apply its default.
  return TRUE;
}

// Prepares a WebDriver session: it names the application and, when the session asks for a view,
// hands over the existing one so that tests drive the real window.
void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) {
                     return static_cast<GtkShell*>(p)->view_;
                   }),
                   self);
}

// Builds the window, then blocks in the main loop until the window is destroyed. The order
// matters: configuration and router exist before any callback can use them, GTK is up before the
// clipboard is touched, and all handlers are connected before the first page loads.
Status GtkShell::run(const ShellConfig& config) {
  // Only the address is kept, so config must stay alive until run returns.
  config_ = &config;
  router_.emplace(config);
  // Reports a missing display as an error, where plain gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open display");
  clipboard_.connect();

  const WindowConfig& w = config.window;
  // Page storage (settings, session, histories) under the app's own data folder.
  std::string data_root = std::string(g_get_user_data_dir()) + "/" + config.app_id + "/webview";
  std::string cache_root = std::string(g_get_user_cache_dir()) + "/" + config.app_id + "/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_root.c_str(),
                                                                   "base-cache-directory", cache_root.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager.
  g_object_unref(data);
  // Registered on the context before the view loads anything, so the first page can already come
  // from this scheme.
  webkit_web_context_register_uri_scheme(context, kScheme, &GtkShell::on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Makes the scheme's pages a secure context, which web APIs such as media capture require.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  // Lets requests to this scheme take part in CORS instead of being refused for their scheme.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (config.allow_automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string> allow;
  // Turns each origin into a pattern that covers every path below it.
  for (const auto& o : config.allowed_origins) allow.push_back(o + "/*");
  // Holds pointers into the strings of allow, so it is filled only after that vector has stopped
  // growing. The closing null ends the list for WebKit.
  std::vector<const char*> allow_c;
  for (auto& a : allow) allow_c.push_back(a.c_str());
  allow_c.push_back(nullptr);
  std::string script = bridge_script("(s) => window.webkit.messageHandlers.qel.postMessage(s)");
  // Injected at document start so that the bridge exists before the page's own scripts run, and
  // only in the top frame, so embedded frames do not receive it.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_c.data(), nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the handler is registered, so that no message can arrive unheard.
  g_signal_connect(content, "script-message-received::qel", G_CALLBACK(&GtkShell::on_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);

  // These properties can be set only at construction, hence g_object_new with all of them at once.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", config.allow_automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  // These three handlers hold the window's rules for navigation, new windows and device access, so
  // they must be in place before the first load.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), this);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Only makes the capture API available; each use still goes through on_permission_request.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // else WebKit drops a window.open() made without a fresh click before on_create sees it
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Stand-in capture devices when launched for automation: test machines have no sound card.
  webkit_settings_set_enable_mock_capture_devices(settings, config.allow_automation ? TRUE : FALSE);
  // The web inspector is likewise available only under automation.
  webkit_settings_set_enable_developer_extras(settings, config.allow_automation ? TRUE : FALSE);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  // Must happen before the page can ask for a save dialog, so that the dialog is modal to this
  // window.
  dialog_.set_parent(win);
  gtk_widget_set_name(window_, w.label.c_str());
  gtk_window_set_role(win, w.label.c_str());
  gtk_window_set_title(win, w.title.c_str());
  gtk_window_set_default_size(win, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  // The flag tells GDK which fields to read; only the minimum size is taken from hints.
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (w.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(win, w.decorations);
  gtk_window_set_resizable(win, w.resizable);
  gtk_window_set_deletable(win, w.closable);
  gtk_window_set_keep_above(win, w.always_on_top);
  // With focused off, the window asks the window manager not to give it keyboard focus, and it is
  // not presented below either.
  gtk_window_set_accept_focus(win, w.focused);
  if (w.fullscreen) gtk_window_fullscreen(win);
  // Closing the window destroys it, which ends gtk_main and lets run return.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  // The new view has only a floating reference, which the window takes over; the view then lives
  // as long as the window holds it.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // The load proceeds from the main loop, so it starts even when the window stays hidden.
  webkit_web_view_load_uri(view_, config.start_url.c_str());
  if (w.visible) {
    gtk_widget_show_all(window_);
    if (w.focused) gtk_window_present(win);
  }
  gtk_main();
  return ok_status();
}

}  // namespace

}  // namespace qel::shell

// The module's one entry point (gtk_module.cpp loads it).
extern "C" __attribute__((visibility("default"))) qel::shell::Shell* qel_gtk_shell_create(int argc, char** argv) {
  using namespace qel::shell;
  // Copies the arguments into strings of our own, whose writable storage restart later hands to
  // execv.
  g_argv.assign(argv, argv + argc);
  std::error_code ec;
  // On failure the path is empty, and restart then falls back to /proc/self/exe.
  g_executable = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // Read by WebKit when the first web context is made; set while this is the only thread.
  // A value the user set stays.
  if (!has_gpu()) {
    g_setenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1", FALSE);
    // painting tiles through llvmpipe holds about half again as much memory
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  }
  // Ownership passes to the caller, which wraps the pointer in a unique_ptr. No window exists yet;
  // run creates it.
  return new GtkShell();
}
