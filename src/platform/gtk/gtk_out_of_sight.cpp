#include "platform/gtk/gtk_out_of_sight.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace morvi::platform {

bool shapeToNothing(GtkWidget* window) {
  gtk_widget_realize(window);
  GdkWindow* surface = gtk_widget_get_window(window);
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return false;
  XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), ShapeBounding, 0, 0, nullptr, 0,
                          ShapeSet, Unsorted);
  return true;
}

void restoreShape(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return;
  XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), None);
  XShapeCombineMask(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), ShapeBounding, 0, 0, None, ShapeSet);
}

}  // namespace morvi::platform
