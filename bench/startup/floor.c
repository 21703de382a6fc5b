/* The floor for the start-up benchmark: the least a WebKitGTK window needs to
 * show the same built front end, read from disk on each request, with a bare
 * signal hook so the page's mount is seen the same way. A mode after the folder:
 * "shm" renders as the host does without a GPU (composited, buffers in shared memory,
 * tiles painted on the CPU); "software" in WebKit's software mode, no GL at all (what the
 * host did without a GPU until pages that enter compositing crashed it there). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *dist;
static gint64 started;

static const char *mime_for(const char *path) {
  const char *dot = strrchr(path, '.');
  if (!dot) return "text/html";
  if (!strcmp(dot, ".js")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".png")) return "image/png";
  if (!strcmp(dot, ".jpg")) return "image/jpeg";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  return "text/html";
}

static void on_scheme(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  char *file = g_build_filename(dist, path, NULL);
  gchar *body = NULL;
  gsize len = 0;
  const char *mime = mime_for(path);
  if (!g_file_get_contents(file, &body, &len, NULL)) {
    g_free(file);
    file = g_build_filename(dist, "index.html", NULL);
    g_file_get_contents(file, &body, &len, NULL);
    mime = "text/html";
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)len, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)len, mime);
  g_object_unref(stream);
  g_free(file);
}

static void on_message(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer d) {
  (void)m; (void)r; (void)d;
  fprintf(stderr, "floor: mounted after %.1f ms\n", (g_get_monotonic_time() - started) / 1000.0);
  fflush(stderr);
  /* as the host does: exit on the signal only when asked to */
  const char *probe = getenv("QEL_STARTUP_PROBE");
  if (probe && !strcmp(probe, "exit")) _Exit(0);
}

int main(int argc, char **argv) {
  started = g_get_monotonic_time();
  int software = argc == 3 && !strcmp(argv[2], "software");
  int shm = argc == 3 && !strcmp(argv[2], "shm");
  if (argc != 2 && !software && !shm) {
    fprintf(stderr, "usage: floor DIST_DIR [shm|software]\n");
    return 2;
  }
  dist = argv[1];
  if (software) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (shm) {
    g_setenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1", FALSE);
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  }
  gtk_init(NULL, NULL);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", on_scheme, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new("window.__QEL_BRIDGE__ = { signal: () => "
                                      "window.webkit.messageHandlers.floor.postMessage('mounted') };",
                                      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                      NULL, NULL));
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, NULL));
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
