// A floor for the benchmarks: a GTK window with a WebKit view and nothing
// else. Without arguments it loads an empty page, prints the wall clock
// (epoch milliseconds) when the page has loaded, then quits. Given a page's
// HTML file, it loads that page instead and prints the first title the
// page sets itself (its figures), then quits; the page may load files from
// its own folder (a video, say) by relative address.
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("%.0f\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
    fflush(stdout);
    gtk_main_quit();
}

static void on_title_changed(WebKitWebView* view, GParamSpec* spec, gpointer data) {
    (void)spec;
    (void)data;
    const gchar* title = webkit_web_view_get_title(view);
    if (title == NULL || title[0] == '\0') return;
    printf("%s\n", title);
    fflush(stdout);
    gtk_main_quit();
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    if (argc > 1) {
        gchar* html = NULL;
        GError* error = NULL;
        if (!g_file_get_contents(argv[1], &html, NULL, &error)) {
            fprintf(stderr, "%s\n", error->message);
            return 1;
        }
        gchar* path = g_canonicalize_filename(argv[1], NULL);
        gchar* folder = g_path_get_dirname(path);
        gchar* folder_uri = g_filename_to_uri(folder, NULL, NULL);
        gchar* base_uri = g_strconcat(folder_uri, "/", NULL);
        g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), NULL);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, base_uri);
        g_free(base_uri);
        g_free(folder_uri);
        g_free(folder);
        g_free(path);
        g_free(html);
    } else {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>blank</title>", NULL);
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
