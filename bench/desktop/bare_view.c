/* The smallest WebKitGTK program: one window with one web view showing a line of text. Its processes'
 * memory is the floor any program embedding WebKitGTK pays, set beside ours by bench/idle_cost.sh.
 *
 *   cc bare_view.c -o bare_view $(pkg-config --cflags --libs webkit2gtk-4.1)
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 500);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>A bare web view.</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
